#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QItemSelectionModel>

#include "shell/coordinate_editor/ZoneActionModel.h"

namespace pelomar {

class AlertPanel;
class CoordinateEngine;
class Pasteboard;
class Settings;
class ShowStore;
class Zone;
struct Alert;

// What the zone-action editor asks of its window. Main thread.
struct ZoneActionView {
    virtual ~ZoneActionView() = default;
    virtual void scrollToRow(std::size_t row) = 0;
};

// The zone-action editor without its window: the actions of one zone as table rows, each
// edit written into the live action and stored, the list added to, removed from, copied,
// pasted and reordered. Desk-controlled actions keep one observer of their universe each
// while they are in the live show. Main thread.
class ZoneActionController {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        CoordinateEngine& engine;
        AlertPanel& alerts;
        Pasteboard& pasteboard;
        // The zone's row in the outline is drawn again (its actions count).
        std::function<void(const Zone&)> zoneChanged{};
    };

    ZoneActionController(Services services, std::shared_ptr<Zone> zone);
    ZoneActionController(const ZoneActionController&) = delete;
    ZoneActionController& operator=(const ZoneActionController&) = delete;

    const std::shared_ptr<Zone>& zone() const { return zone_; }
    ZoneActionModel& model() { return model_; }
    QItemSelectionModel& selection() { return selection_; }
    void setView(ZoneActionView* view) { view_ = view; }

    // The zone's actions read again.
    void reload();
    std::vector<std::size_t> selectedRows() const;
    void selectRows(const std::vector<std::size_t>& rows);
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }
    std::vector<std::size_t> actionRows() const;

    // A value given to a cell, always for the action of that cell's row.
    void commit(std::size_t row, ZoneActionColumn column, const QVariant& value);
    void changeDirection(std::size_t row, std::int64_t raw);
    void changeSendCount(std::size_t row, std::int64_t count);
    void changeControlRange(std::size_t row, std::int64_t band);
    void changeDeskControl(std::size_t row, bool on);
    void commitCommand(std::size_t row, std::string_view text);
    // "universe/slot" or one absolute slot; anything else stores nothing.
    void commitControlAddress(std::size_t row, std::string_view text);
    // The row's command sent once, now, while networking runs and the first OSC output
    // system is enabled.
    void testCommand(std::size_t row);

    void addZoneAction();
    // Asks first; each removed desk-controlled action gives up its observer.
    void removeZoneActions();
    static Alert removeZoneActionAlert();
    void copy();
    // Copies of the pasted actions, found in any zone of the show.
    void paste();
    // A drop of dragged texts at `row`; texts that name no action of the zone move nothing.
    bool drop(const std::vector<std::string>& texts, std::size_t row);

private:
    std::shared_ptr<ZoneAction> at(std::size_t row) const { return model_.at(row); }
    void store(std::vector<std::shared_ptr<ZoneAction>> actions);
    void selectInserted(std::size_t index, std::size_t count);

    Services services_;
    std::shared_ptr<Zone> zone_;
    ZoneActionModel model_;
    QItemSelectionModel selection_{&model_};
    ZoneActionView* view_ = nullptr;
    std::optional<std::size_t> clicked_;
};

}  // namespace pelomar
