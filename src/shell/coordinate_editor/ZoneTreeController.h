#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QItemSelectionModel>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "shell/coordinate_editor/ZoneActionController.h"
#include "shell/coordinate_editor/ZoneTreeModel.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar {

class AlertPanel;
class CoordinateEngine;
class Settings;
class ShowStore;
struct Alert;
namespace dispatch {
class Queue;
}

// What the zone outline asks of its view. Main thread.
struct ZoneOutlineView {
    virtual ~ZoneOutlineView() = default;
    virtual void setZoneExpanded(const Zone& zone, bool expanded) = 0;
    virtual void scrollToZone(const Zone& zone) = 0;
};

// Where a new zone goes: into `parent`'s children (none: the root's) at `index`.
struct ZoneInsertionPoint {
    const Zone* parent = nullptr;
    std::size_t index = 0;
    friend bool operator==(const ZoneInsertionPoint&, const ZoneInsertionPoint&) = default;
};

// The zone outline's rules: the zones of the one coordinate selected in the coordinate table,
// added, recoloured, typed into, dragged and removed, each change written into the live
// zones, told to the engine and stored. Rows are those the view shows: the top-level zones,
// each followed by its children while it is expanded. Main thread.
class ZoneTreeController {
public:
    static constexpr dispatch::Duration kRefreshDelay = std::chrono::milliseconds(300);

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        CoordinateEngine& engine;
        AlertPanel& alerts;
        dispatch::Queue& main;
        Pasteboard& pasteboard = appPasteboard();
    };

    explicit ZoneTreeController(Services services);
    ~ZoneTreeController();
    ZoneTreeController(const ZoneTreeController&) = delete;
    ZoneTreeController& operator=(const ZoneTreeController&) = delete;

    ZoneTreeModel& model() { return model_; }
    QItemSelectionModel& selection() { return selection_; }
    void setView(ZoneOutlineView* view) { view_ = view; }

    // The zones of this coordinate, or no rows; the outline is read afresh.
    void showCoordinate(std::shared_ptr<Coordinate> coordinate);
    const std::shared_ptr<Coordinate>& coordinate() const { return model_.coordinate(); }
    // As the view reports it; a reload forgets nothing the view is told again.
    void setExpanded(const Zone& zone, bool expanded);
    bool isExpanded(const Zone& zone) const;
    // The row a context menu was opened on; none once it has closed.
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }

    std::vector<std::shared_ptr<Zone>> visibleZones() const;
    std::vector<std::size_t> selectedRows() const;
    void selectRows(const std::vector<std::size_t>& rows);
    void selectZone(const Zone& zone);
    // The zones a command acts on: a clicked row outside the selection alone, else the
    // selected rows, in row order.
    std::vector<std::shared_ptr<Zone>> actionItems() const;
    // Into an expanded zone first; after a collapsed zone or a child, beside it; none
    // without a row to go by.
    std::optional<ZoneInsertionPoint> insertionPoint() const;

    void addZone();
    // A label or bound typed into the row of `zone`; a bound takes the relative entry rules.
    void commitText(const std::shared_ptr<Zone>& zone, ZoneColumn column, std::string_view text);
    // The swatch and the actions button of a zone's row: logged, the row selected alone.
    void colorButtonPressed(const Zone& zone);
    void actionsButtonPressed(const Zone& zone);
    // The editor of a zone's actions, which redraws the zone's row here while this outline
    // lives.
    std::unique_ptr<ZoneActionController> zoneActionEditor(std::shared_ptr<Zone> zone);
    // The picker's choice for the zone it was opened for; nothing once that zone is gone.
    void zoneColorSelected(std::int64_t colorIndex, const Uuid& zone);

    // Drops from this outline: any zone among the top-level rows; into a top-level zone only
    // zones without children, and never into itself or below itself.
    bool canDrop(const std::vector<Uuid>& dragged, const Zone* target) const;
    bool drop(const std::vector<Uuid>& dragged, const Zone* target, int row);

    // Zone checks for the coordinate's dimensions on every zone, the outline read again with
    // the same rows selected, the engine's zone pass, a display refresh.
    void refreshZoneTree();
    // The outline read again with the same rows selected.
    void reloadKeepingRows();

    // The target zones' identifiers onto the pasteboard; a zone whose ancestor goes too
    // travels inside the ancestor's copy.
    void copyZones();
    // Copies of the pasteboard's zones, found in any coordinate of the show, at the insertion
    // point. Refused, before anything is copied, without one shown coordinate or when a copy
    // would nest deeper than two levels.
    void pasteZones();

    // Asks first; the engine hears of every zone that goes, the deepest first.
    void removeZones();
    static Alert removeZoneAlert();

private:
    std::vector<std::shared_ptr<Zone>> zonesAt(const std::vector<std::size_t>& rows) const;
    std::optional<std::size_t> rowOf(const Zone& zone) const;
    void scheduleRefresh();
    std::vector<Uuid> removeZone(const std::shared_ptr<Zone>& zone, Zone& parent, std::vector<Uuid> removed);
    void restoreExpansion();

    Services services_;
    ZoneTreeModel model_;
    QItemSelectionModel selection_{&model_};
    ZoneOutlineView* view_ = nullptr;
    std::unordered_set<Uuid> expanded_;
    std::optional<std::size_t> clicked_;
    // Whether this controller still exists when a delayed refresh comes due.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelomar
