/*
 * Runs the coordinate table: it takes cell edits, menu choices and row commands, changes the
 * show's coordinates, and keeps the table, the engine, the zone editor and the store in step. The
 * show's list is the source; the table holds a copy that is reloaded or patched after a change.
 * Menu choices go through targets(), which may widen them to the selection, and end in a full
 * reload, while typed text changes one row. Adding, pasting, dropping and removing write the
 * show's list first, then renumber the order, patch the table, set the selection and resort the
 * engine. Modal alerts can let the show change underneath, so coordinates are found again by
 * unique identifier.
 */
#include "shell/coordinate_editor/CoordinateEditorController.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionOutput.h"
#include "model/Formatting.h"
#include "model/RotationScheme.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/RowMove.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

bool contains(const std::vector<std::size_t>& rows, std::size_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// The change lines print a scheme by its case name ("zyx").
std::string caseName(RotationScheme scheme) {
    // The title is lowered as a whole, so this holds only while titles and case names differ in
    // nothing but case.
    std::string name(title(scheme));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Position axes first, then rotations; reload checks the stored input of all six.
constexpr EditorAxis kAllAxes[] = {{CoordinateAxis::x, false}, {CoordinateAxis::y, false}, {CoordinateAxis::z, false},
                                   {CoordinateAxis::x, true},  {CoordinateAxis::y, true},  {CoordinateAxis::z, true}};

// The types whose stored input must be a number. An axis without a known type compares unequal to
// both and gives false.
bool picksFromList(std::optional<InputSystemType> type) {
    return type == InputSystemType::sAcn || type == InputSystemType::user;
}

// 3D conversions aim from a coordinate by its number: a number that goes or moves takes both
// halves of every pair with it, so no coordinate given the number later aims them unasked.
void moveThreeDSources(const Settings& show, std::int64_t from, std::int64_t to) {
    for (const std::shared_ptr<Conversion>& conversion : show.conversions()) {
        const std::shared_ptr<Conversion3D> settings = conversion->conversion3D();
        // Conversions without 3D settings are passed over. Renumbering passes the new number as
        // the target, removal passes 0.
        if (settings && settings->sourceCoordinateIdentifier() == from) settings->setSourceCoordinateIdentifier(to);
    }
}

}  // namespace

// Creates the controller in two steps, because the engine is given a shared_ptr to it and none
// exists yet while the constructor runs. A controller built directly is not registered as the
// engine's delegate.
std::shared_ptr<CoordinateEditorController> CoordinateEditorController::make(Services services) {
    auto controller = std::make_shared<CoordinateEditorController>(std::move(services));
    controller->services_.engine.setCoordinateDelegate(controller);
    return controller;
}

// The argument is moved into services_, so zones_ must be built from the member and not from the
// parameter. The callbacks capture this, which ties the controller to one address for its
// lifetime.
CoordinateEditorController::CoordinateEditorController(Services services)
    : services_(std::move(services)),
      zones_({.show = services_.show,
              .store = services_.store,
              .engine = services_.engine,
              .alerts = services_.alerts,
              .main = services_.main,
              .pasteboard = services_.pasteboard}) {
    table_.setCommit(
        [this](std::size_t row, CoordinateColumn column, const QVariant& value) { commit(row, column, value); });
    table_.setDrop(
        [this](const std::vector<std::string>& texts, std::size_t row) { return dropCoordinates(texts, row); });
    // The connection has no receiver object and ends with selection_, the sender.
    QObject::connect(&selection_, &QItemSelectionModel::selectionChanged, [this] { selectionChanged(); });
}

CoordinateEditorController::~CoordinateEditorController() = default;

void CoordinateEditorController::appeared() {
    systemInfo(std::string("[Display] ") + std::string(kTitle));
    reload();
}

// Brings the show, engine, table and zone editor back into agreement; menu edits end here whether
// they were taken or refused. The selection is kept by row number, so after a reorder the same
// rows may hold other coordinates.
void CoordinateEditorController::reload() {
    Settings& show = services_.show();
    std::vector<std::shared_ptr<Coordinate>> list = showCoordinates(show);
    // A stable sort keeps coordinates with equal order values in their present sequence.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    setShowCoordinates(show, list);
    // An identifier popup offers numbers only; a stored text that is none becomes "0".
    for (const std::shared_ptr<Coordinate>& coordinate : list)
        for (EditorAxis axis : kAllAxes)
            if (picksFromList(axisType(*coordinate, axis)) && !readInteger(axisIdentifier(*coordinate, axis)))
                setAxisIdentifier(*coordinate, axis, "0");
    resortEngineCoordinates();
    services_.store.save(true);

    // Read before the table is reloaded, and trimmed to the new length while list still has its
    // contents; the next step moves them away.
    std::vector<std::size_t> rows = selectedRows();
    std::erase_if(rows, [&](std::size_t row) { return row >= list.size(); });
    table_.reload(std::move(list), CoordinateCellSources::of(show));
    selectRows(rows);
    if (view_) view_->setRotationColumnsHidden(rotationColumnsHidden());
    // Called directly as well as by signal: the selected row number may be unchanged while the
    // coordinate in it is another.
    selectionChanged();
}

std::vector<std::size_t> CoordinateEditorController::selectedRows() const { return selectedTableRows(selection_); }

void CoordinateEditorController::selectRows(const std::vector<std::size_t>& rows) { selectTableRows(selection_, rows); }

// Keeps the selection as it was at the press, since it may have changed by the time the menu's
// choice arrives. targets() uses it up.
void CoordinateEditorController::cellPressed(std::size_t row) { pressed_ = Press{row, selectedRows()}; }

std::vector<std::size_t> CoordinateEditorController::actionRows() const {
    // The qualified name reaches the free function; the bare name would find this method. clicked_
    // lets it take the clicked row into account beside the selection.
    return pelomar::actionRows(selectedRows(), clicked_);
}

bool CoordinateEditorController::canAddZone() const { return selectedRows().size() == 1; }

std::shared_ptr<Coordinate> CoordinateEditorController::at(std::size_t row) const { return table_.coordinateAt(row); }

// Finds the coordinates a menu choice applies to. With rows 2, 4 and 5 selected, a choice in row 4
// changes all three, while one in row 7 changes row 7 alone. The remembered press is cleared in
// either case, so the menu handlers call this once, before their early returns.
std::vector<std::shared_ptr<Coordinate>> CoordinateEditorController::targets(std::size_t row) {
    const std::vector<std::size_t> selected = pressed_ && pressed_->row == row ? pressed_->selection : selectedRows();
    pressed_.reset();
    if (!contains(selected, row)) {
        if (auto coordinate = at(row)) return {coordinate};
        return {};
    }
    std::vector<std::shared_ptr<Coordinate>> coordinates;
    // Rows the table no longer has are left out, so the result may be shorter than the selection
    // or empty.
    for (std::size_t each : selected)
        if (auto coordinate = at(each)) coordinates.push_back(std::move(coordinate));
    return coordinates;
}

// Writes positions 0, 1, 2 and so on into the coordinates. reload sorts by these values, so a
// changed list that skips this step would fall back to its former order.
void CoordinateEditorController::storeCoordinateOrder(const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    for (std::size_t i = 0; i < coordinates.size(); ++i) coordinates[i]->setOrder(static_cast<std::int64_t>(i));
    services_.store.save(true);
}

void CoordinateEditorController::resortEngineCoordinates() {
    services_.engine.sortCoordinates();
    services_.engine.requestFullRefresh();
}

// The zone editor shows a coordinate only while exactly one row is selected; no row or several
// rows give null. An unchanged coordinate is not shown again, so repeated calls from reload and
// the signal do no extra work.
void CoordinateEditorController::selectionChanged() {
    const std::vector<std::size_t> rows = selectedRows();
    std::shared_ptr<Coordinate> shown = rows.size() == 1 ? at(rows.front()) : nullptr;
    if (shown != zones_.coordinate()) zones_.showCoordinate(std::move(shown));
}

// Asks by input type, not by axis. A stored value that names no type asks for nothing.
void CoordinateEditorController::requestOutput(const Coordinate& coordinate, EditorAxis axis) {
    if (const auto type = axisType(coordinate, axis)) services_.engine.requestOutput(*type);
}

void CoordinateEditorController::addCoordinate() {
    userInfo("[Button] Add Coordinate");
    Settings& show = services_.show();
    std::vector<std::shared_ptr<Coordinate>> list = showCoordinates(show);
    const std::optional<std::int64_t> identifier = Coordinate::freeIdentifier(list);
    // No free number is left: the show is untouched at this point, so returning needs no undo.
    if (!identifier) {
        Alert alert;
        alert.style = Alert::Style::warning;
        alert.title = kAddRefusedTitle;
        alert.text = kAddRefusedText;
        alert.buttons = {"OK"};
        services_.alerts.runModal(alert);
        return;
    }
    // The index is worked out from the table's rows but used on the show's list, so it is capped
    // at that list's end.
    const std::size_t at = std::min(insertionIndex(actionRows(), table_.coordinates().size()), list.size());
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(*identifier);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), coordinate);
    // The show gets the new list before the table and the engine hear of the coordinate, so both
    // find it there when they look.
    setShowCoordinates(show, list);
    storeCoordinateOrder(list);
    table_.insertCoordinate(at, coordinate);
    selectRows({at});
    if (view_) view_->scrollToRow(at);
    // The engine is resorted after the order values are written, and is told of the new coordinate
    // after that.
    resortEngineCoordinates();
    services_.engine.coordinateAdded(coordinate);
    services_.store.save(true);
}

