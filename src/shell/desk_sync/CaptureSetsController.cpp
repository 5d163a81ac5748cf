/*
 * Carries out the edits of the console's capture sets and keeps the table model and the selection
 * in step with them. Adding, removing, pasting and moving work on a copy of the console's list,
 * store it whole, repeat the change on model_ and then update the selection; a type or label is
 * set on the set itself and its row redrawn. Cell edits and drops arrive through the two callbacks
 * given to the model, while news from the console link rebuilds the rows.
 */
#include "shell/desk_sync/CaptureSetsController.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "shell/NetworkControl.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/RowMove.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

// Shared ownership is a precondition of viewDidLoad(): weak_from_this() yields an empty pointer
// for a controller that no shared_ptr owns.
std::shared_ptr<CaptureSetsController> CaptureSetsController::make(Services services) {
    return std::make_shared<CaptureSetsController>(std::move(services));
}

CaptureSetsController::CaptureSetsController(Services services) : services_(std::move(services)) {
    // Capturing this is enough because the model is a member and its callbacks go with it. A
    // label's outcome is handed back to the model; a type comes as a raw number and is applied
    // only if it converts to a group.
    model_.setCommit([this](std::size_t row, CaptureSetColumn column, const QVariant& value) {
        if (column == CaptureSetColumn::label) return commitLabel(row, value.toString().toStdString());
        if (auto group = conversionTypeGroupFromRaw(value.toLongLong())) changeType(row, *group);
        return true;
    });
    model_.setDrop([this](const std::vector<std::string>& texts, std::size_t row) { return move(texts, row); });
}

// Asked of the show on each call, so no console is kept between actions. Callers have to test for
// null.
std::shared_ptr<Console> CaptureSetsController::console() const { return services_.show().console(); }

void CaptureSetsController::viewDidLoad() {
    reload();
    services_.network.addConsoleConnectionListener(weak_from_this());
}

// The selection is kept by row number, not by set: with rows 1 and 4 selected and three sets left,
// only row 1 stays selected.
void CaptureSetsController::reload() {
    const std::shared_ptr<Console> console = this->console();
    model_.resetRows(console ? console->captureSets() : Console::CaptureSetList{});
    select(selected_, false);
}

std::vector<std::size_t> CaptureSetsController::actedOnRows() const { return actionRows(selected_, clicked_); }

// The view gets the local list and selected_ a copy, so a view that answers by calling
// setSelectedRows() does not change the list it is still reading.
void CaptureSetsController::select(std::vector<std::size_t> rows, bool scrollTo) {
    std::erase_if(rows, [this](std::size_t row) { return row >= model_.rows().size(); });
    selected_ = rows;
    if (view_) view_->selectRows(rows, scrollTo);
}

void CaptureSetsController::addCaptureSet(ConversionTypeGroup type) {
    userInfo("[Button] Add Capture Set");
    const std::shared_ptr<Console> console = this->console();
    if (!console) return;
    Console::CaptureSetList sets = console->captureSets();
    // The insertion index is worked out from the table's rows, but the console's list may be
    // shorter by now; without the clamp the iterator below could pass its end.
    const std::size_t position = std::min(insertionIndex(actedOnRows(), model_.rows().size()), sets.size());
    auto set = std::make_shared<CaptureSet>(type);
    sets.insert(sets.begin() + static_cast<std::ptrdiff_t>(position), set);
    console->setCaptureSets(sets);
    model_.insertAt(position, {set});
    select({position}, true);
    services_.store.save(true);
    services_.network.notifyConsoleListeners();
}

// The set is changed in place, so the list need not be stored again. rowChanged() comes after
// setType() because the model reads the type from the set when it redraws.
void CaptureSetsController::changeType(std::size_t row, ConversionTypeGroup type) {
    const auto set = model_.at(row);
    if (!set || !console()) return;
    set->setType(type);
    model_.rowChanged(row);
    services_.store.save(true);
}

bool CaptureSetsController::commitLabel(std::size_t row, std::string text) {
    // The row whose field was edited, whatever the selection shows now.
    const auto set = model_.at(row);
    if (!set || !console()) return false;
    set->setLabel(std::move(text));
    model_.rowChanged(row);
    services_.store.save(true);
    services_.network.notifyConsoleListeners();
    return true;
}

void CaptureSetsController::showTargets(std::size_t row) {
    userInfo("[Button] Capture Sets Targets");
    const auto set = model_.at(row);
    if (!set || !console()) return;
    // The selection moves to the row whose button was pressed, so later actions start from the set
    // being edited.
    select({row}, false);
    if (view_) view_->showTargetsEditor(row, set);
}

