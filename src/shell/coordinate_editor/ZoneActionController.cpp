/*
 * Turns edits of one zone's action table into changes of the live actions, and keeps the zone's
 * list, the table model's rows and the selection in step. A cell edit arrives from the model
 * through commit(), is checked, written to the action, redrawn and saved; a press on Test only
 * sends. Adding, removing, pasting and dropping build a new list, store it in the zone, apply the
 * same change to the model, then select and save. Cell edits find their action by model row while
 * list changes start from the zone's list, so both must hold the same order.
 */
#include "shell/coordinate_editor/ZoneActionController.h"

#include <algorithm>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/RowMove.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

// Handed to planRowMove() by drop(), so that actions are told apart by identifier and not by
// position.
Uuid identifierOf(const std::shared_ptr<ZoneAction>& action) { return action->identifier(); }

}  // namespace

// Both callbacks capture this. That holds because the model is a member and the controller cannot
// be copied, so neither callback outlives its target.
ZoneActionController::ZoneActionController(Services services, std::shared_ptr<Zone> zone)
    : services_(std::move(services)), zone_(std::move(zone)) {
    model_.setCommit(
        [this](std::size_t row, ZoneActionColumn column, const QVariant& value) { commit(row, column, value); });
    model_.setDrop([this](const std::vector<std::string>& texts, std::size_t row) { return drop(texts, row); });
    reload();
}

// Without a zone the table is simply empty. List changes do not come through here: they insert and
// remove single rows instead of resetting them all.
void ZoneActionController::reload() { model_.resetRows(zone_ ? zone_->actions() : Zone::ActionList{}); }

std::vector<std::size_t> ZoneActionController::selectedRows() const { return selectedTableRows(selection_); }

void ZoneActionController::selectRows(const std::vector<std::size_t>& rows) { selectTableRows(selection_, rows); }

std::vector<std::size_t> ZoneActionController::actionRows() const {
    // The namespace is spelled out because the bare name would find this member function first and
    // hide the free one.
    return pelomar::actionRows(selectedRows(), clicked_);
}

// Popups deliver the chosen item's tag, the check box a Qt check state and text fields a string. A
// value that is no number converts to 0, which changeControlRange() refuses because it lies below
// 1.
void ZoneActionController::commit(std::size_t row, ZoneActionColumn column, const QVariant& value) {
    switch (column) {
        case ZoneActionColumn::direction: return changeDirection(row, value.toLongLong());
        case ZoneActionColumn::sendCount: return changeSendCount(row, value.toLongLong());
        case ZoneActionColumn::controlRange: return changeControlRange(row, value.toLongLong());
        // Qt::Checked is 2, so a plain true, which converts to 1, would count as off here.
        case ZoneActionColumn::deskControl: return changeDeskControl(row, value.toInt() == Qt::Checked);
        case ZoneActionColumn::command: return commitCommand(row, value.toString().toStdString());
        case ZoneActionColumn::controlAddress: return commitControlAddress(row, value.toString().toStdString());
        case ZoneActionColumn::test: return testCommand(row);
    }
}