// Sends an edited cell to its handler. Cells with a menu deliver a number or a title and may
// change several coordinates; what remains is text for one row.
void CoordinateEditorController::commit(std::size_t row, CoordinateColumn column, const QVariant& value) {
    if (column == CoordinateColumn::useRotation) return changeUseRotation(row, value.toInt() == Qt::Checked);
    if (column == CoordinateColumn::rotationScheme) return changeRotationScheme(row, value.toLongLong());
    // A column without an axis has no field; offset stands in for it here because it leads to the
    // text path.
    switch (columnField(column).value_or(AxisField::offset)) {
        case AxisField::system: return changeInputType(row, column, value.toLongLong());
        case AxisField::format: return changeRotationFormat(row, column, value.toLongLong());
        case AxisField::variable:
            // The same column is a menu or a text cell depending on the row, and the cell's
            // control tells which. A menu title must pass the check against the offered variables,
            // typed text must not.
            if (table_.cell(row, column).control) return changeVariable(row, column, value.toString().toStdString());
            break;
        case AxisField::identifier:
            if (table_.cell(row, column).control) return changeIdentifier(row, column, value.toLongLong());
            break;
        default: break;
    }
    commitText(row, column, value.toString().toStdString());
}

// Stores typed text in one coordinate, whatever else is selected. Text that is no number leaves an
// offset or multiplier as it was, and the redraw puts the stored value back in the cell. The ID
// column has no branch here: numbers change through renumber, which also moves the conversions.
void CoordinateEditorController::commitText(std::size_t row, CoordinateColumn column, std::string_view text) {
    const std::shared_ptr<Coordinate> coordinate = at(row);
    if (!coordinate) return;
    const std::optional<EditorAxis> axis = columnAxis(column);
    if (column == CoordinateColumn::label) {
        coordinate->setLabel(std::string(text));
        services_.engine.coordinateChanged(coordinate);
    } else if (axis) {
        const std::string key(axis->key());
        // Safe to dereference, since a column with an axis also has a field.
        const AxisField field = *columnField(column);
        switch (field) {
            case AxisField::world:
            case AxisField::identifier:
            case AxisField::variable:
                // The cached axis holds its offset alone until the new source is read.
                services_.engine.offsetChanged(coordinate, key);
                if (field == AxisField::world) setAxisWorld(*coordinate, *axis, std::string(text));
                if (field == AxisField::identifier) setAxisIdentifier(*coordinate, *axis, std::string(text));
                if (field == AxisField::variable) setAxisVariable(*coordinate, *axis, std::string(text));
                requestOutput(*coordinate, *axis);
                break;
            case AxisField::offset:
                if (const std::optional<double> value = readDouble(text)) {
                    // Rotation offsets pass through signedAngle first; position offsets are stored
                    // as typed. The engine is told only after the new offset is in place, so it
                    // can read it from the coordinate.
                    setAxisOffset(*coordinate, *axis, axis->rotation ? signedAngle(*value) : *value);
                    services_.engine.offsetChanged(coordinate, key);
                    requestOutput(*coordinate, *axis);
                }
                break;
            // A new multiplier leaves the offset alone, so output is requested without announcing
            // an offset change.
            case AxisField::multiplier:
                if (const std::optional<double> value = readDouble(text)) {
                    setAxisMultiplier(*coordinate, *axis, *value);
                    requestOutput(*coordinate, *axis);
                }
                break;
            case AxisField::system:
            case AxisField::format: break;
        }
    }
    services_.engine.requestFullRefresh();
    table_.rowChanged(row);
    services_.store.save(true);
}

