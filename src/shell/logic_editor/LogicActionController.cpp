/*
 * Carries out the edits of the logic table on the show's own actions and keeps the list, the table
 * model, the engine and the stored show in step. Cell edits arrive through the model's commit
 * callback and change one action in place. Adding, removing, pasting and dropping build a new
 * list, which store() numbers and saves, and then repeat the same change on the model's rows. The
 * model must hold the new rows before they are selected, so selection comes after the row change.
 */
#include "shell/logic_editor/LogicActionController.h"

#include <algorithm>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "model/Settings.h"
#include "shell/logic_editor/LogicEngine.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/RowMove.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

Uuid identifierOf(const std::shared_ptr<LogicAction>& action) { return action->identifier(); }

// The coordinate an item names; none for "--". A coordinate gone meanwhile is no choice.
std::optional<std::shared_ptr<Coordinate>> chosenCoordinate(const Settings& show, const QVariant& value) {
    const std::string text = value.toString().toStdString();
    // Two kinds of "none" are kept apart: an engaged result holding null clears the coordinate,
    // while nullopt tells commit to leave the action as it is.
    if (text.empty()) return std::shared_ptr<Coordinate>();
    const std::optional<Uuid> identifier = Uuid::fromString(text);
    if (!identifier) return std::nullopt;
    for (const std::shared_ptr<Coordinate>& coordinate : showCoordinates(show))
        if (coordinate->uniqueIdentifier() == *identifier) return coordinate;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<LogicActionController> LogicActionController::make(Services services) {
    auto controller = std::make_shared<LogicActionController>(std::move(services));
    // Registration waits until a shared_ptr owns the controller, which the constructor cannot
    // supply for itself. A controller built without make() is not registered here.
    controller->services_.engine.setLogicActionDelegate(controller);
    return controller;
}

// The lambda copies show from the member services_, since the parameter has already been moved
// from. This relies on services_ being declared before model_. The two callbacks hold a plain
// this, which fits because the model is a member and the controller cannot be copied.
LogicActionController::LogicActionController(Services services)
    : services_(std::move(services)), model_([show = services_.show] { return showCoordinates(show()); }) {
    model_.setCommit([this](std::size_t row, LogicColumn column, const QVariant& value) { commit(row, column, value); });
    model_.setDrop([this](const std::vector<std::string>& texts, std::size_t row) { return drop(texts, row); });
}

void LogicActionController::appeared() {
    systemInfo(std::string("[Display] ") + std::string(kTitle));
    reload();
}

void LogicActionController::reload() {
    Settings& show = services_.show();
    std::vector<std::shared_ptr<LogicAction>> list = showLogicActions(show);
    // Actions with equal order keep their present sequence, so repeated reloads do not shuffle
    // them.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    setShowLogicActions(show, list);
    services_.store.save(true);
    // Read before resetRows, because a model reset clears the selection. Rows are kept by
    // position: with rows 1 and 4 selected and three actions left, only row 1 is selected again.
    std::vector<std::size_t> rows = selectedRows();
    std::erase_if(rows, [&](std::size_t row) { return row >= list.size(); });
    model_.resetRows(std::move(list));
    selectRows(rows);
}

std::vector<std::size_t> LogicActionController::selectedRows() const { return selectedTableRows(selection_); }

void LogicActionController::selectRows(const std::vector<std::size_t>& rows) { selectTableRows(selection_, rows); }

std::vector<std::size_t> LogicActionController::actionRows() const {
    // The qualifier is needed: inside the class the plain name finds this member and hides the
    // free function.
    return pelomar::actionRows(selectedRows(), clicked_);
}

// Writes one cell's value into the row's action, then redraws and saves. For the coordinates, the
// comparison and the axis, a value that cannot be used leaves the action alone, and the redraw
// puts the stored choice back in the cell.
void LogicActionController::commit(std::size_t row, LogicColumn column, const QVariant& value) {
    if (column == LogicColumn::label) return commitLabel(row, value.toString().toStdString());
    const std::shared_ptr<LogicAction> action = at(row);
    if (!action) return;
    Settings& show = services_.show();
    bool redraw = true;
    switch (column) {
        case LogicColumn::type: {
            const std::optional<LogicActionType> type = logicActionTypeFromRaw(value.toLongLong());
            if (!type) return;
            // Kept before the change because the engine is given both the action with its new type
            // and the type it had.
            const LogicActionType previous = action->logicType();
            action->setLogicType(*type);
            services_.engine.logicActionTypeChanged(*action, previous);
            break;
        }
        case LogicColumn::leftCoordinate:
            if (const auto coordinate = chosenCoordinate(show, value)) action->setLeftCoordinate(*coordinate);
            break;
        case LogicColumn::rightCoordinate:
            if (const auto coordinate = chosenCoordinate(show, value)) action->setRightCoordinate(*coordinate);
            break;
        case LogicColumn::comparison:
            if (const auto equality = equalityFromRaw(value.toLongLong())) action->setEquality(*equality);
            break;
        case LogicColumn::rightZone: {
            // Anything that names no zone of the left coordinate's tree clears the zone.
            const std::shared_ptr<Coordinate> left = action->leftCoordinate();
            const std::optional<Uuid> identifier = Uuid::fromString(value.toString().toStdString());
            // Without a left coordinate there is no zone tree to search, so the zone is cleared
            // then too.
            action->setRightZone(left && identifier ? left->rootZone()->zone(*identifier) : nullptr);
            break;
        }
        case LogicColumn::leftCoordinateAxis: {
            const std::string axis = value.toString().toStdString();
            const bool listed = std::find(LogicAction::axes.begin(), LogicAction::axes.end(), axis) !=
                                LogicAction::axes.end();
            // An empty value is the "--" item and clears the axis; a name outside
            // LogicAction::axes changes nothing.
            if (axis.empty() || listed) action->setCoordinateAxis(axis.empty() ? std::nullopt : std::optional(axis));
            break;
        }
        case LogicColumn::permit:
            // The popup's item values are 0 for permit and 1 for its opposite, so the test must
            // match the values logicPopup hands out.
            action->setPermit(value.toLongLong() == 0);
            // No other column's popup depends on permit, so the row needs no redraw.
            redraw = false;
            break;
        // The label was handled at the top and the active cell only shows a result, so neither
        // reaches the save.
        case LogicColumn::label:
        case LogicColumn::active: return;
    }
    // The whole row is redrawn because one choice alters other cells: the comparison enables
    // either the zone or the axis popup, and the type renames the permit items.
    if (redraw) model_.rowChanged(row);
    services_.store.save(true);
}

void LogicActionController::commitLabel(std::size_t row, std::string_view text) {
    const std::shared_ptr<LogicAction> action = at(row);
    if (!action) return;
    action->setLabel(std::string(text));
    services_.engine.logicActionsChanged();
    // No other cell shows the label, so one cell is enough.
    model_.cellChanged(row, static_cast<int>(LogicColumn::label));
    services_.store.save(true);
}

void LogicActionController::store(const std::vector<std::shared_ptr<LogicAction>>& actions) {
    // Orders become the list positions: actions with orders 0, 2 and 5 get 0, 1 and 2. Gaps and
    // duplicates disappear, so the sort in reload() gives this same sequence again.
    for (std::size_t i = 0; i < actions.size(); ++i) actions[i]->setOrder(static_cast<std::int64_t>(i));
    setShowLogicActions(services_.show(), actions);
    services_.store.save(true);
}

// Selects a block of rows just inserted: index 3 with count 2 selects rows 3 and 4. With a count
// of 0 there is nothing to scroll to.
void LogicActionController::selectInserted(std::size_t index, std::size_t count) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back(index + i);
    selectRows(rows);
    if (view_ && count) view_->scrollToRow(index);
}

