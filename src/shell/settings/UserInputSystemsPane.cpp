/*
 * Edits the show's list of user input systems and the settings of the one selected system, and
 * builds the cells both tables display. The list is read afresh from the show through systems()
 * and written back with storeSystems(), so a row is a position in that list and no copy is kept
 * between calls. Adding, removing, pasting and moving rows store the new list, renumber from it
 * and end in finishListChange(). Edits inside a system go straight to the shared object and are
 * followed by a save. The selection and the clicked row can outlast the rows they name, so they
 * are checked against the current list size before a system is looked up.
 */
#include "shell/settings/UserInputSystemsPane.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputMath.h"
#include "inputs/user_inputs/UserInputSystem.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/RowMove.h"
#include "shell/settings/UserInputSettingCell.h"

namespace pelomar {

namespace {

// A setting whose choice list begins with this text gets a popup built from the sACN system's
// variables; the text itself is never offered as a choice there.
constexpr const char* kSACNVariableMarker = "InputSystemVariable_sACN";
// Selects no item: no popup item carries it.
constexpr std::int64_t kNoSelection = -1;

// The position found here doubles as the popup tag, and changeKind() takes the same position back.
// A kind missing from the table gives no index, which the popup shows as no selection.
std::optional<std::size_t> kindIndex(UserInputSystemType kind) {
    const auto& kinds = userInputSystemKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].kind == kind) return i;
    return std::nullopt;
}