// Ends a menu choice. Reloading after a refusal too makes the cell show the stored value again.
void CoordinateEditorController::closeAction() { reload(); }

// Moves one axis of the chosen coordinates to another input type. The old variable, input and
// world value belong to the former source, so they are replaced by defaults of the new type.
void CoordinateEditorController::changeInputType(std::size_t row, CoordinateColumn column, std::int64_t rawType) {
    const std::vector<std::shared_ptr<Coordinate>> chosen = targets(row);
    const std::optional<InputSystemType> type = inputSystemType(rawType);
    const std::optional<EditorAxis> axis = columnAxis(column);
    // OSC sources are offered greyed out: never taken.
    if (!type || *type == InputSystemType::osc || !axis || columnField(column) != AxisField::system)
        return closeAction();
    for (const std::shared_ptr<Coordinate>& coordinate : chosen) {
        // A coordinate already on this type keeps its input and variable, even when a mixed
        // selection is changed together.
        if (axisSystem(*coordinate, *axis) == rawType) continue;
        // Without a source the axis goes back to neutral: offset 0, multiplier 1 and, for a
        // rotation, degrees. This comes before offsetChanged, so the engine is told when the 0 is
        // already stored.
        if (*type == InputSystemType::none) {
            setAxisOffset(*coordinate, *axis, 0);
            setAxisMultiplier(*coordinate, *axis, 1.0);
            if (axis->rotation) coordinate->setRotFormat(axis->axis, RotationFormat::degrees);
        }
        services_.engine.offsetChanged(coordinate, axis->key());
        setAxisSystem(*coordinate, *axis, rawType);
        // The first variable of the type, whichever axis this is: "X" for a type offering
        // positions, "Axis" for a single value.
        setAxisVariable(*coordinate, *axis, std::string(variableList(*type).front()));
        setAxisIdentifier(*coordinate, *axis, std::string(defaultInputIdentifier(*type)));
        setAxisWorld(*coordinate, *axis, "0");
        // The dimensions depend on the axes in use, and the zones are checked against them, so
        // they are updated first.
        coordinate->updateDimensions(axis->rotation);
        coordinate->rootZone()->updateValidity(coordinate->dimensions());
    }
    // One request after the loop serves all the coordinates, as they now share the type.
    services_.engine.requestOutput(*type);
    closeAction();
}