void LogicActionController::addLogicAction() {
    userInfo("[Button] Add Logic Action");
    std::vector<std::shared_ptr<LogicAction>> list = showLogicActions(services_.show());
    // The insertion row is worked out from the table, but the list comes from the show. The bound
    // keeps the iterator within the list if the show holds fewer actions than the table.
    const std::size_t index = std::min(insertionIndex(actionRows(), model_.rows().size()), list.size());
    auto action = std::make_shared<LogicAction>();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), action);
    store(list);
    model_.insertAt(index, {action});
    selectInserted(index, 1);
    services_.engine.logicActionsChanged();
    services_.store.save(true);
}

Alert LogicActionController::removeLogicActionsAlert() const {
    if (selectedRows().size() >= 2)
        return removalAlert("Remove logic actions?",
                            "Are you sure you wish to remove these logic actions? This cannot be undone.");
    return removalAlert("Remove logic action?", "Are you sure you wish to remove this logic action? This cannot be undone.");
}

void LogicActionController::removeLogicActions() {
    userInfo("[Button] Remove Logic Action");
    const std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    std::vector<Uuid> identifiers;
    // Collected before the alert opens, while the row numbers still belong to the actions the user
    // chose.
    for (std::size_t row : rows)
        if (auto action = at(row)) identifiers.push_back(action->identifier());
    // Only answer 0 goes on to remove; any other leaves the show and the table untouched.
    if (services_.alerts.runModal(removeLogicActionsAlert()) != 0) return;
    userInfo("[Action] Remove Logic Actions indexes " + std::to_string(rows.size()) + " indexes");

    // The alert ran a nested loop: the actions are found again by their identifiers.
    std::vector<std::shared_ptr<LogicAction>> kept;
    std::vector<std::size_t> removedRows;
    for (const std::shared_ptr<LogicAction>& action : showLogicActions(services_.show())) {
        if (std::find(identifiers.begin(), identifiers.end(), action->identifier()) == identifiers.end()) {
            kept.push_back(action);
            continue;
        }
        // The engine is told while the action is still in the show's list, which store() replaces
        // after the loop.
        services_.engine.logicActionRemoved(*action);
        // Rows are looked up before any is taken out, so all the numbers refer to the same full
        // table.
        if (const auto row = model_.rowOf(*action)) removedRows.push_back(*row);
    }
    store(kept);
    removedRows = sortedRows(std::move(removedRows));
    model_.removeAt(removedRows);
    const std::optional<std::size_t> above = rowAfterRemoval(rows.front());
    // Without a row to move to, the selection is cleared.
    selectRows(above ? std::vector<std::size_t>{*above} : std::vector<std::size_t>{});
    services_.store.save(true);
}