bool containsRow(const std::vector<std::size_t>& rows, std::size_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

void UserInputSystemsPane::appeared() {
    systemInfo(std::string("[Display] ") + kTitle);
    reload();
}

void UserInputSystemsPane::reload() {
    // systems() returns the vector by value, so sorting changes nothing in the show until the list
    // is stored. The cache is reordered from the show, hence the store before finishListChange().
    auto list = systems();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    storeSystems(list);
    finishListChange();
    std::erase_if(selected_, [&list](std::size_t row) { return row >= list.size(); });
}

std::size_t UserInputSystemsPane::rowCount() const { return systems().size(); }

// Null for a row past the end, which lets the cell methods ask for a row that has just
// disappeared.
std::shared_ptr<UserInputSystem> UserInputSystemsPane::systemAt(std::size_t row) const {
    auto list = systems();
    return row < list.size() ? list[row] : nullptr;
}

void UserInputSystemsPane::setSelectedRows(std::vector<std::size_t> rows) {
    // Sorting has to come first because std::unique drops just adjacent repeats: {3, 1, 3} becomes
    // {1, 3}. Other methods rely on the result: remove() takes the front as the topmost row, and a
    // repeated row would make a single selection count as several.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    selected_ = std::move(rows);
}

// With rows {1, 2} selected, a click on 2 gives {1, 2} and a click on 4 gives {4}. The rows are
// not checked against the list here; callers drop or clamp those past the end.
std::vector<std::size_t> UserInputSystemsPane::actionRows() const {
    if (!clicked_ || containsRow(selected_, *clicked_)) return selected_;
    return {*clicked_};
}

// Also null when the one selected row lies past the end of the list, so callers need just the one
// null test.
std::shared_ptr<UserInputSystem> UserInputSystemsPane::selectedUserInputSystem() const {
    return selected_.size() == 1 ? systemAt(selected_.front()) : nullptr;
}

std::string UserInputSystemsPane::identifierText(std::size_t row) const {
    const auto system = systemAt(row);
    return system ? std::to_string(system->identifier()) : std::string();
}

std::string UserInputSystemsPane::labelText(std::size_t row) const {
    const auto system = systemAt(row);
    return system ? system->label() : std::string();
}

CellControl UserInputSystemsPane::kindPopup(std::size_t row) const {
    CellControl control{.kind = TableCellKind::popup, .identifier = "type"};
    const auto& kinds = userInputSystemKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        control.items.push_back({std::string(kinds[i].title), static_cast<std::int64_t>(i)});
    const auto system = systemAt(row);
    const auto index = system ? kindIndex(system->kind()) : std::nullopt;
    control.selectedTag = index ? static_cast<std::int64_t>(*index) : kNoSelection;
    return control;
}

// The third value of each item tells whether the system accepts that input type, and
// changeInputSystemType() repeats the same test before it applies a choice. For a missing row each
// item gets false and nothing is selected.
CellControl UserInputSystemsPane::inputTypePopup(std::size_t row) const {
    CellControl control{.kind = TableCellKind::popup, .identifier = "system"};
    const auto system = systemAt(row);
    const auto& table = inputSystemTypeTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        control.items.push_back({std::string(table[i].displayName), static_cast<std::int64_t>(i),
                                 system && system->acceptsInputType(table[i].type)});
    control.selectedTag = system ? static_cast<std::int64_t>(tableIndex(system->type())) : kNoSelection;
    return control;
}

// Picks the control from the shape of the setting's value. The order of the tests matters: a bool
// becomes a check box even if it has a choice list, a value without a list becomes text, and the
// marker must be recognised before the plain list, or it would appear as an item. Each control
// carries the setting's key, which comes back as the identifier in changeCheck() and
// changePopup().
std::vector<UserInputSettingCell> UserInputSystemsPane::settingCells() const {
    const auto system = selectedUserInputSystem();
    if (!system) return {};
    std::vector<UserInputSettingCell> cells;
    for (const InputOutputSetting& row : system->additionalSettings()) {
        UserInputSettingCell cell{.title = row.key};
        if (const auto* flag = std::get_if<bool>(&row.object)) {
            cell.kind = UserInputSettingCell::Kind::check;
            cell.control = {.kind = TableCellKind::check, .identifier = row.key, .checked = *flag};
        } else if (!row.objects) {
            cell.text = settingValueText(row.object);
            cell.editable = row.editable;
        } else if (!row.objects->empty() && row.objects->front() == kSACNVariableMarker) {
            cell.kind = UserInputSettingCell::Kind::popup;
            cell.control = sACNVariablePopup(row.key, row.object);
        } else {
            cell.kind = UserInputSettingCell::Kind::popup;
            cell.control = {.kind = TableCellKind::popup, .identifier = row.key};
            for (std::size_t i = 0; i < row.objects->size(); ++i)
                cell.control.items.push_back({(*row.objects)[i], static_cast<std::int64_t>(i)});
            // A plain list stores the chosen position, counted from 0: for three choices a stored
            // 2 selects the last. A value of another type selects nothing.
            const auto* position = std::get_if<std::int64_t>(&row.object);
            cell.control.selectedTag = position ? *position : kNoSelection;
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Unlike a plain list, the tags here are variable identifiers, not positions, so reordering the
// variables does not change what a stored value means. Where a show has several sACN systems, the
// first one supplies the variables.
CellControl UserInputSystemsPane::sACNVariablePopup(const std::string& key, const InputOutputSetting::Value& object) const {
    CellControl control{.kind = TableCellKind::popup, .identifier = key, .selectedTag = kNoSelection};
    const auto inputSystems = showInputSystems(services_.show());
    const auto sACN = std::find_if(inputSystems.begin(), inputSystems.end(),
                                   [](const auto& system) { return system->type() == InputSystemType::sAcn; });
    // Without an sACN input system the popup stays empty and the stored value is kept.
    if (sACN == inputSystems.end()) return control;
    control.items.push_back(noChoiceItem());
    for (const auto& variable : (*sACN)->variables())
        if (std::dynamic_pointer_cast<InputSystemVariable_SACN>(variable))
            control.items.push_back({variable->label(), variable->identifier()});
    // The identifier may be stored as text or as a number: "12" and 12 both select tag 12, while
    // "abc" falls back to -1. Any other value type keeps the initial empty selection.
    if (const auto* text = std::get_if<std::string>(&object)) {
        // A stored identifier that is no whole number names no variable: nothing is selected.
        control.selectedTag = readInteger(*text).value_or(kNoSelection);
    } else if (const auto* number = std::get_if<std::int64_t>(&object)) {
        control.selectedTag = *number;
    }
    return control;
}

void UserInputSystemsPane::add() {
    userInfo("[Button] Add User Input System");
    // Taken before the list changes, since it depends on the selection and the current row count.
    const std::size_t row = insertionRow();
    auto list = systems();
    const auto identifier = freeIdentifier(list);
    if (!identifier) return;
    auto system = UserInputSystem::make(UserInputSystemType::revolve);
    // The identifier is set before the system enters the show or the cache, so neither sees it
    // without its number.
    system->setIdentifier(*identifier);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(row), system);
    storeSystems(list);
    // renumber() reads the list from the show again, so the new system gets its order just because
    // the list was stored first.
    renumber();
    selected_ = {row};
    addToCache(system);
    finishListChange();
}

void UserInputSystemsPane::remove() {
    userInfo("[Button] Remove User Input System");
    // Fixed before the alert opens, so the question and the removal concern the same rows even if
    // the selection changes meanwhile.
    std::vector<std::size_t> rows = actionRows();
    if (rows.empty()) return;
    // The wording follows the selection, not the rows removed.
    const bool one = selected_.size() < 2;
    const Alert alert{
        .style = Alert::Style::warning,
        .title = one ? "Remove user input system?" : "Remove user input systems?",
        .text = one ? "Are you sure you wish to remove this user input system? This cannot be undone."
                    : "Are you sure you wish to remove these user input systems? This cannot be undone.",
        .buttons = {"Remove", "Cancel"},
    };
    // Answers count the buttons from 0, so 0 is "Remove"; any other answer leaves list, selection
    // and cache as they were.
    if (services_.alerts.runModal(alert) != 0) return;
    userInfo("[Action] Remove User Input Systems indexes " + indexSetDescription(rows));
    // Read again: the engine may have run while the alert was up.
    const auto list = systems();
    std::erase_if(rows, [&list](std::size_t row) { return row >= list.size(); });
    std::vector<std::shared_ptr<UserInputSystem>> kept;
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (containsRow(rows, row))
            removeFromCache(list[row]);
        else
            kept.push_back(list[row]);
    }
    // Rows above the first removed one are all kept, so the row selected below exists: removing
    // {2, 3} from five rows selects 1, and removing {0} selects the new row 0.
    storeSystems(kept);
    renumber();
    // The row above the first one removed; from the top, the new top row if there is one.
    if (rows.empty() || kept.empty())
        selected_.clear();
    else
        selected_ = {rows.front() > 0 ? rows.front() - 1 : 0};
    // The clicked row referred to the old list; left set, it would steer the next action to
    // whichever system now stands there.
    clicked_.reset();
    finishListChange();
}

// Puts unique identifiers on the pasteboard, not the systems' contents. With the focus on the
// systems table and no rows to act on, it returns before the pasteboard is cleared, so the earlier
// contents survive.
void UserInputSystemsPane::copy(std::optional<UserInputPaneTable> focus) {
    if (!focus) return;
    std::vector<Uuid> identifiers;
    if (*focus == UserInputPaneTable::systems) {
        userInfo("[Button] Copy User Input Systems");
        const auto rows = actionRows();
        if (rows.empty()) return;
        const auto list = systems();
        for (std::size_t row : rows)
            if (row < list.size()) identifiers.push_back(list[row]->uniqueIdentifier());
    }
    services_.pasteboard.clearContents();
    services_.pasteboard.writeIdentifiers(identifiers);
}

// Looks the copied identifiers up in the current show, so a system removed since the copy is not
// pasted, and one edited since is pasted as it is now. The sources follow list order, whatever
// order the identifiers have.
void UserInputSystemsPane::paste(std::optional<UserInputPaneTable> focus) {
    if (!focus || !services_.pasteboard.string()) return;
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty() || *focus != UserInputPaneTable::systems) return;
    std::vector<std::shared_ptr<UserInputSystem>> sources;
    for (const auto& system : systems())
        if (std::find(identifiers.begin(), identifiers.end(), system->uniqueIdentifier()) != identifiers.end())
            sources.push_back(system);
    if (sources.empty()) return;
    // Worked out once, before the inserts. With rows {1, 3} of five selected it is 4, so two
    // copies land in rows 4 and 5 and become the selection.
    const std::size_t row = insertionRow();
    userInfo("[Button] Paste User Input Systems");
    std::size_t pasted = 0;
    for (const auto& source : sources) {
        // Read after each insert, so the next copy sees the identifier this one took.
        auto list = systems();
        // Running out of numbers ends the loop after the operator is told; copies already inserted
        // stay and are still renumbered and selected below.
        if (!freeIdentifier(list)) break;
        auto copied = source->copy(list);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(row + pasted, list.size())), copied);
        storeSystems(list);
        addToCache(copied);
        ++pasted;
    }
    if (pasted == 0) return;
    renumber();
    selected_.clear();
    for (std::size_t i = 0; i < pasted; ++i) selected_.push_back(row + i);
    finishListChange();
}