void CoordinateEditorController::changeVariable(std::size_t row, CoordinateColumn column, const std::string& title) {
    const std::vector<std::shared_ptr<Coordinate>> chosen = targets(row);
    const std::optional<EditorAxis> axis = columnAxis(column);
    const std::shared_ptr<Coordinate> clicked = at(row);
    if (!axis || !clicked) return closeAction();
    // Only a variable the row's menu offered.
    const auto offered = variableList(axisType(*clicked, *axis).value_or(InputSystemType::none));
    if (std::find(offered.begin(), offered.end(), title) == offered.end()) return closeAction();
    for (const std::shared_ptr<Coordinate>& coordinate : chosen) {
        services_.engine.offsetChanged(coordinate, axis->key());
        setAxisVariable(*coordinate, *axis, title);
        requestOutput(*coordinate, *axis);
    }
    closeAction();
}

void CoordinateEditorController::changeIdentifier(std::size_t row, CoordinateColumn column, std::int64_t tag) {
    const std::vector<std::shared_ptr<Coordinate>> chosen = targets(row);
    const std::optional<EditorAxis> axis = columnAxis(column);
    if (!axis) return closeAction();
    // The item's input may have gone while the menu was open.
    const std::optional<CellControl> menu = table_.cell(row, column).control;
    const bool offered = menu && std::any_of(menu->items.begin(), menu->items.end(),
                                             [tag](const CellPopupItem& item) { return item.tag == tag; });
    if (!offered) return closeAction();
    for (const std::shared_ptr<Coordinate>& coordinate : chosen) {
        services_.engine.offsetChanged(coordinate, axis->key());
        // The input is stored as decimal text, which is the form reload demands of types that pick
        // from a list.
        setAxisIdentifier(*coordinate, *axis, std::to_string(tag));
        requestOutput(*coordinate, *axis);
    }
    closeAction();
}