void LogicActionController::copy() {
    userInfo("[Button] Copy Logic Actions");
    const std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    // Only identifiers go to the pasteboard. The actions themselves are copied in paste(), so
    // edits made in between are included and an action removed meanwhile is not pasted.
    services_.pasteboard.writeIdentifiers(model_.identifiersAt(rows));
}

void LogicActionController::paste() {
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty()) return;
    std::vector<std::shared_ptr<LogicAction>> list = showLogicActions(services_.show());
    std::vector<std::shared_ptr<LogicAction>> copies;
    // Walking the show's list gives the copies in table order, whatever the order of the
    // identifiers on the pasteboard.
    for (const std::shared_ptr<LogicAction>& action : list)
        if (std::find(identifiers.begin(), identifiers.end(), action->identifier()) != identifiers.end())
            copies.push_back(action->copy());
    if (copies.empty()) return;
    const std::size_t base = std::min(insertionIndex(actionRows(), model_.rows().size()), list.size());
    userInfo("[Button] Paste Logic Actions");
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(base), copies.begin(), copies.end());
    store(list);
    services_.engine.logicActionsChanged();
    model_.insertAt(base, copies);
    selectInserted(base, copies.size());
    services_.store.save(true);
}

bool LogicActionController::drop(const std::vector<std::string>& texts, std::size_t row) {
    const RowMove move = planRowMove(showLogicActions(services_.show()), texts, row, identifierOf);
    userInfo("[Action] Move Logic Actions from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    store(move.result());
    // The moved rows leave the table before they are inserted, so move.to is a position among the
    // rows that remain.
    model_.removeAt(move.from);
    model_.insertAt(move.to, move.moved);
    selectInserted(move.to, move.moved.size());
    services_.store.save(true);
    return true;
}

void LogicActionController::reloadActiveState(const LogicAction& action) {
    if (const std::optional<std::size_t> row = model_.rowOf(action))
        model_.cellChanged(*row, static_cast<int>(LogicColumn::active));
}

}  // namespace pelomar