void CaptureSetsController::removeCaptureSets() {
    userInfo("[Button] Remove Capture Sets");
    const std::shared_ptr<Console> console = this->console();
    if (!console) return;
    // Sorting puts the lowest row first, which rows.front() relies on after the removal. Rows past
    // the table's end are dropped, and if none remain the alert is not shown.
    std::vector<std::size_t> rows = sortedRows(actedOnRows());
    std::erase_if(rows, [this](std::size_t row) { return row >= model_.rows().size(); });
    if (rows.empty()) return;
    if (services_.alerts.runModal(removalAlert("Remove capture set?",
                                               "Are you sure you wish to remove this "
                                               "capture set? This cannot be undone.")) != 0)
        return;
    userInfo("[Action] Remove Capture Sets indexes " + indexSetDescription(rows));
    // The alert's loop may have run the link's news: remove the sets, not the row numbers.
    const std::vector<Uuid> doomed = model_.identifiersAt(rows);
    Console::CaptureSetList sets = console->captureSets();
    std::erase_if(sets, [&](const auto& set) {
        return std::find(doomed.begin(), doomed.end(), set->identifier()) != doomed.end();
    });
    console->setCaptureSets(sets);
    model_.removeAt(rows);
    // Without a row to go to, the selection is emptied rather than left on numbers that now mean
    // other sets.
    if (const auto above = rowAfterRemoval(rows.front())) {
        select({*above}, false);
    } else {
        select({}, false);
    }
    services_.network.notifyConsoleListeners();
    services_.store.save(true);
}

void CaptureSetsController::copyCaptureSets() {
    if (!console()) return;
    userInfo("[Button] Copy Capture Sets");
    const std::vector<std::size_t> rows = sortedRows(actedOnRows());
    const std::vector<Uuid> identifiers = model_.identifiersAt(rows);
    // Returning before clearContents() leaves the pasteboard as it was when there is nothing to
    // copy.
    if (identifiers.empty()) return;
    services_.pasteboard.clearContents();
    services_.pasteboard.writeIdentifiers(identifiers);
}

void CaptureSetsController::pasteCaptureSets() {
    const std::shared_ptr<Console> console = this->console();
    if (!console) return;
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty()) return;
    // Sources follow the console's order, not the pasteboard's: with sets A, B, C and identifiers
    // C, A the copies are of A, then C. Identifiers without a set in this console are passed over,
    // and a repeated one gives a single copy.
    std::vector<std::shared_ptr<CaptureSet>> sources;
    for (const auto& set : console->captureSets())
        if (std::find(identifiers.begin(), identifiers.end(), set->identifier()) != identifiers.end())
            sources.push_back(set);
    if (sources.empty()) return;
    Console::CaptureSetList sets = console->captureSets();
    const std::size_t position = std::min(insertionIndex(actedOnRows(), model_.rows().size()), sets.size());
    userInfo("[Button] Paste Capture Sets");
    std::vector<std::shared_ptr<CaptureSet>> copies;
    std::vector<std::size_t> rows;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        // Target records of its own: a kind change or a channel removal in one set never
        // rewrites the other.
        copies.push_back(sources[k]->duplicate());
        // Adding k keeps the copies in order: two copies at position 2 become rows 2 and 3.
        sets.insert(sets.begin() + static_cast<std::ptrdiff_t>(position + k), copies.back());
        rows.push_back(position + k);
    }
    console->setCaptureSets(sets);
    model_.insertAt(position, copies);
    select(rows, true);
    services_.network.notifyConsoleListeners();
    services_.store.save(true);
}

bool CaptureSetsController::move(const std::vector<std::string>& texts, std::size_t dropRow) {
    const std::shared_ptr<Console> console = this->console();
    if (!console) return false;
    const Console::CaptureSetList sets = console->captureSets();
    const RowMove move = planRowMove(sets, texts, dropRow, [](const auto& set) { return set->identifier(); });
    userInfo("[Action] Move Capture Sets from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    // move.to counts in the list with the moved rows already taken out, so the model has to remove
    // before it inserts. Moving A from row 0 of A, B, C, D with move.to 2 leaves B, C, D, then
    // gives B, C, A, D with row 2 selected.
    if (!move.from.empty()) {
        console->setCaptureSets(move.result());
        model_.removeAt(move.from);
        model_.insertAt(move.to, move.moved);
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < move.moved.size(); ++i) rows.push_back(move.to + i);
        select(rows, false);
    }
    services_.store.save(true);
    return true;
}

}  // namespace pelomar