void CoordinateEditorController::changeRotationFormat(std::size_t row, CoordinateColumn column,
                                                      std::int64_t rawFormat) {
    const std::vector<std::shared_ptr<Coordinate>> chosen = targets(row);
    const std::optional<EditorAxis> axis = columnAxis(column);
    // The raw value is checked before the cast, so that no number outside the two formats reaches
    // the enum.
    if (!axis || !axis->rotation || (rawFormat != 0 && rawFormat != 1)) return closeAction();
    const auto format = static_cast<RotationFormat>(rawFormat);
    for (const std::shared_ptr<Coordinate>& coordinate : chosen) {
        // Unchanged coordinates ask for no output.
        if (coordinate->rotFormat(axis->axis) == format) continue;
        coordinate->setRotFormat(axis->axis, format);
        requestOutput(*coordinate, *axis);
    }
    closeAction();
}

// An unknown raw value changes nothing, yet the reload still restores the menu. The change is
// logged here under the scheme's case name, and coordinates that already have the scheme add no
// line.
void CoordinateEditorController::changeRotationScheme(std::size_t row, std::int64_t rawScheme) {
    const std::vector<std::shared_ptr<Coordinate>> chosen = targets(row);
    if (const std::optional<RotationScheme> scheme = rotationSchemeFromRaw(rawScheme)) {
        for (const std::shared_ptr<Coordinate>& coordinate : chosen) {
            if (coordinate->rotationScheme() == *scheme) continue;
            logCoordinateChange(coordinate->displayName(), "RotationScheme", caseName(*scheme));
            coordinate->setRotationScheme(*scheme);
        }
    }
    closeAction();
}

// Turns rotation on or off for the chosen coordinates. Either way the engine is told about the
// three rotation axes, but input is requested only when turning on.
void CoordinateEditorController::changeUseRotation(std::size_t row, bool on) {
    std::vector<InputSystemType> types;
    for (const std::shared_ptr<Coordinate>& coordinate : targets(row)) {
        coordinate->setUsesRotation(on);
        for (EditorAxis axis : kRotationAxes) {
            services_.engine.offsetChanged(coordinate, axis.key());
            const std::optional<InputSystemType> type = axisType(*coordinate, axis);
            // Types are gathered without repeats: two coordinates with one type on all their
            // rotation axes lead to one request, not six.
            if (on && type && std::find(types.begin(), types.end(), *type) == types.end()) types.push_back(*type);
        }
    }
    for (InputSystemType type : types) services_.engine.requestOutput(type);
    closeAction();
}

// True for an empty show as well. The show is asked and not the table, so the answer does not
// depend on when the table was last loaded.
bool CoordinateEditorController::rotationColumnsHidden() const {
    const auto coordinates = showCoordinates(services_.show());
    return std::none_of(coordinates.begin(), coordinates.end(), [](const auto& c) { return c->usesRotation(); });
}

// Renumbering works on a single coordinate; no row or several rows give null.
std::shared_ptr<Coordinate> CoordinateEditorController::renumberTarget() const {
    const std::vector<std::size_t> rows = actionRows();
    return rows.size() == 1 ? at(rows.front()) : nullptr;
}

Alert CoordinateEditorController::renumberAlert() {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = "Change identifier";
    alert.text =
        "Are you sure you wish to change the coordinate identifier?\n\nChanging the identifier may impact existing "
        "shows using the coordinate override feature. This cannot be undone.";
    alert.buttons = {"OK", "Cancel"};
    return alert;
}

// Accepts a whole number from 1 to 1000 that no coordinate has. The coordinate's own present
// number is in use too, so entering it again is refused.
bool CoordinateEditorController::acceptableIdentifierText(std::string_view text) const {
    const std::optional<std::int64_t> number = readInteger(text);
    if (!number || *number < 1 || *number > 1000) return false;
    const auto coordinates = showCoordinates(services_.show());
    return std::none_of(coordinates.begin(), coordinates.end(),
                        [&](const auto& c) { return c->identifier() == *number; });
}

