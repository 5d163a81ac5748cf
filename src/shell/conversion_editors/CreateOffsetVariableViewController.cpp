/*
 * Creates sACN input variables that drive the axis offsets of the selected conversions, and can
 * assign them too. planOffsetVariables does the calculation without touching the show: it checks
 * the entries, lays out addresses and picks free numbers. The controller gathers its input in
 * plan(), asks for confirmation in create(), plans again and writes the result in make(). The plan
 * refers to conversions by their index in selectedConversions_, so the selection must not change
 * between that last planning and make().
 */
#include "shell/conversion_editors/CreateOffsetVariableViewController.h"

#include <unordered_set>
#include <utility>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/AddressRenumber.h"
#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/InputVariablesEngine.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

namespace {

// The tool hands out the numbers below 1000, the one nextFreeIdentifier gives when all are taken.
constexpr std::int64_t kLastIdentifier = 999;

// The order returned is the order of the variables' slots within a group: X, then Y, then Z,
// leaving out those not named.
std::vector<OffsetAxis> offsetAxesOf(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX: return {OffsetAxis::x};
        case Dimensions::oneY: return {OffsetAxis::y};
        case Dimensions::oneZ: return {OffsetAxis::z};
        case Dimensions::twoXY: return {OffsetAxis::x, OffsetAxis::y};
        case Dimensions::twoXZ: return {OffsetAxis::x, OffsetAxis::z};
        case Dimensions::twoYZ: return {OffsetAxis::y, OffsetAxis::z};
        case Dimensions::threeXYZ: return {OffsetAxis::x, OffsetAxis::y, OffsetAxis::z};
    }
    return {};
}

// The leading space joins the suffix to the label base, so "12 -" becomes "12 - X Offset".
const char* suffix(OffsetAxis axis) {
    switch (axis) {
        case OffsetAxis::x: return " X Offset";
        case OffsetAxis::y: return " Y Offset";
        case OffsetAxis::z: return " Z Offset";
    }
    return "";
}

// Stores the variable's number, not a pointer, so the link depends on numbers being unique across
// the show.
void assignController(Conversion& conversion, OffsetAxis axis, std::int64_t identifier) {
    switch (axis) {
        case OffsetAxis::x: conversion.setInputXOffsetController(identifier); break;
        case OffsetAxis::y: conversion.setInputYOffsetController(identifier); break;
        case OffsetAxis::z: conversion.setInputZOffsetController(identifier); break;
    }
}

// Turns a refusal by the address walk into the mark of the entry that caused it, so the user sees
// which field to correct.
OffsetVariableMark markOf(RenumberRefusal refusal) {
    switch (refusal) {
        case RenumberRefusal::start: return OffsetVariableMark::startAddress;
        case RenumberRefusal::offset: return OffsetVariableMark::offset;
        case RenumberRefusal::grouping: return OffsetVariableMark::grouping;
    }
    return OffsetVariableMark::offset;
}

// The first sACN input system of the show, which takes the new variables.
std::shared_ptr<InputSystem> targetSystem(const Settings& show) {
    for (const std::shared_ptr<InputSystem>& system : showInputSystems(show))
        if (system->type() == InputSystemType::sAcn) return system;
    return nullptr;
}

}  // namespace