void ZoneActionController::changeDirection(std::size_t row, std::int64_t raw) {
    const std::shared_ptr<ZoneAction> action = at(row);
    const std::optional<ZoneActionDirection> direction = zoneActionDirectionFromRaw(raw);
    // A raw value that names no direction, or a row without an action, leaves before anything is
    // written, redrawn or saved.
    if (!action || !direction) return;
    action->setDirection(*direction);
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::changeSendCount(std::size_t row, std::int64_t count) {
    const std::shared_ptr<ZoneAction> action = at(row);
    // Both limits are allowed counts; they are the same ones the popup is filled from.
    if (!action || count < ZoneAction::kMinSendCount || count > ZoneAction::kMaxSendCount) return;
    action->setSendCount(count);
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::changeControlRange(std::size_t row, std::int64_t band) {
    const std::shared_ptr<ZoneAction> action = at(row);
    // Bands run from 1 to 24 and match the popup's titles: 1 is 10-19 and 24 is 240-255, so levels
    // 0 to 9 belong to no band.
    if (!action || band < 1 || band > 24) return;
    action->setControlRange(band);
    // The new band is judged against the level the desk holds now.
    if (const std::optional<std::uint16_t> universe = action->receiveUniverse())
        services_.engine.deskUniverses().requestAllLevels(*universe);
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::changeDeskControl(std::size_t row, bool on) {
    const std::shared_ptr<ZoneAction> action = at(row);
    if (!action) return;
    // The registry goes along because switching desk control also concerns the action's observer
    // of its universe, not just a flag.
    action->updateDeskControl(services_.engine.deskUniverses(), on);
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::commitCommand(std::size_t row, std::string_view text) {
    const std::shared_ptr<ZoneAction> action = at(row);
    if (!action) return;
    // Any text is passed on, an empty one included; testCommand() later asks the action for it in
    // parts.
    action->setCommand(std::string(text));
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::commitControlAddress(std::size_t row, std::string_view text) {
    const std::shared_ptr<ZoneAction> action = at(row);
    if (!action) return;
    // An entry of 2/17 is handed on as universe 2, address 17, together with the registry, since
    // the observed universe may change with it.
    if (const std::optional<DMXAddress> address = parseDMXAddress(text))
        action->updateDeskControl(services_.engine.deskUniverses(), address->universe, address->address);
    // An entry that is no channel shows the stored one again.
    model_.rowChanged(row);
    services_.store.save(true);
}

void ZoneActionController::testCommand(std::size_t row) {
    // Nothing is sent before networking has started. A test changes no action and saves nothing.
    if (!services_.engine.networkStarted()) return;
    const auto systems = services_.show().outputSystems();
    // Only the first OSC system counts: if it is disabled the test ends, even when a later one is
    // enabled.
    const auto osc = std::find_if(systems.begin(), systems.end(),
                                  [](const auto& system) { return system->type() == OutputSystemType::osc; });
    if (osc == systems.end() || !(*osc)->enabled()) return;
    const std::shared_ptr<ZoneAction> action = at(row);
    if (!action) return;
    ZoneCommandParts parts = action->commandParts();
    services_.engine.sendOSCMessage(parts.address, parts.value, std::move(parts.text));
}

// Replaces the zone's whole list and leaves the model alone, so the caller must make the same
// change to the rows. The zone is used unchecked here; each caller returns early when there is
// none.
void ZoneActionController::store(std::vector<std::shared_ptr<ZoneAction>> actions) {
    zone_->setActions(std::move(actions));
}

// Call it once the rows are in the model. Index 3 with count 2 selects rows 3 and 4 and scrolls to
// 3; a count of 0 clears the selection and scrolls nowhere.
void ZoneActionController::selectInserted(std::size_t index, std::size_t count) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back(index + i);
    selectRows(rows);
    if (view_ && count) view_->scrollToRow(index);
}

void ZoneActionController::addZoneAction() {
    userInfo("[Button] Add Zone Action");
    if (!zone_) return;
    Zone::ActionList actions = zone_->actions();
    // The clamp keeps the position within the zone's list should the model hold more rows. One
    // index then serves both, so they stay in the same order.
    const std::size_t index = std::min(insertionIndex(actionRows(), model_.rows().size()), actions.size());
    auto action = std::make_shared<ZoneAction>();
    actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(index), action);
    store(std::move(actions));
    model_.insertAt(index, {action});
    selectInserted(index, 1);
    // The callback is optional, and calling an empty std::function would throw.
    if (services_.zoneChanged) services_.zoneChanged(*zone_);
    services_.store.save(true);
}

Alert ZoneActionController::removeZoneActionAlert() {
    return removalAlert("Remove zone action?", "Are you sure you wish to remove this zone action? This cannot be undone.");
}

void ZoneActionController::removeZoneActions() {
    userInfo("[Button] Remove Zone Actions");
    const std::vector<std::size_t> rows = actionRows();
    if (!zone_ || rows.empty()) return;
    // Identifiers are taken before the alert opens, because row numbers may no longer fit once it
    // closes.
    std::vector<Uuid> identifiers;
    for (std::size_t row : rows)
        if (auto action = at(row)) identifiers.push_back(action->identifier());
    // Result 0 is the confirmation; any other leaves the list untouched.
    if (services_.alerts.runModal(removeZoneActionAlert()) != 0) return;
    userInfo("[Action] Remove Zone Actions indexes " + std::to_string(rows.size()) + " indexes");

    // The alert ran a nested loop: the actions are found again by their identifiers.
    Zone::ActionList kept;
    std::vector<std::size_t> removedRows;
    DeskUniverseRegistry& registry = services_.engine.deskUniverses();
    // Survivors are gathered in a separate list, so the zone's own list is not altered during the
    // walk.
    for (const std::shared_ptr<ZoneAction>& action : zone_->actions()) {
        if (std::find(identifiers.begin(), identifiers.end(), action->identifier()) == identifiers.end()) {
            kept.push_back(action);
            continue;
        }
        // One observer is given back per removed action, so two of them on the same universe make
        // two calls. Skipping this would leave the registry observing for actions that are gone.
        if (action->deskControl())
            if (const std::optional<std::uint16_t> universe = action->receiveUniverse())
                registry.removeReceiveUniverse(*universe);
        // Looked up while the model still has all its rows, so the collected numbers all refer to
        // the same state.
        if (const auto row = model_.rowOf(*action)) removedRows.push_back(*row);
    }
    store(std::move(kept));
    removedRows = sortedRows(std::move(removedRows));
    model_.removeAt(removedRows);
    // The topmost removed row decides what is selected next. If no row was found, the first row
    // asked for stands in; it exists because an empty request returned early.
    const std::optional<std::size_t> above = rowAfterRemoval(removedRows.empty() ? rows.front() : removedRows.front());
    selectRows(above ? std::vector<std::size_t>{*above} : std::vector<std::size_t>{});
    if (services_.zoneChanged) services_.zoneChanged(*zone_);
    services_.store.save(true);
}

void ZoneActionController::copy() {
    if (!zone_) return;
    userInfo("[Button] Copy Zone Actions");
    const std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    // Only identifiers are written, so a paste copies the actions as they are at that moment, and
    // one removed in between is not found.
    services_.pasteboard.writeIdentifiers(model_.identifiersAt(rows));
}

void ZoneActionController::paste() {
    if (!zone_) return;
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty()) return;
    // Sources line up in the order of the show's coordinates, zones and actions, not in the order
    // they were copied.
    std::vector<std::shared_ptr<ZoneAction>> sources;
    for (const std::shared_ptr<Coordinate>& coordinate : showCoordinates(services_.show()))
        for (const std::shared_ptr<Zone>& zone : coordinate->rootZone()->allZones())
            for (const std::shared_ptr<ZoneAction>& action : zone->actions())
                if (std::find(identifiers.begin(), identifiers.end(), action->identifier()) != identifiers.end())
                    sources.push_back(action);
    if (sources.empty()) return;
    Zone::ActionList actions = zone_->actions();
    const std::size_t index = std::min(insertionIndex(actionRows(), model_.rows().size()), actions.size());
    userInfo("[Button] Paste Zone Actions");
    // Each copy joins the live show here, so it takes its own observer.
    std::vector<std::shared_ptr<ZoneAction>> copies;
    for (const std::shared_ptr<ZoneAction>& source : sources)
        copies.push_back(source->copy(services_.engine.deskUniverses()));
    // The copies go in as one block: three of them at index 2 become rows 2, 3 and 4, in the zone
    // and in the model alike.
    actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(index), copies.begin(), copies.end());
    store(std::move(actions));
    model_.insertAt(index, copies);
    selectInserted(index, copies.size());
    if (services_.zoneChanged) services_.zoneChanged(*zone_);
    services_.store.save(true);
}

bool ZoneActionController::drop(const std::vector<std::string>& texts, std::size_t row) {
    if (!zone_) return false;
    const RowMove move = planRowMove(zone_->actions(), texts, row, identifierOf);
    userInfo("[Action] Move Zone Actions from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    store(move.result());
    // Removal comes first, so the target counts rows without the moved ones. Taking row 0 of four
    // and placing it between rows 2 and 3 needs target 2, not 3. The zone's action count stays the
    // same, so zoneChanged is not called.
    model_.removeAt(move.from);
    model_.insertAt(move.to, move.moved);
    selectInserted(move.to, move.moved.size());
    services_.store.save(true);
    return true;
}

}  // namespace pelomar