// Gives a coordinate a new number and takes its conversions along. The text is checked here again,
// and the coordinate is looked up by unique identifier, so a call whose coordinate is gone does
// nothing.
void CoordinateEditorController::renumber(const Uuid& identifier, std::string_view text) {
    if (!acceptableIdentifierText(text)) return;
    Settings& show = services_.show();
    const auto coordinates = showCoordinates(show);
    const auto found = std::find_if(coordinates.begin(), coordinates.end(),
                                    [&](const auto& c) { return c->uniqueIdentifier() == identifier; });
    if (found == coordinates.end()) return;
    // Refers into the local vector, which outlives the reload below and keeps the coordinate
    // alive.
    const std::shared_ptr<Coordinate>& coordinate = *found;
    const std::int64_t from = coordinate->identifier();
    const std::int64_t to = *readInteger(text);
    const ConversionOutput outputs(services_.engine.conversionOutputs());
    for (const std::shared_ptr<Conversion>& conversion : show.conversions()) {
        // Going from 5 to 12, for example, only conversions on 5 are touched. Each one's output is
        // released while it still has the old number and pushed once the new one is set; the
        // target worked out before is dropped in between.
        if (conversion->coordinateIdentifier() != from) continue;
        outputs.releaseOutput(conversion);
        conversion->setCoordinateIdentifier(to);
        conversion->setCoordinateIdentifierRunning(to);
        conversion->monitor().setTarget(std::nullopt);
        outputs.pushOutput(conversion);
    }
    moveThreeDSources(show, from, to);
    // The coordinate itself changes after the conversions, and the reload follows so that table
    // and engine see both sides moved.
    coordinate->setIdentifier(to);
    reload();
    services_.engine.coordinateChanged(coordinate);
}

void CoordinateEditorController::copyCoordinates() {
    userInfo("[Button] Copy Coordinates");
    const std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    // Only unique identifiers are written, not the coordinates' contents. Pasting therefore takes
    // their state at that time, and one removed since is no longer found.
    services_.pasteboard.writeIdentifiers(table_.identifiersAt(rows));
}

// Copies the coordinates named on the pasteboard into the show under free numbers, or hands over
// to the zone editor when the identifiers match no coordinate. Either all the copies are made or
// none.
void CoordinateEditorController::pasteCoordinates() {
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty()) return;
    Settings& show = services_.show();
    std::vector<std::shared_ptr<Coordinate>> list = showCoordinates(show);
    std::vector<std::shared_ptr<Coordinate>> sources;
    // Walking the show's list puts the sources in table order, whatever order the pasteboard has,
    // and takes a repeated identifier once.
    for (const std::shared_ptr<Coordinate>& coordinate : list)
        if (std::find(identifiers.begin(), identifiers.end(), coordinate->uniqueIdentifier()) != identifiers.end())
            sources.push_back(coordinate);
    if (sources.empty()) return zones_.pasteZones();

    // Numbers repeated past 1000 would make two coordinates one to every conversion.
    std::set<std::int64_t> taken;
    // The set counts a repeated number once and leaves out numbers beyond the range, so it holds
    // 1000 entries at most and the subtraction cannot wrap.
    for (const std::shared_ptr<Coordinate>& coordinate : list)
        if (coordinate->identifier() >= 1 && coordinate->identifier() <= 1000) taken.insert(coordinate->identifier());
    const std::size_t free = 1000 - taken.size();
    // With 998 numbers taken 2 are free, so pasting 3 coordinates is refused before anything
    // changes.
    if (free < sources.size()) {
        Alert alert;
        alert.style = Alert::Style::warning;
        alert.title = kPasteRefusedTitle;
        alert.text = "Pasting " + std::to_string(sources.size()) + " coordinates needs as many free numbers from 1 to "
                     "1000, and " + std::to_string(free) + " are free. Nothing was pasted.";
        alert.buttons = {"OK"};
        services_.alerts.runModal(alert);
        return;
    }
    const std::size_t index = std::min(insertionIndex(actionRows(), table_.coordinates().size()), list.size());
    userInfo("[Button] Paste Coordinates");
    std::vector<std::shared_ptr<Coordinate>> copies;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The copy registers nothing; the engine opens its universes when it hears of it.
        std::shared_ptr<Coordinate> copy = Coordinate::copying(*sources[i]);
        // The list already holds the earlier copies, so each copy gets a number of its own. The
        // count above is what allows the result to be used without a check.
        copy->setIdentifier(*Coordinate::freeIdentifier(list));
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index + i), copy);
        // Stored on each pass, so that the show contains the copy when the engine is told of it.
        setShowCoordinates(show, list);
        services_.engine.coordinateAdded(copy);
        copies.push_back(std::move(copy));
    }
    storeCoordinateOrder(list);
    std::vector<std::size_t> rows;
    // Rows go in from low to high, so each lands at its final place: three copies at index 4
    // become rows 4, 5 and 6.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        table_.insertCoordinate(index + i, copies[i]);
        rows.push_back(index + i);
    }
    selectRows(rows);
    if (view_) view_->scrollToRow(index);
    resortEngineCoordinates();
    services_.store.save(true);
}