// Stops at the first entry that fails and reports its mark, so one field is marked per attempt.
// The variables are filled in at the very end, which leaves them empty in every refused plan.
OffsetVariablePlan planOffsetVariables(const OffsetVariableEntries& entries, std::span<const std::string> labelBases,
                                       std::span<const std::int64_t> taken) {
    OffsetVariablePlan plan;
    // Returns a copy of `plan` with the mark set, so each check can refuse in a single return.
    const auto refuse = [&plan](OffsetVariableMark mark) {
        plan.refused = mark;
        return plan;
    };
    const std::size_t count = labelBases.size();
    // With nothing selected there is no field to blame, so the summary line takes the mark.
    if (count < 1) return refuse(OffsetVariableMark::infoLabel);
    const std::optional<DMXAddress> start = parseDMXAddress(entries.text(OffsetVariableField::startAddress));
    if (!start) return refuse(OffsetVariableMark::startAddress);
    const std::optional<std::int64_t> grouping = readInteger(entries.text(OffsetVariableField::grouping));
    // Zero and negative values are stopped before the division test. Later steps rely on whole
    // groups: count / group and the assigning loop in make() have no room for a short last group.
    if (!grouping || *grouping < 1 || !renumberGroupingDivides(*grouping, count))
        return refuse(OffsetVariableMark::grouping);
    const std::optional<std::int64_t> offset = readInteger(entries.text(OffsetVariableField::offset));
    // An offset of a universe or more must be a whole number of universes. With 512 slots, 512 and
    // 1024 pass and 600 is refused.
    if (!offset || (*offset >= kSlotsPerUniverse && *offset % kSlotsPerUniverse != 0))
        return refuse(OffsetVariableMark::offset);
    // Non-finite texts read as no number.
    const std::optional<double> minimum = readDouble(entries.text(OffsetVariableField::minOutput));
    if (!minimum) return refuse(OffsetVariableMark::minOutput);
    const std::optional<double> maximum = readDouble(entries.text(OffsetVariableField::maxOutput));
    if (!maximum) return refuse(OffsetVariableMark::maxOutput);

    const std::vector<OffsetAxis> axes = offsetAxesOf(entries.dimensions);
    // A 16-bit variable takes two slots, so three axes in 16 bit have a footprint of 6.
    const std::int64_t step = entries.bit16 ? 2 : 1;
    const auto footprint = static_cast<std::int64_t>(axes.size()) * step;
    const auto group = static_cast<std::size_t>(*grouping);
    // A smaller offset would start the next group inside the one before: with footprint 6 and
    // offset 4, a group at slot 1 fills 1 to 6 and the next starts at 5. A single group has no
    // neighbour, so the test is skipped for it.
    if (group < count && *offset < footprint) return refuse(OffsetVariableMark::offset);
    // Each conversion needs the group's footprint left in its universe; a group shares one start.
    const std::vector<RenumberItem> items(count, RenumberItem{footprint, std::nullopt});
    const RenumberPlan walk = planRenumber(*start, *offset, *grouping, items);
    if (walk.refusal) return refuse(markOf(*walk.refusal));

    // One variable per axis and group: 6 conversions in groups of 2 with three axes need 3 * 3 =
    // 9.
    const std::size_t needed = count / group * axes.size();
    const std::unordered_set<std::int64_t> used(taken.begin(), taken.end());
    std::vector<std::int64_t> identifiers;
    // Collects free numbers in rising order, so gaps are filled first. With 1, 2 and 4 taken, the
    // new variables get 3, 5, 6 and so on.
    for (std::int64_t candidate = 1; candidate <= kLastIdentifier; ++candidate)
        if (!used.contains(candidate)) identifiers.push_back(candidate);
    // This is not a refusal of an entry: no mark is set, and the two counts are passed on for the
    // caller's alert.
    if (identifiers.size() < needed) {
        plan.identifiersExhausted = true;
        plan.identifiersNeeded = needed;
        plan.identifiersFree = identifiers.size();
        return plan;
    }

    std::size_t next = 0;
    // Steps from group to group, taking the address and label from the group's first conversion. A
    // group at 1/11 with X and Y in 16 bit gets X at 1/11 and Y at 1/13.
    for (std::size_t first = 0; first < count; first += group) {
        const DMXAddress at = walk.placements[first].address;
        for (std::size_t k = 0; k < axes.size(); ++k) {
            plan.variables.push_back({identifiers[next++], labelBases[first] + suffix(axes[k]),
                                      {at.universe, at.address + static_cast<std::int64_t>(k) * step}, axes[k], first});
        }
    }
    plan.grouping = group;
    plan.minValue = *minimum;
    plan.maxValue = *maximum;
    return plan;
}

// The view is held by reference, so it must outlive the controller.
CreateOffsetVariableViewController::CreateOffsetVariableViewController(CreateOffsetVariableView& view,
                                                                       Services services)
    : view_(view), services_(std::move(services)) {}

void CreateOffsetVariableViewController::viewDidLoad() {
    const std::pair<OffsetVariableField, const char*> defaults[] = {{OffsetVariableField::startAddress, "1/1"},
                                                                    {OffsetVariableField::offset, "1"},
                                                                    {OffsetVariableField::grouping, "1"},
                                                                    {OffsetVariableField::minOutput, "0"},
                                                                    {OffsetVariableField::maxOutput, "1000"}};
    // Each default goes both to entries_ and to the view. Planning reads entries_ alone, so a
    // default that was merely shown would count as an empty entry.
    for (const auto& [field, text] : defaults) {
        entries_.texts[static_cast<std::size_t>(field)] = text;
        view_.showFieldText(field, text);
    }
    refreshInfo();
    std::vector<std::string> titles;
    for (const DimensionsRow& row : dimensionsTable()) titles.emplace_back(row.title);
    entries_.dimensions = Dimensions::oneX;
    view_.showDimensions(titles, entries_.dimensions);
    view_.enableBit16();
}