// The moved rows end up side by side from move.to, so two systems dropped at 2 leave rows {2, 3}
// selected.
bool UserInputSystemsPane::drop(const std::vector<std::string>& items, std::size_t row) {
    if (items.empty()) return false;
    const auto move = planRowMove(systems(), items, row);
    userInfo("[Action] Move User Input Systems from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    storeSystems(move.rest);
    storeSystems(move.result());
    renumber();
    selected_.clear();
    for (std::size_t i = 0; i < move.moved.size(); ++i) selected_.push_back(move.to + i);
    finishListChange();
    return true;
}

// The parameter hides the helper function of the same name in this body; here it is a position in
// the kind table.
void UserInputSystemsPane::changeKind(std::size_t row, std::size_t kindIndex) {
    const auto& kinds = userInputSystemKinds();
    if (row >= rowCount() || kindIndex >= kinds.size()) return;
    // Resolved to systems before the alert, so a list that shifts while it is open cannot redirect
    // the change to a different system.
    const auto chosen = targets(row);
    const Alert alert{
        .style = Alert::Style::warning,
        .title = "Change user input system type?",
        .text = "Are you sure you wish to change this user input system type? Settings for this new type vary and "
                "some data will be lost. This cannot be undone.",
        .buttons = {"Change", "Cancel"},
    };
    if (services_.alerts.runModal(alert) == 0) {
        for (const auto& target : chosen) {
            // Read on each pass, because the previous pass stored a list with a replacement in it;
            // a list read once before the loop would put the old system back.
            auto list = systems();
            const auto at = std::find(list.begin(), list.end(), target);
            if (at == list.end()) continue;  // removed while the alert was up
            auto fresh = UserInputSystem::converted(kinds[kindIndex].kind, *target);
            // A conversion makes a new object, so the cache must let go of the old one and take
            // the new one. The replacement keeps the same slot, so the row numbers and the
            // selection still fit.
            removeFromCache(target);
            *at = fresh;
            storeSystems(list);
            addToCache(fresh);
        }
    }
    services_.store.save(true);
}

// Applies to the whole selection when the row is part of it. Each target is tested on its own, so
// one choice can change some of the selected systems and skip others.
void UserInputSystemsPane::changeInputSystemType(std::size_t row, std::size_t typeIndex) {
    const auto& table = inputSystemTypeTable();
    if (row >= rowCount() || typeIndex >= table.size()) return;
    const InputSystemType type = table[typeIndex].type;
    for (const auto& target : targets(row)) {
        // A choice its own popup greys out (a Foy trilateration among revolves reading STS)
        // would leave the system computing from inputs of the wrong shape.
        if (!target->acceptsInputType(type)) continue;
        logUserInputSystemChange(target->displayName(), "Type", displayName(type));
        target->setType(type);
        // Comes after setType(), so the reset works with the new type.
        target->resetForInputType();
    }
    services_.store.save(true);
}

// "label" is handled whichever table it comes from; other identifiers reach the system just from
// the additional-settings table. A refused equation still returns true: the field gives up editing
// and the stored equation stays.
bool UserInputSystemsPane::commitText(std::string_view identifier, std::string_view text, UserInputPaneTable table) {
    const auto system = selectedUserInputSystem();
    if (!system || identifier.empty()) return false;
    if (identifier == "label") {
        system->setLabel(std::string(text));
        requestFullRefresh();
    } else if (table == UserInputPaneTable::additionalSettings) {
        if (identifier == "Equation" && system->kind() == UserInputSystemType::maths &&
            !UserInputSystem_Maths::acceptedEquation(text)) {
            // Needed just to quote the kept equation in the message; if the cast fails, the quote
            // is empty.
            const auto* maths = dynamic_cast<const UserInputSystem_Maths*>(system.get());
            services_.alerts.runModal(Alert{
                .style = Alert::Style::warning,
                .title = "Equation not accepted",
                .text = "\"" + filterMathsEntry(text) +
                        "\" cannot be calculated. An equation uses numbers, + - * / ( ) and the variables $a and "
                        "$b. The equation \"" + (maths ? maths->fields().maths : std::string()) + "\" is kept.",
                .buttons = {"OK"},
            });
        } else {
            system->applySetting(identifier, std::string(text));
        }
    }
    services_.store.save(true);
    return true;
}

void UserInputSystemsPane::changeCheck(std::string_view identifier, bool on) {
    const auto system = selectedUserInputSystem();
    if (!system || identifier.empty()) return;
    system->applySetting(identifier, on);
    services_.store.save(true);
}

// The tag is handed on unchanged: a list position for a plain popup, a variable identifier for the
// sACN one.
void UserInputSystemsPane::changePopup(std::string_view identifier, std::int64_t tag) {
    const auto system = selectedUserInputSystem();
    if (!system || identifier.empty()) return;
    system->applySetting(identifier, tag);
    services_.store.save(true);
}

// The vector is a copy but its systems are shared with the show. Changing a system takes effect at
// once; adding, removing or moving entries needs storeSystems().
std::vector<std::shared_ptr<UserInputSystem>> UserInputSystemsPane::systems() const {
    return showUserInputSystems(services_.show());
}

void UserInputSystemsPane::storeSystems(const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    setShowUserInputSystems(services_.show(), systems);
}

// Returns the systems themselves, which stay valid and identifiable if the list changes
// afterwards. Selected rows past the end are left out.
std::vector<std::shared_ptr<UserInputSystem>> UserInputSystemsPane::targets(std::size_t row) const {
    const auto list = systems();
    std::vector<std::shared_ptr<UserInputSystem>> chosen;
    if (containsRow(selected_, row)) {
        for (std::size_t selected : selected_)
            if (selected < list.size()) chosen.push_back(list[selected]);
    } else if (row < list.size()) {
        chosen.push_back(list[row]);
    }
    return chosen;
}

// One below the lowest row acted on, or the end when there is none: {1, 3} in a list of six gives
// 4. The clamp covers stale rows, so row 5 in a list of three gives 3 and the insert stays within
// the list.
std::size_t UserInputSystemsPane::insertionRow() const {
    const auto rows = actionRows();
    const std::size_t count = rowCount();
    if (rows.empty()) return count;
    return std::min(*std::max_element(rows.begin(), rows.end()) + 1, count);
}

std::optional<std::int64_t> UserInputSystemsPane::freeIdentifier(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    const std::int64_t identifier = UserInputSystem::nextFreeIdentifier(systems);
    // Past the last number the search answers the last one, taken or not.
    const bool taken = std::any_of(systems.begin(), systems.end(),
                                   [identifier](const auto& system) { return system->identifier() == identifier; });
    if (!taken) return identifier;
    services_.alerts.runModal(Alert{
        .style = Alert::Style::warning,
        .title = "No user input system number left",
        .text = "Every user input system number from 1001 to 8000 is in use. Remove a user input system before "
                "adding another.",
        .buttons = {"OK"},
    });
    return std::nullopt;
}

// Makes each order equal to the row, 0 upwards without gaps, so the sort in reload() reproduces
// the list as stored. Call it after storeSystems(), as it works on the show's list.
void UserInputSystemsPane::renumber() {
    const auto list = systems();
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->setOrder(static_cast<std::int64_t>(i));
    services_.store.save(true);
}

// Does nothing without a caches function, running caches or a user cache. The local shared pointer
// keeps the caches alive during the call.
void UserInputSystemsPane::addToCache(const std::shared_ptr<UserInputSystem>& system) {
    const auto caches = services_.inputCaches ? services_.inputCaches() : nullptr;
    if (InputCache* user = caches ? caches->cache(InputSystemType::user) : nullptr) user->addUserInputSystem(system);
}

void UserInputSystemsPane::removeFromCache(const std::shared_ptr<UserInputSystem>& system) {
    const auto caches = services_.inputCaches ? services_.inputCaches() : nullptr;
    if (InputCache* user = caches ? caches->cache(InputSystemType::user) : nullptr) user->removeUserInputSystem(system);
}

// The last step of a list change: the reorder takes its order from the show, so the list must be
// stored and renumbered beforehand. Without caches the refresh and the save still happen.
void UserInputSystemsPane::finishListChange() {
    if (const auto caches = services_.inputCaches ? services_.inputCaches() : nullptr)
        caches->reorderInputs(InputSystemType::user, services_.show());
    requestFullRefresh();
    services_.store.save(true);
}

void UserInputSystemsPane::requestFullRefresh() {
    if (services_.requestFullRefresh) services_.requestFullRefresh();
}

}  // namespace pelomar
