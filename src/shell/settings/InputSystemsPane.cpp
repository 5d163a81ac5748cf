/*
 * Runs the settings pane that lists the show's input systems and edits the variables of the
 * selected one. Rows are indexes: system rows point into rows_, which reload() rebuilds, and
 * variable rows point into the selected system's own list. Edits to a system restart it in the
 * engine, while changes to the variable list are renumbered, passed to the variables engine and
 * then stored. The engine, variables engine and alerts may be null, and the steps that need them
 * are then skipped. Selection, clicked row and scroll row are shared state that list changes have
 * to keep in step.
 */
#include "shell/settings/InputSystemsPane.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "engine/PacketReceivers.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/InputVariablesEngine.h"
#include "shell/ports/RowMove.h"
#include "shell/settings/SettingsEngine.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

using VariableList = std::vector<std::shared_ptr<InputSystemVariable>>;

// Only universes the engines count become 16-bit numbers; a damaged show may hold others.
std::optional<std::uint16_t> receiveUniverse(const InputSystemVariable& variable) {
    const auto* sacn = dynamic_cast<const InputSystemVariable_SACN*>(&variable);
    if (!sacn) return std::nullopt;
    const std::int64_t universe = sacn->universe();
    // Without this range check the cast would wrap: a stored 65537 would be taken for universe 1.
    if (universe < 1 || universe > 63999) return std::nullopt;
    return static_cast<std::uint16_t>(universe);
}

// Makes the stored order equal the position. reloadVariables() sorts by that order, so a list
// changed without renumbering would fall back to its earlier arrangement at the next reload. The
// variables are shared pointers, so numbering a copy of the list numbers the system's own
// variables.
void renumber(const VariableList& variables) {
    for (std::size_t i = 0; i < variables.size(); ++i) variables[i]->setOrder(static_cast<std::int64_t>(i));
}

bool contains(const std::vector<std::size_t>& rows, std::size_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

std::string joined(const std::vector<std::int64_t>& values, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

void InputSystemsPane::appeared() {
    systemInfo(std::string("[Display] ") + kTitle);
    reload();
}

// Sorts the systems by display name and writes the sorted list back to the show, so the show's
// order follows the table's. The sort is stable, which keeps systems of the same type in their
// earlier order. Entries that are not an InputSystem stay in the show but get no row, so a row is
// an index into rows_ and not into the show's list.
void InputSystemsPane::reload() {
    Settings& show = services_.show();
    auto list = show.inputSystems();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return displayName(a->type()) < displayName(b->type()); });
    show.setInputSystems(list);
    rows_.clear();
    for (const auto& system : list)
        if (auto input = std::dynamic_pointer_cast<InputSystem>(system)) rows_.push_back(std::move(input));
    // The selection is kept as a row number, so a list that has become shorter can leave it past
    // the end.
    if (selected_ && *selected_ >= rows_.size()) selected_.reset();
}

// Null for a row past the end; the row accessors and actions below rely on this instead of
// checking the range themselves.
std::shared_ptr<InputSystem> InputSystemsPane::systemAt(std::size_t row) const {
    return row < rows_.size() ? rows_[row] : nullptr;
}

bool InputSystemsPane::isEnabled(std::size_t row) const {
    const auto system = systemAt(row);
    return system && system->enabled();
}

// No value means the type is not a multicast one, or the row has no system; an empty title would
// be something else.
std::optional<std::string> InputSystemsPane::interfaceTitle(std::size_t row) const {
    const auto system = systemAt(row);
    if (!system || !isMulticastInputType(system->type())) return std::nullopt;
    return interfaceButtonTitle(services_.device, system->interfaceIdentifiers());
}

std::string InputSystemsPane::portText(std::size_t row) const {
    const auto system = systemAt(row);
    if (!system) return {};
    const auto ports = system->ports();
    // A first port of 0 is shown as an empty field, just like no ports. Ports 8000 and 8001 are
    // shown as "8000,8001".
    if (ports.empty() || ports.front() == 0) return {};
    return joined(ports, ",");
}