// Moves the dragged rows to the drop position. planRowMove works out the move from the show's
// current list, and the table then repeats it in two steps.
bool CoordinateEditorController::dropCoordinates(const std::vector<std::string>& texts, std::size_t row) {
    Settings& show = services_.show();
    const RowMove move = planRowMove(showCoordinates(show), texts, row);
    userInfo("[Action] Move Coordinates from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    const std::vector<std::shared_ptr<Coordinate>> list = move.result();
    setShowCoordinates(show, list);
    storeCoordinateOrder(list);
    // Removal comes first, because move.to is an index into the list without the moved rows. The
    // selection below counts up from the same index.
    table_.removeCoordinates(move.from);
    table_.insertAt(move.to, move.moved);
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < move.moved.size(); ++i) rows.push_back(move.to + i);
    selectRows(rows);
    resortEngineCoordinates();
    services_.store.save(true);
    return true;
}

Alert CoordinateEditorController::removeCoordinatesAlert() const {
    if (selectedRows().size() >= 2)
        return removalAlert("Remove coordinates?",
                            "Are you sure you wish to remove these coordinates? This cannot be undone.");
    return removalAlert("Remove coordinate?", "Are you sure you wish to remove this coordinate? This cannot be undone.");
}

// Removes the rows acted on after the user confirms. Identifiers are collected before the alert,
// since row numbers may mean other coordinates afterwards.
void CoordinateEditorController::removeCoordinates() {
    userInfo("[Button] Remove Coordinate");
    const std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    std::vector<Uuid> identifiers;
    for (std::size_t row : rows)
        if (auto coordinate = at(row)) identifiers.push_back(coordinate->uniqueIdentifier());
    // Button 0 confirms; any other answer leaves the show as it is.
    if (services_.alerts.runModal(removeCoordinatesAlert()) != 0) return;
    userInfo("[Action] Remove Coordinates indexes " + std::to_string(rows.size()) + " indexes");

    // The alert ran a nested loop: the coordinates are found again by their identifiers.
    Settings& show = services_.show();
    const std::vector<std::shared_ptr<Coordinate>> list = showCoordinates(show);
    std::vector<std::shared_ptr<Coordinate>> removed;
    std::vector<std::shared_ptr<Coordinate>> kept;
    for (const std::shared_ptr<Coordinate>& coordinate : list) {
        const bool goes =
            std::find(identifiers.begin(), identifiers.end(), coordinate->uniqueIdentifier()) != identifiers.end();
        (goes ? removed : kept).push_back(coordinate);
    }
    // The 3D conversions let go of the number, by taking 0, before the engine drops the
    // coordinate. The show's list is replaced only after this loop.
    for (const std::shared_ptr<Coordinate>& coordinate : removed) {
        moveThreeDSources(show, coordinate->identifier(), 0);
        services_.engine.coordinateRemoved(coordinate);
    }
    setShowCoordinates(show, kept);
    storeCoordinateOrder(kept);
    std::vector<std::size_t> tableRows;
    // Rows are looked up in the table as it stands now; a coordinate it does not show has none and
    // is skipped.
    for (const std::shared_ptr<Coordinate>& coordinate : removed)
        if (const auto row = table_.rowOf(*coordinate)) tableRows.push_back(*row);
    table_.removeCoordinates(sortedRows(std::move(tableRows)));
    // The selection moves to a row near the first one acted on; when there is none, nothing stays
    // selected.
    const std::optional<std::size_t> above = rowAfterRemoval(rows.front());
    selectRows(above ? std::vector<std::size_t>{*above} : std::vector<std::size_t>{});
    // The zone editor must let go of a removed coordinate even if the selection model reports no
    // change.
    selectionChanged();
    resortEngineCoordinates();
    services_.store.save(true);
}

void CoordinateEditorController::reloadZoneOutline() { zones_.reloadKeepingRows(); }

}  // namespace pelomar
