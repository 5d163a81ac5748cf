#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QItemSelectionModel>

#include "app/base/Uuid.h"
#include "shell/coordinate_editor/CoordinateTableModel.h"
#include "shell/coordinate_editor/ZoneTreeController.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

class AlertPanel;
class CoordinateEngine;
class Settings;
class ShowStore;
struct Alert;
namespace dispatch {
class Queue;
}

// What the coordinate editor asks of its page. Main thread.
struct CoordinateEditorView {
    virtual ~CoordinateEditorView() = default;
    // Every column isRotationColumn names.
    virtual void setRotationColumnsHidden(bool hidden) = 0;
    virtual void scrollToRow(std::size_t row) = 0;
};

// The coordinate tab without its widgets: the show's coordinates as table rows, each edit
// written into the live coordinate, told to the engine and stored; the zone outline of the
// one selected coordinate beside it. Rows are the show's list as last reloaded. Main thread.
//
// It is the engine's coordinate delegate while it lives, so other windows reload its zone
// outline.
class CoordinateEditorController final : public NetworkCoordinateDelegate,
                                         public std::enable_shared_from_this<CoordinateEditorController> {
public:
    static constexpr std::string_view kTitle = "Coordinate Settings";
    static constexpr std::string_view kInfoText = "Create and edit coordinates to be used by conversions.";
    static constexpr std::string_view kAddRefusedTitle = "No free coordinate number";
    static constexpr std::string_view kAddRefusedText =
        "Every coordinate number from 1 to 1000 is in use. Remove a coordinate before adding another.";
    static constexpr std::string_view kPasteRefusedTitle = "Not enough free coordinate numbers";

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        CoordinateEngine& engine;
        AlertPanel& alerts;
        dispatch::Queue& main;
        Pasteboard& pasteboard = appPasteboard();
    };

    // Registers itself as the engine's coordinate delegate.
    static std::shared_ptr<CoordinateEditorController> make(Services services);
    explicit CoordinateEditorController(Services services);
    ~CoordinateEditorController() override;
    CoordinateEditorController(const CoordinateEditorController&) = delete;
    CoordinateEditorController& operator=(const CoordinateEditorController&) = delete;

    CoordinateTableModel& table() { return table_; }
    QItemSelectionModel& tableSelection() { return selection_; }
    ZoneTreeController& zones() { return zones_; }
    void setView(CoordinateEditorView* view) { view_ = view; }

    // The tab is shown: "[Display] Coordinate Settings", and the table reloaded from the
    // show as it is now.
    void appeared();
    // The table's explicit reload, keeping the selected rows: the show's list sorted by order
    // and stored back, identifier popups that name no number repaired, the engine's cache
    // sorted the same way, a display refresh, the show stored, the rotation columns shown or
    // hidden.
    void reload();

    std::vector<std::size_t> selectedRows() const;
    void selectRows(const std::vector<std::size_t>& rows);
    // The row a context menu was opened on; none once it has closed.
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }
    // A control of the row was pressed: the selection as it was then decides whether the
    // control acts on the selection or on its row alone.
    void cellPressed(std::size_t row);
    std::vector<std::size_t> actionRows() const;
    // Exactly one coordinate selected.
    bool canAddZone() const;

    // Inserted after the last row acted on (or at the end) with the first free number; with
    // 1...1000 all in use an alert says so and nothing is added.
    void addCoordinate();
    // A value given to the cell of a row and column, always that row's coordinate: typed
    // text, a popup item's value, or the check state.
    void commit(std::size_t row, CoordinateColumn column, const QVariant& value);
    void commitText(std::size_t row, CoordinateColumn column, std::string_view text);
    void changeInputType(std::size_t row, CoordinateColumn column, std::int64_t rawType);
    void changeVariable(std::size_t row, CoordinateColumn column, const std::string& title);
    void changeIdentifier(std::size_t row, CoordinateColumn column, std::int64_t tag);
    void changeRotationFormat(std::size_t row, CoordinateColumn column, std::int64_t rawFormat);
    void changeRotationScheme(std::size_t row, std::int64_t rawScheme);
    void changeUseRotation(std::size_t row, bool on);
    // No coordinate of the show uses rotation.
    bool rotationColumnsHidden() const;

    // Renumbering from the context menu: the coordinate it concerns (exactly one row acted
    // on), the dialog's texts, the field's live check and the change itself, which finds the
    // coordinate by its identifier when the dialog is answered.
    std::shared_ptr<Coordinate> renumberTarget() const;
    static Alert renumberAlert();
    static constexpr std::string_view kRenumberPlaceholder = "Unique identifier";
    // A whole number (optional sign, digits, no blanks) from 1 to 1000 that no coordinate has.
    bool acceptableIdentifierText(std::string_view text) const;
    void renumber(const Uuid& coordinate, std::string_view text);

    // The target coordinates' identifiers onto the pasteboard, in list order.
    void copyCoordinates();
    // Copies of the pasteboard's coordinates after the rows acted on, each with the next
    // free number and announced to the engine; refused with a message when the numbers
    // 1...1000 cannot give each its own. Without a coordinate among them, the zone form.
    void pasteCoordinates();
    // A drop of dragged texts at `row`; texts that name no coordinate move nothing.
    bool dropCoordinates(const std::vector<std::string>& texts, std::size_t row);

    // Asks first; the engine hears of every coordinate before it goes.
    void removeCoordinates();
    Alert removeCoordinatesAlert() const;

    void reloadZoneOutline() override;

private:
    std::shared_ptr<Coordinate> at(std::size_t row) const;
    std::vector<std::shared_ptr<Coordinate>> targets(std::size_t row);
    void closeAction();
    void storeCoordinateOrder(const std::vector<std::shared_ptr<Coordinate>>& coordinates);
    void resortEngineCoordinates();
    void selectionChanged();
    void requestOutput(const Coordinate& coordinate, EditorAxis axis);

    Services services_;
    CoordinateTableModel table_;
    QItemSelectionModel selection_{&table_};
    ZoneTreeController zones_;
    CoordinateEditorView* view_ = nullptr;
    std::optional<std::size_t> clicked_;
    struct Press {
        std::size_t row;
        std::vector<std::size_t> selection;
    };
    std::optional<Press> pressed_;
};

}  // namespace pelomar