std::string InputSystemsPane::typeName(std::size_t row) const {
    const auto system = systemAt(row);
    return system ? std::string(displayName(system->type())) : std::string();
}

std::vector<InputOutputSetting> InputSystemsPane::additionalSettings() const {
    const auto system = selected_ ? systemAt(*selected_) : nullptr;
    return system ? system->additionalSettings() : std::vector<InputOutputSetting>{};
}

// Variable rows are indexes into the selected system's list, so the selected and clicked rows mean
// nothing once another system is chosen. Selecting the same row again keeps them.
void InputSystemsPane::setSelectedRow(std::optional<std::size_t> row) {
    if (row != selected_) {
        variableSelection_.clear();
        clickedVariable_.reset();
    }
    selected_ = row;
}

std::shared_ptr<InputSystem> InputSystemsPane::selectedSystem() const {
    return selected_ ? systemAt(*selected_) : nullptr;
}

// Routes a finished text field by the table it sits in. The edit goes to the selected system, and
// `row` is used only for the variables table. False means there was no system, no identifier or no
// variable to write to; true means the show was stored and marked as changed.
bool InputSystemsPane::commitText(std::string_view identifier, std::string_view text, InputPaneTable table,
                                  std::optional<std::size_t> row) {
    const auto system = selectedSystem();
    if (!system || identifier.empty()) return false;
    if (table == InputPaneTable::variables) return commitVariableText(system, identifier, text, row);
    if (identifier == "port" && table == InputPaneTable::systems) {
        std::vector<std::int64_t> ports = parsePortList(text);
        if (!ports.empty()) {
            // Only the formats the engine parses itself listen on several ports.
            if (!isUDPReceiverType(system->type())) ports.resize(1);
            // Reached only with at least one port, so a text that yields none leaves the old ports
            // standing. For a type that takes a single port, a list of 8000 and 8001 has been cut
            // to 8000 by now.
            system->setPorts(std::move(ports));
            system->logPorts();
        }
        restart(system);
    } else if (table == InputPaneTable::additionalSettings) {
        // The setting is handed over as text whatever its key; the system is restarted afterwards
        // so that it runs with the new value.
        system->applySetting(identifier, InputOutputSetting::Value{std::string(text)});
        restart(system);
    }
    services_.store.save(true);
    return true;
}

void InputSystemsPane::changeEnabled(std::size_t row, bool on) {
    const auto system = systemAt(row);
    if (!system) return;
    system->setEnabled(on);
    restart(system);
    services_.store.save(true);
}

std::unique_ptr<NetworkInterfaceChooser> InputSystemsPane::makeInterfaceChooser(std::size_t row) {
    userInfo("[Button] Interface");
    const auto system = systemAt(row);
    if (!system) return nullptr;
    auto chooser = std::make_unique<NetworkInterfaceChooser>(services_.device, services_.store);
    chooser->setDelegate(this);
    chooser->setInputSystem(system);
    selected_ = row;
    return chooser;
}

// The chooser reports here after changing a system's interfaces. The rows are rebuilt first, and
// the restart uses the system passed in, so it does not depend on the row or the selection.
void InputSystemsPane::inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) {
    reload();
    restart(system);
    services_.store.save(true);
}

void InputSystemsPane::restart(const std::shared_ptr<InputSystem>& system) {
    if (services_.engine) services_.engine->restartInputSystem(system);
}

// MARK: Variables

std::vector<std::string> InputSystemsPane::variableColumns() const {
    // With no system selected the cast works on a null pointer and gives null, so that case also
    // returns no columns.
    if (!std::dynamic_pointer_cast<InputSystem_SACN>(selectedSystem())) return {};
    return {InputSystemVariable_SACN::kTableColumns.begin(), InputSystemVariable_SACN::kTableColumns.end()};
}

bool InputSystemsPane::variablesEnabled() const {
    const auto system = selectedSystem();
    return system && system->type() == InputSystemType::sAcn;
}