void CreateOffsetVariableViewController::conversionSelectionChanged(
    const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The list is copied into the task because the caller's reference may be gone when it runs.
    // The weak pointer lets the task do nothing if the controller has been destroyed; it also
    // means the controller must be owned by a shared_ptr, or every change is dropped.
    services_.main.async([weak = weak_from_this(), conversions] {
        auto self = weak.lock();
        if (!self) return;
        self->selectedConversions_ = conversions;
        self->refreshInfo();
    });
}

// Updates the count and the mark together: the summary line is marked exactly while nothing is
// selected.
void CreateOffsetVariableViewController::refreshInfo() {
    view_.showInfo("Create Offset Variables for " + std::to_string(selectedConversions_.size()) +
                            " selected Conversions");
    view_.showRefused(OffsetVariableMark::infoLabel, selectedConversions_.empty());
}

void CreateOffsetVariableViewController::textChanged(OffsetVariableField field, const std::string& text) {
    // Stores the raw text and clears the field's mark without checking it. Validation waits for
    // the next planning, so half-typed values are not marked.
    entries_.texts[static_cast<std::size_t>(field)] = text;
    // The marks follow the fields' order, after the summary line.
    view_.showRefused(static_cast<OffsetVariableMark>(static_cast<int>(field) + 1), false);
}

void CreateOffsetVariableViewController::createOffsetVariables() {
    userInfo("[Button] Create Offset Variables");
    create(false);
}

void CreateOffsetVariableViewController::createAndAssignOffsetVariables() {
    userInfo("[Button] Create and Assign Offset Variables");
    create(true);
}

// Gathers the selection, label bases and taken numbers from the show as it is now, then plans. An
// empty result means nothing may be created, and a marked field or an alert may have told the user
// why.
std::optional<OffsetVariablePlan> CreateOffsetVariableViewController::plan() {
    const Settings& show = services_.show();
    // A conversion removed since it was announced is no longer anyone's to give variables.
    const std::shared_ptr<const Settings::ConversionList> list = show.conversionsSnapshot();
    // The pointers serve for comparison alone and are never dereferenced. `list` keeps the
    // snapshot alive while they are in use.
    const std::unordered_set<const Conversion*> held = [&list] {
        std::unordered_set<const Conversion*> pointers;
        for (const std::shared_ptr<Conversion>& c : *list) pointers.insert(c.get());
        return pointers;
    }();
    // Removed conversions leave the selection before the plan is made, so the plan's indexes match
    // the shortened list. The summary is refreshed just when something was dropped.
    if (std::erase_if(selectedConversions_, [&held](const auto& c) { return !held.contains(c.get()); }) > 0)
        refreshInfo();
    std::vector<std::string> bases;
    // The bases keep the order and length of selectedConversions_, which is what lets
    // firstConversion index both.
    for (const std::shared_ptr<Conversion>& c : selectedConversions_) {
        const std::shared_ptr<Channel> channel = c->channel();
        // A conversion on channel 12 gives "12 -"; one without a channel gives its own label.
        bases.push_back(channel ? std::to_string(channel->number()) + " -" : c->label());
    }
    std::vector<std::int64_t> taken;
    // Takes the numbers from all input systems, not just the one receiving the variables, since
    // controllers refer to a variable by number alone.
    for (const auto& variable : InputSystem::allVariables(showInputSystems(show))) taken.push_back(variable->identifier());

    OffsetVariablePlan planned = planOffsetVariables(entries_, bases, taken);
    if (planned.refused) {
        view_.showRefused(*planned.refused, true);
        return std::nullopt;
    }
    // make() uses the target without testing it for null, so a show with no sACN input system has
    // to stop here.
    if (!targetSystem(show)) return std::nullopt;
    if (planned.identifiersExhausted) {
        services_.alerts.runModal(Alert{
            Alert::Style::warning, kNoFreeVariableNumberTitle,
            "These variables need " + std::to_string(planned.identifiersNeeded) + " input variable numbers, but only " +
                std::to_string(planned.identifiersFree) +
                " of 1 to 999 are free. Remove variables before creating more.",
            {"OK"}});
        return std::nullopt;
    }
    return planned;
}

void CreateOffsetVariableViewController::create(bool assign) {
    // This first planning serves as a check, so the user is not asked to confirm something that
    // cannot be done. Its result is thrown away.
    if (!plan()) return;
    const Alert question =
        assign ? Alert{Alert::Style::warning, "Create and assign offset variables?",
                       "Are you sure you wish to create and assign offset variables for the selected Conversions? "
                       "This will replace any existing assignments. This cannot be undone.",
                       {"Continue", "Cancel"}}
               : Alert{Alert::Style::warning, "Create offset variables?",
                       "Are you sure you wish to create offset variables for the selected Conversions? This cannot "
                       "be undone.",
                       {"Continue", "Cancel"}};
    // Continue is the first button, so any result but 0 leaves the show unchanged.
    if (services_.alerts.runModal(question) != 0) return;
    // The alert's loop may have changed the show or the selection: planned again, as it is now.
    const std::optional<OffsetVariablePlan> planned = plan();
    if (planned) make(*planned, assign);
}

// Must directly follow a successful plan(): it relies on a target system being there and on the
// plan's indexes fitting selectedConversions_.
void CreateOffsetVariableViewController::make(const OffsetVariablePlan& plan, bool assign) {
    const std::shared_ptr<InputSystem> target = targetSystem(services_.show());
    const InputSystemType type = target->type();
    InputVariablesEngine* engine = services_.variables;
    // Networking's start reads the show's variables into its cache and observes their
    // universes itself.
    const bool running = engine && engine->networkRunning();
    // The type has already matched, but the object must also be of the sACN class for variables to
    // be added. The steps after the loop run either way.
    if (std::dynamic_pointer_cast<InputSystem_SACN>(target)) {
        for (const PlannedOffsetVariable& planned : plan.variables) {
            auto variable = std::make_shared<InputSystemVariable_SACN>();
            variable->setIdentifier(planned.identifier);
            variable->setLabel(planned.label);
            variable->setUniverse(planned.address.universe);
            variable->setAddress(planned.address.address);
            // Comes from entries_, not from the plan, while the addresses were spaced for the
            // width at planning time. The entry must therefore not change in between.
            variable->setBit16(entries_.bit16);
            variable->setMinValue(plan.minValue);
            variable->setMaxValue(plan.maxValue);
            // All values are set before the variable joins the system and goes to the engine, so
            // neither receives a half-filled one.
            target->appendVariable(variable);
            if (running) {
                engine->injectVariableInput(*variable, type);
                // The planned universes lie in 1...63999. An engine that cannot open one logs
                // it; the variable stays, and the settings window can move it.
                const auto universe = static_cast<std::uint16_t>(planned.address.universe);
                // Runs per variable, so it repeats for variables that share a universe. The levels
                // are requested after the universe has been added.
                engine->receiveUniverses().addReceiveUniverse(universe);
                engine->receiveUniverses().requestAllLevels(universe);
            }
            if (!assign) continue;
            // All conversions of a group share the variable: with grouping 3 and firstConversion
            // 3, indexes 3, 4 and 5 get the same number.
            for (std::size_t i = planned.firstConversion; i < planned.firstConversion + plan.grouping; ++i)
                assignController(*selectedConversions_[i], planned.axis, planned.identifier);
        }
    }
    const std::vector<std::shared_ptr<InputSystemVariable>> variables = target->variables();
    // Renumbers old and new variables alike, so the order equals the position in the list, from 0
    // without gaps.
    for (std::size_t i = 0; i < variables.size(); ++i) variables[i]->setOrder(static_cast<std::int64_t>(i));

    // Saving waits until variables, assignments and order are all in place, so the stored show
    // holds them together.
    services_.store.save(true);
    if (running) engine->reloadInputs(type);
    // The refresh is requested even when networking is stopped, unlike the reload above it; all it
    // needs is an engine.
    if (engine) engine->requestFullRefresh();
    if (services_.reloadSettingsVariables) services_.reloadSettingsVariables();
    // Reached after creation alone, so a refused or cancelled attempt leaves the pane open with
    // its entries.
    closePopup();
}

void CreateOffsetVariableViewController::closePopup() {
    // The callback is optional, and calling an empty std::function would throw.
    if (services_.closeToolsPane) services_.closeToolsPane();
}

}  // namespace pelomar