// Brings the selected system's variables into their stored order and writes that order back, then
// has the engine reload them. This is more than a redraw: the show is also saved and marked as
// changed. Variables with equal order numbers keep their relative places.
void InputSystemsPane::reloadVariables() {
    const auto system = selectedSystem();
    if (!system) return;
    VariableList variables = system->variables();
    std::stable_sort(variables.begin(), variables.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    system->setVariables(variables);
    refreshEngine(system->type());
    services_.store.save(true);
    // Selected rows beyond the end of the list are dropped; the rest keep their numbers, even if
    // another variable now stands there.
    std::erase_if(variableSelection_, [&](std::size_t r) { return r >= variables.size(); });
}

std::size_t InputSystemsPane::variableCount() const {
    const auto system = selectedSystem();
    return system ? system->variables().size() : 0;
}

std::shared_ptr<InputSystemVariable> InputSystemsPane::variableAt(std::size_t row) const {
    const auto system = selectedSystem();
    if (!system) return nullptr;
    const VariableList variables = system->variables();
    return row < variables.size() ? variables[row] : nullptr;
}

std::optional<InputOutputSetting> InputSystemsPane::variableSetting(std::size_t row, std::string_view column) const {
    const auto variable = variableAt(row);
    if (!variable) return std::nullopt;
    return variable->setting(column);
}

// Keeps the selection ascending and without duplicates, so rows 3, 1, 3 become 1, 3. Callers take
// back() as the last row to insert after and front() as the first row removed, which holds only in
// this order.
void InputSystemsPane::setSelectedVariableRows(std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    variableSelection_ = std::move(rows);
}

// The rows a command acts on. A clicked row outside the selection stands alone: with rows 1 and 2
// selected, a click on 5 gives 5, while a click on 2 gives both 1 and 2. With no clicked row it is
// the selection, which may be empty.
std::vector<std::size_t> InputSystemsPane::targetVariableRows() const {
    if (!clickedVariable_ || contains(variableSelection_, *clickedVariable_)) return variableSelection_;
    return {*clickedVariable_};
}

// Hands out the row to scroll to once and forgets it, so a later refresh does not scroll the table
// again.
std::optional<std::size_t> InputSystemsPane::takeVariableScrollRow() {
    return std::exchange(variableScroll_, std::nullopt);
}

bool InputSystemsPane::commitVariableText(const std::shared_ptr<InputSystem>& system, std::string_view identifier,
                                          std::string_view text, std::optional<std::size_t> row) {
    // With no row selected there is no variable the field can be said to belong to.
    if (variableSelection_.empty()) return false;
    const VariableList variables = system->variables();
    // A given row wins over the selection; without one, the last selected row is meant. The list
    // may have become shorter since, hence the check that follows.
    const std::size_t at = row.value_or(variableSelection_.back());
    if (at >= variables.size()) return false;
    applyVariableSetting(*variables[at], identifier, InputOutputSetting::Value{std::string(text)});
    if (services_.variables) services_.variables->requestFullRefresh();
    services_.store.save(true);
    return true;
}

// An sACN variable also gets the registry of received universes, since its settings can affect
// which universe is received. Without a variables engine there is no registry, and the plain
// setter is used for it too.
void InputSystemsPane::applyVariableSetting(InputSystemVariable& variable, std::string_view key,
                                            const InputOutputSetting::Value& value) {
    auto* sacn = dynamic_cast<InputSystemVariable_SACN*>(&variable);
    if (sacn && services_.variables) {
        sacn->applySetting(key, value, services_.variables->receiveUniverses());
    } else {
        variable.applySetting(key, value);
    }
}

void InputSystemsPane::changeVariableCheck(std::size_t row, std::string_view identifier, bool on) {
    const auto system = selectedSystem();
    if (!system) return;
    const VariableList variables = system->variables();
    if (row < variables.size()) {
        // A box ticked inside the selection sets the whole selection to the same state, one ticked
        // outside it sets just its own row. With rows 0, 1 and 2 selected, ticking row 1 changes
        // three variables and ticking row 4 changes one.
        const std::vector<std::size_t> rows = contains(variableSelection_, row) ? variableSelection_ : std::vector{row};
        for (std::size_t r : rows)
            if (r < variables.size()) applyVariableSetting(*variables[r], identifier, InputOutputSetting::Value{on});
    }
    services_.store.save(true);
}

// Called after the system's list has been set, since the engine is told only the type to reload
// and gets no variables from here.
void InputSystemsPane::refreshEngine(InputSystemType type) {
    if (!services_.variables) return;
    services_.variables->reloadInputs(type);
    services_.variables->requestFullRefresh();
}

// Registers the variable's universe and then asks for its levels. A variable that is not sACN, or
// whose universe lies outside 1 to 63999, is passed over.
void InputSystemsPane::observeUniverse(const InputSystemVariable& variable) {
    if (!services_.variables) return;
    if (const auto universe = receiveUniverse(variable)) {
        DeskUniverseRegistry& registry = services_.variables->receiveUniverses();
        registry.addReceiveUniverse(*universe);
        registry.requestAllLevels(*universe);
    }
}

void InputSystemsPane::refuseAddition() {
    if (!services_.alerts) return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = kNoFreeVariableNumberTitle;
    alert.text = kAddVariableRefusedText;
    alert.buttons = {"OK"};
    services_.alerts->runModal(alert);
}

// Inserts a new variable after the last target row, or at the end when there is no target. Its
// number has to be free among the variables of the whole show and not just of this system, because
// references name a variable by its number. If no number is free, a warning is shown and neither
// the list nor the show is touched.
void InputSystemsPane::addVariable() {
    userInfo("[Button] Add Input System Variable");
    const auto system = selectedSystem();
    if (!system) return;
    const VariableList all = InputSystem::allVariables(showInputSystems(services_.show()));
    const std::vector<std::size_t> targets = targetVariableRows();
    VariableList variables = system->variables();
    // With rows 1 and 3 as targets in a list of six, the new variable goes to index 4. The limit
    // covers a target row beyond the end, since inserting past the end would be undefined.
    const std::size_t at = targets.empty() ? variables.size() : std::min(targets.back() + 1, variables.size());
    if (std::dynamic_pointer_cast<InputSystem_SACN>(system)) {
        const std::optional<std::int64_t> identifier = InputSystemVariable::freeIdentifier(all);
        if (!identifier) {
            refuseAddition();
            return;
        }
        auto variable = std::make_shared<InputSystemVariable_SACN>();
        variable->setIdentifier(*identifier);
        variables.insert(variables.begin() + static_cast<std::ptrdiff_t>(at), variable);
        system->setVariables(variables);
        // Follows the insertion, as the variables after the new one have each moved down by one.
        renumber(variables);
        variableSelection_ = {at};
        variableScroll_ = at;
        if (services_.variables) services_.variables->injectVariableInput(*variable, system->type());
        observeUniverse(*variable);
    }
    refreshEngine(system->type());
    services_.store.save(true);
}

// Asks first, then takes the variables out of the engine, out of the show's references and out of
// the list, in that order. Without an alert panel nothing can be asked, so nothing is removed.
void InputSystemsPane::removeVariables() {
    userInfo("[Button] Remove Input System Variable");
    const auto system = selectedSystem();
    const std::vector<std::size_t> targets = targetVariableRows();
    if (!system || targets.empty() || !services_.alerts) return;
    const bool several = variableSelection_.size() >= 2;
    Alert question;
    question.style = Alert::Style::warning;
    question.title = several ? "Remove variables?" : "Remove variable?";
    question.text = several ? "Are you sure you wish to remove these variables? This cannot be undone."
                            : "Are you sure you wish to remove this variable? This cannot be undone.";
    question.buttons = {"Remove", "Cancel"};
    // The answer is the index of the button: 0 is "Remove", and another value leaves the variables
    // as they are.
    if (services_.alerts->runModal(question) != 0) return;
    userInfo("[Action] Remove Input System Variables indexes " + std::to_string(targets.size()) + " indexes");

    // The alert ran a nested loop: the list is read again now.
    const VariableList variables = system->variables();
    // The variables are held by pointer from here on, so the steps below no longer depend on row
    // numbers, and the objects outlive their removal from the list.
    VariableList removed;
    for (std::size_t row : targets)
        if (row < variables.size()) removed.push_back(variables[row]);
    for (const auto& variable : removed)
        if (services_.variables) services_.variables->removeVariableInput(variable->identifier(), system->type());
    // References are found by the variable's number, type and universe, so they are cleared while
    // the variable still carries these values.
    for (const auto& variable : removed) clearReferences(*system, *variable);
    VariableList kept;
    for (const auto& variable : variables)
        if (std::find(removed.begin(), removed.end(), variable) == removed.end()) kept.push_back(variable);
    system->setVariables(kept);
    renumber(kept);

    // The row above the first removed one is selected: removing rows 2 and 3 of five selects row
    // 1. When row 0 was among them, the new first row is selected, or none if the list is now
    // empty.
    const std::size_t first = targets.front();
    if (first > 0) {
        variableSelection_ = {first - 1};
    } else if (!kept.empty()) {
        variableSelection_ = {0};
    } else {
        variableSelection_.clear();
    }
    // The clicked row is a position in the old list and could now name a different variable.
    clickedVariable_.reset();
    refreshEngine(system->type());
    services_.store.save(true);
}

// Detaches a variable that is about to go from whatever in the show refers to it: coordinate axes,
// user inputs, the received universes and the offset and time controllers of the conversions.
// References left behind would keep a number that addVariable() can later give to a new variable.
void InputSystemsPane::clearReferences(const InputSystem& system, const InputSystemVariable& variable) {
    Settings& show = services_.show();
    const std::int64_t number = variable.identifier();
    const std::string text = std::to_string(number);
    const auto type = static_cast<std::int64_t>(system.type());
    for (const auto& coordinate : showCoordinates(show)) {
        for (CoordinateAxis axis : {CoordinateAxis::x, CoordinateAxis::y, CoordinateAxis::z}) {
            // Axes store the number as text and the system's type beside it; both have to match,
            // so an axis fed by another type keeps its identifier.
            if (coordinate->axisSystem(axis) == type && coordinate->axisIdentifier(axis) == text)
                coordinate->setAxisIdentifier(axis, "0");
        }
    }
    for (const auto& user : showUserInputSystems(show)) user->inputVariableRemoved(number, system.type());
    if (services_.variables && system.type() == InputSystemType::sAcn) {
        // The counterpart of observeUniverse(), with the same range check, so a universe that was
        // never registered for being out of range is not withdrawn either.
        if (const auto universe = receiveUniverse(variable))
            services_.variables->receiveUniverses().removeReceiveUniverse(*universe);
    }
    // The controllers are compared by number alone, and each is tested separately because one
    // variable may serve several of them in the same conversion.
    for (const auto& conversion : show.conversions()) {
        // The setters of the offset controllers also clear the live monitor's target offset
        // of a desk-controlled conversion.
        if (conversion->inputXOffsetController() == number) conversion->setInputXOffsetController(0);
        if (conversion->inputYOffsetController() == number) conversion->setInputYOffsetController(0);
        if (conversion->inputZOffsetController() == number) conversion->setInputZOffsetController(0);
        if (conversion->timeController() == number) conversion->setTimeController(0);
    }
}

// Puts the variables' unique identifiers on the pasteboard as text separated by commas, not the
// variables themselves. paste() looks them up again, so it copies a variable as it is at the time
// of pasting.
void InputSystemsPane::copy(InputPaneTable table) {
    std::string text;
    if (table == InputPaneTable::variables) {
        userInfo("[Button] Copy Input System Variables");
        const auto system = selectedSystem();
        const std::vector<std::size_t> targets = targetVariableRows();
        // Leaving here keeps the earlier pasteboard contents, since they are cleared only further
        // down.
        if (!system || targets.empty()) return;
        const VariableList variables = system->variables();
        for (std::size_t row : targets) {
            if (row >= variables.size()) continue;
            if (!text.empty()) text += ",";
            text += variables[row]->uniqueIdentifier().toString();
        }
    }
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(std::move(text));
}

// Duplicates the variables named on the pasteboard, as far as they belong to the selected system;
// identifiers from another system find no source. The sources are gathered in table order,
// whatever the order on the pasteboard. The list is written back after each copy, and numbering,
// selection and saving follow once at the end.
void InputSystemsPane::paste(InputPaneTable table) {
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    if (identifiers.empty()) return;
    const auto system = selectedSystem();
    if (table != InputPaneTable::variables || !system) return;
    VariableList sources;
    for (const auto& variable : system->variables()) {
        if (std::find(identifiers.begin(), identifiers.end(), variable->uniqueIdentifier()) != identifiers.end())
            sources.push_back(variable);
    }
    if (sources.empty()) return;
    userInfo("[Button] Paste Input System Variables");
    const std::vector<std::size_t> targets = targetVariableRows();
    const std::size_t count = system->variables().size();
    // Fixed before the first copy goes in. With row 1 as the last target of four variables, the
    // start is 2, and two copies land at 2 and 3.
    const std::size_t start = targets.empty() ? count : std::min(targets.back() + 1, count);
    std::size_t made = 0;
    for (const auto& source : sources) {
        // Read again for every copy, so the copies made so far count as taken.
        const VariableList all = InputSystem::allVariables(showInputSystems(services_.show()));
        // Running out of numbers ends the loop but not the paste: the copies made so far stay and
        // are numbered, selected and saved below.
        if (!InputSystemVariable::freeIdentifier(all)) {
            refuseAddition();
            break;
        }
        const auto duplicate = source->copy(all);
        VariableList variables = system->variables();
        variables.insert(variables.begin() + static_cast<std::ptrdiff_t>(start + made), duplicate);
        system->setVariables(variables);
        ++made;
        if (services_.variables) services_.variables->injectVariableInput(*duplicate, system->type());
        if (system->type() == InputSystemType::sAcn) observeUniverse(*duplicate);
    }
    // No copy was made, so the selection and the stored show stay as they were.
    if (made == 0) return;
    renumber(system->variables());
    variableSelection_.clear();
    for (std::size_t k = 0; k < made; ++k) variableSelection_.push_back(start + k);
    variableScroll_ = start;
    refreshEngine(system->type());
    services_.store.save(true);
}

// Gives the dragged variables as identifier texts, the form dropVariables() matches against the
// list. Rows past the end are left out.
std::vector<std::string> InputSystemsPane::dragItems(const std::vector<std::size_t>& rows) const {
    const auto system = selectedSystem();
    if (!system) return {};
    const VariableList variables = system->variables();
    std::vector<std::string> items;
    for (std::size_t row : rows)
        if (row < variables.size()) items.push_back(variables[row]->uniqueIdentifier().toString());
    return items;
}

// Moves the dragged variables together to the drop row, which is counted in the list before the
// move. Dragging rows 0 and 2 of four to row 3 takes two rows from above it, so they land at index
// 1 and the old rows now read 1, 0, 2, 3.
bool InputSystemsPane::dropVariables(const std::vector<std::string>& items, std::size_t row) {
    const auto system = selectedSystem();
    if (!system) return false;
    const auto move = planRowMove(system->variables(), items, row);
    userInfo("[Action] Move Input System Variables from indexes " + indexListText(move.from) + " -> index " +
             std::to_string(move.to));
    const VariableList rows = move.result();
    system->setVariables(rows);
    renumber(rows);
    variableSelection_.clear();
    // The moved rows stand next to each other from move.to on, so the same variables stay
    // selected: rows 1 and 2 in that example.
    for (std::size_t k = 0; k < move.moved.size(); ++k) variableSelection_.push_back(move.to + k);
    refreshEngine(system->type());
    services_.store.save(true);
    return true;
}

}  // namespace pelomar
