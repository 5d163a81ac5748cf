/*
 * Turns an edit in a cell of the main window's outlines into changes on the conversions and groups
 * it applies to. The cell's kind picks the path: check box, pop-up or text. Each path first
 * resolves the edited row and the selection into targets, once as the rows themselves and once
 * with their shadows added. Enabling, 16-bit and coordinate changes release a conversion's output
 * before touching it and push it again afterwards, while address, output system and desk control
 * changes go through reassign. Redrawing follows the model change so that cells show what was
 * stored, and some refused or cancelled edits return before the show is saved.
 */
#include "shell/main_window/OutlineCellEdits.h"

#include <algorithm>
#include <set>

#include "app/Alert.h"
#include "app/General/LogLines.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/ConversionKinds.h"
#include "model/ConversionMonitor.h"
#include "model/ChannelAssignment.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/LogText.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineCells.h"
#include "shell/main_window/OutlineCommandTargets.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ChannelAssignmentAlerts.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

using enum OutlineColumn;

// The order in which reload visits the outlines; Active is the one it can redraw whole instead of
// cell by cell.
constexpr Outline kEditedOutlines[] = {Outline::edit, Outline::show, Outline::active};

std::string name(OutlineColumn column) { return std::string(columnIdentifier(column)); }

std::vector<std::string> names(std::initializer_list<OutlineColumn> columns) {
    std::vector<std::string> list;
    for (OutlineColumn column : columns) list.push_back(name(column));
    return list;
}

// No output slot: universe 0, or the addresses from 9999 on that mark none.
bool unaddressed(const Conversion& conversion) {
    // Clearing an output address stores universe 0 with address 9999, which meets both halves of
    // this test; either half alone is enough.
    return conversion.outputUniverse() == 0 || conversion.outputAddress() >= 9999;
}

// The kinds that may take a logic action of any type; changeLogic limits the others to control
// actions.
bool isIntensityType(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

// Reduces model universes to what the engine's 16-bit list can hold, sorted and without
// duplicates. For example {3, 1, 3, 0, 70000} becomes {1, 3}: 0 and 70000 are dropped before the
// cast, which would otherwise wrap 70000 to 4464.
std::vector<std::uint16_t> engineUniverses(const std::vector<std::int64_t>& universes) {
    std::set<std::uint16_t> distinct;
    for (std::int64_t universe : universes)
        if (universe > 0 && universe <= 65535) distinct.insert(static_cast<std::uint16_t>(universe));
    return {distinct.begin(), distinct.end()};
}

}  // namespace

// Reads the value a pop-up cell hands back, either a bare index or a map with "index", "object"
// and "channel". A value that does not convert to an integer gives index -1, which the range
// checks of the index-driven columns reject; a missing map entry leaves its string empty.
PopupChoice popupChoice(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        bool number = false;
        const int index = value.toInt(&number);
        return {number ? index : -1, {}, {}};
    }
    const QVariantMap map = value.toMap();
    bool number = false;
    const int index = map.value("index").toInt(&number);
    return {number ? index : -1, map.value("object").toString().toStdString(),
            map.value("channel").toString().toStdString()};
}

OutlineCellEdits::OutlineCellEdits(Services services) : services_(std::move(services)) {}

// Resolves one edit to the objects it changes. Identifiers are turned into row numbers of the
// outline as it is currently expanded, and itemsForAction picks the items from the edited row and
// the selected rows. Selected identifiers that have no visible row are dropped, and if the edited
// row itself has none the result is empty, so the callers' loops change nothing.
OutlineCellEdits::Targets OutlineCellEdits::targets(Outline outline, const OutlineNode& row,
                                                    const std::vector<Uuid>& selected) {
    Targets found;
    const VisibleRows rows(services_.views.tree(), services_.views.expandedGroups(outline));
    const std::optional<std::size_t> own = rows.rowOf(row.identifier());
    if (!own) return found;
    OutlinePointing pointing{own, {}};
    for (const Uuid& identifier : selected)
        if (const std::optional<std::size_t> at = rows.rowOf(identifier)) pointing.selectedRows.push_back(*at);
    // Group rows hold only a label, so only a label edit ever reaches the groups.
    for (const OutlineNode* item : itemsForAction(rows, pointing)) {
        if (item->conversion) found.affected.push_back(item->conversion);
        if (item->group) found.groups.push_back(item->group);
    }
    // Keeps two lists: affected holds the rows' own conversions and is what gets redrawn, while
    // extended also holds the shadow found for each. With two conversions of which one has a
    // shadow, affected has 2 entries and extended 3. Edits that must keep a shadow in step with
    // its primary loop over extended.
    found.extended = found.affected;
    Settings& show = services_.show();
    for (const std::shared_ptr<Conversion>& conversion : found.affected)
        if (std::shared_ptr<Conversion> shadow = show.conversion(*conversion)) found.extended.push_back(shadow);
    return found;
}

// Redraws the given cells in the three outlines. Pass activeWhole when the edit can change which
// rows the Active outline holds, because redrawing cells would neither add nor remove a row there.
void OutlineCellEdits::reload(const ConversionList& rows, const std::vector<std::string>& columns, bool activeWhole) {
    for (Outline outline : kEditedOutlines) {
        if (outline == Outline::active && activeWhole)
            services_.reloadOutline(outline);
        else
            services_.reloadCells(outline, rows, columns);
    }
}

// Without an engine nothing is sent. Universes outside 1 to 65535 are filtered out first, so the
// list that goes out can be empty even when the caller passed some.
void OutlineCellEdits::requestLevels(const std::vector<std::int64_t>& universes) {
    ConversionOutputEngine* engine = services_.engine();
    // Asked also with no universe: the engine in use hears every request.
    const std::vector<std::uint16_t> list = engineUniverses(universes);
    if (engine) engine->requestAllLevels(list);
}

// Entry point for a finished edit. The cell's kind is worked out again from the row and column
// rather than taken from the caller, and a kind that cannot be edited returns false with nothing
// changed. True means the edit was handled, not that a value was accepted: rejected text and
// cancelled alerts return true as well.
bool OutlineCellEdits::commit(Outline outline, const OutlineNode& row, OutlineColumn column, const QVariant& value,
                              const std::vector<Uuid>& selected) {
    const OutlineCell cell = outlineCell(outline, column, row.group.get(), row.conversion.get(), {});
    switch (cell.kind) {
        case CellKind::check:
            // Compares with Qt::Checked, which is 2, so a partially checked value of 1 counts as
            // off.
            changeCheck(row, column, value.toInt() == Qt::Checked, selected);
            return true;
        case CellKind::popup: changePopup(row, column, popupChoice(value), selected); return true;
        case CellKind::text: commitText(outline, row, column, value.toString().toStdString(), selected); return true;
        default: return false;
    }
}

// Applies a check box to its targets and then saves, whichever column it was. Desk control and
// enabling also refresh the summary and redraw the Active outline whole; the fade and sneak flags
// only need their own cells.
void OutlineCellEdits::changeCheck(const OutlineNode& row, OutlineColumn column, bool on,
                                   const std::vector<Uuid>& selected) {
    const Targets found = targets(Outline::edit, row, selected);
    const ConversionOutput outputs(services_.engine());
    switch (column) {
        case enabled: changeEnabled(found, on); break;
        case deskControl:
            // Goes through the output helper instead of a plain setter, and covers the shadows so
            // that they switch together with their primaries.
            for (const std::shared_ptr<Conversion>& target : found.extended) outputs.reassign(target, on);
            reload(found.affected, names({typeState, deskControl}), true);
            services_.updateSummary(0, true);
            break;
        case native:
        case sneakOnEnable:
        case sneakOnDisable:
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                if (column == native) {
                    target->setNativeFadeEligible(on);
                } else if (column == sneakOnEnable) {
                    logConversionChange(target->logContext(), "SneakEnable", on);
                    target->setSneakOnEnable(on);
                } else {
                    logConversionChange(target->logContext(), "SneakDisable", on);
                    target->setSneakOnDisable(on);
                }
            }
            reload(found.affected, {name(column)});
            break;
        case bit16: changeBit16(found, on); break;
        default: break;
    }
    services_.saveShow();
}

// Enables or disables the targets after dealing with sACN conversions that have no output slot. If
// some are found the user chooses: with three targets of which one is an unaddressed sACN
// conversion, Continue goes on with the other two and Cancel with none.
void OutlineCellEdits::changeEnabled(const Targets& found, bool on) {
    ConversionList targets = found.extended;
    const bool blocked = std::any_of(targets.begin(), targets.end(), [](const auto& c) {
        return c->outputSystemType() == OutputSystemType::sAcn && unaddressed(*c);
    });
    if (blocked) {
        const Alert alert{Alert::Style::warning, "Unaddressed channels",
                          "One or more selected conversions have unaddressed channels and cannot be enabled.\n\n"
                          "Select continue to enable only conversions with valid addresses.",
                          {"Continue", "Cancel"}};
        // runModal gives the position of the pressed button in the alert's list, so 0 is Continue.
        // Cancel empties the list instead of returning, so the code below still redraws the cells
        // and the clicked check box goes back to the stored state.
        if (services_.alerts.runModal(alert) == 0)
            std::erase_if(targets, [](const auto& c) {
                return c->outputSystemType() == OutputSystemType::sAcn && unaddressed(*c);
            });
        else
            targets.clear();
    }
    const ConversionOutput outputs(services_.engine());
    std::vector<std::int64_t> controlUniverses;
    for (const std::shared_ptr<Conversion>& target : targets) {
        // The release has to come before setEnabled and the push after it, so that the first works
        // on the old state and the second on the new one. A shadow whose flag is left alone still
        // goes through both.
        outputs.releaseOutput(target);
        // Only the tilt half of a pan/tilt pair follows its primary on; other shadows stay off.
        if (!(on && target->shadow() && target->conversionType() != ConversionType::sourceTargetPanTilt))
            target->setEnabled(on);
        outputs.pushOutput(target);
        controlUniverses.push_back(target->controlUniverse());
    }
    requestLevels(controlUniverses);
    reload(found.affected, names({typeState, enabled}), true);
    services_.updateSummary(0, true);
}

// Switches 16-bit output on the rows' own conversions, not their shadows. Those at address 512 or
// above are passed over, which includes the unaddressed ones at 9999; address 511 is the last
// accepted, using 511 and 512.
void OutlineCellEdits::changeBit16(const Targets& found, bool on) {
    const ConversionOutput outputs(services_.engine());
    for (const std::shared_ptr<Conversion>& conversion : found.affected) {
        // The fine byte takes the next slot: at 512 it would fall outside the universe.
        if (conversion->outputAddress() >= 512) {
            if (found.affected.size() == 1) break;
            continue;
        }
        outputs.releaseOutput(conversion);
        conversion->setBit16(on);
        outputs.pushOutput(conversion);
    }
    // Redraws the skipped conversions too, so their check boxes return to the stored value.
    reload(found.affected, {name(bit16)});
}

// Applies a pop-up choice. Breaking out of the switch leads to the save at the end, while
// returning skips it: a refused channel assignment must not save, and changeOutputSystem decides
// about saving itself.
void OutlineCellEdits::changePopup(const OutlineNode& row, OutlineColumn column, const PopupChoice& choice,
                                   const std::vector<Uuid>& selected) {
    const Targets found = targets(Outline::edit, row, selected);
    const int i = choice.index;
    switch (column) {
        case chanParam:
            // A non-empty channel identifier marks an item that names a channel and parameter.
            // Otherwise only index 2 acts, and it clears the assignment.
            if (!choice.channel.empty()) {
                if (!changeParameter(found, choice)) return;
            } else if (i == 2) {
                for (const std::shared_ptr<Conversion>& conversion : found.affected) {
                    conversion->setChannel(nullptr);
                    conversion->setParameter(nullptr);
                }
                reload(found.affected, names({chanParam, outputSystem, outputAddress, bit16, output}));
                if (services_.refreshConsolePatch) services_.refreshConsolePatch();
            }
            break;
        case coordinate: changeCoordinate(found, choice); break;
        case controlRange:
            // The pop-up counts from 0 and the model from 1, so the accepted indexes 0 to 23 are
            // stored as control ranges 1 to 24. An index of -1 stops here.
            if (i < 0 || i > 23) break;
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                logConversionChange(target->logContext(), "ControlRange", std::int64_t{i + 1});
                target->setControlRange(i + 1);
                // Asks for the levels of the target's control universe again after its range has
                // changed.
                requestLevels({target->controlUniverse()});
            }
            reload(found.affected, {name(controlRange)});
            break;
        case logic: changeLogic(found, choice); break;
        case dimensions: {
            const std::optional<Dimensions> value = dimensionsFromRaw(i);
            if (!value) break;
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                logConversionChange(target->logContext(), "Dimensions", logValueText(*value));
                target->setDimensions(*value);
                // The monitor holds its own copy of the dimensions, so it has to be set together
                // with the conversion or the two would disagree.
                target->monitor().setDimensions(*value);
            }
            reload(found.affected, {name(dimensions)});
            services_.requestFullRefresh();
            break;
        }
        case outputSystem: changeOutputSystem(found, i); return;
        default: break;
    }
    services_.saveShow();
}

// Assigns the chosen channel and parameter to the rows' conversions. The identifiers are looked up
// in the console's current patch, because the item may name something that has gone since the
// pop-up was filled. False means that the assignment was not made, and the caller then does not
// save.
bool OutlineCellEdits::changeParameter(const Targets& found, const PopupChoice& choice) {
    if (!services_.assignChannelParameter) return false;
    // The channel and parameter the item named, as the patch holds them now.
    const std::optional<Uuid> channelIdentifier = Uuid::fromString(choice.channel);
    const std::optional<Uuid> parameterIdentifier = Uuid::fromString(choice.object);
    const std::shared_ptr<Console> console = services_.show().console();
    if (!channelIdentifier || !parameterIdentifier || !console) return false;
    std::shared_ptr<Channel> channel;
    for (const std::shared_ptr<Channel>& each : console->channels())
        if (each->identifier() == *channelIdentifier) channel = each;
    // The parameter is searched for only within this channel's fixture, so a channel without a
    // fixture ends the edit.
    const std::shared_ptr<Fixture> fixture = channel ? channel->fixture() : nullptr;
    if (!fixture) return false;
    std::shared_ptr<Parameter> parameter;
    for (const std::shared_ptr<Parameter>& each : fixture->parameters())
        if (each->identifier() == *parameterIdentifier) parameter = each;
    if (!parameter) return false;

    const ConversionList& conversions = found.affected;
    // The output system the assignment would bring: the parameter's own type if it has one,
    // otherwise the channel's. The alert that follows depends on this incoming type, not on what
    // the conversions use now.
    const OutputSystemType brought = parameter->outputSystemType().value_or(channel->outputSystemType());
    const bool anyEnabled =
        std::any_of(conversions.begin(), conversions.end(), [](const auto& c) { return c->enabled(); });
    if (anyEnabled && brought == OutputSystemType::sAcn && leavesUnaddressed(*channel, *parameter)) {
        if (services_.alerts.runModal(unaddressedChannelAlert(false)) != 0) return false;
        const ConversionOutput outputs(services_.engine());
        // Continue disables all of the affected conversions before the new assignment is made, so
        // that none is enabled when it receives an sACN output without an address.
        for (const std::shared_ptr<Conversion>& conversion : conversions) {
            outputs.releaseOutput(conversion);
            conversion->setEnabled(false);
            outputs.pushOutput(conversion);
        }
        services_.reloadOutline(Outline::active);
    }
    if (std::any_of(conversions.begin(), conversions.end(),
                    [](const auto& c) { return !c->channel() && !c->parameter(); })) {
        if (services_.alerts.runModal(changeAssignmentAlert(conversions.size() == 1)) != 0) return false;
    }
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        services_.assignChannelParameter(conversion, channel, parameter);
    // The list is long because the assignment can change the output system, address and enabled
    // state as well as the name shown.
    reload(conversions, names({typeState, enabled, chanParam, native, outputSystem, outputAddress, bit16, output}));
    if (services_.refreshConsolePatch) services_.refreshConsolePatch();
    return true;
}

// Points the targets and their shadows at another coordinate. Index 0 means no coordinate and
// stores identifier 0; other items carry the coordinate's identifier, which must still exist in
// the show.
void OutlineCellEdits::changeCoordinate(const Targets& found, const PopupChoice& choice) {
    std::int64_t identifier = 0;
    if (choice.index != 0) {
        // The coordinate the item named, wherever it stands now; gone, nothing changes.
        const std::optional<std::int64_t> wanted = readInteger(choice.object);
        if (!wanted) return;
        const auto coordinates = showCoordinates(services_.show());
        const auto at = std::find_if(coordinates.begin(), coordinates.end(),
                                     [&](const auto& c) { return c->identifier() == *wanted; });
        if (at == coordinates.end()) return;
        identifier = *wanted;
    }
    const ConversionOutput outputs(services_.engine());
    for (const std::shared_ptr<Conversion>& target : found.extended) {
        // A target already on this coordinate is left alone, so its output is not released and its
        // monitor keeps its target.
        if (target->coordinateIdentifier() == identifier) continue;
        outputs.releaseOutput(target);
        target->setCoordinateIdentifier(identifier);
        // The running identifier is set along with the chosen one, and the monitor's target is
        // cleared because it belonged to the previous coordinate.
        target->setCoordinateIdentifierRunning(identifier);
        target->monitor().setTarget(std::nullopt);
        outputs.pushOutput(target);
    }
    reload(found.affected, names({coordinate, activeCoordinate}));
}

// Sets or clears the logic action on the targets and their shadows. Index 0 clears it; other items
// name an action by identifier, and if that action is gone no target is touched.
void OutlineCellEdits::changeLogic(const Targets& found, const PopupChoice& choice) {
    std::shared_ptr<LogicAction> action;
    if (choice.index != 0) {
        const std::optional<Uuid> wanted = Uuid::fromString(choice.object);
        if (!wanted) return;
        for (const std::shared_ptr<LogicAction>& each : showLogicActions(services_.show()))
            if (each->identifier() == *wanted) action = each;
        if (!action) return;
    }
    for (const std::shared_ptr<Conversion>& target : found.extended) {
        // Decided for each target because a selection can mix kinds. If an action that is not a
        // control action is chosen for an intensity conversion and a pan/tilt conversion together,
        // only the first takes it and the second keeps what it had.
        const bool intensity = isIntensityType(target->conversionType());
        // A target takes only what its own pop-up offers: other kinds list control actions.
        if (action && !intensity && action->logicType() != LogicActionType::control) continue;
        target->setLogicAction(action);
        // With its action gone, an intensity conversion gets this flag set back to true, so an
        // earlier false does not outlast the action that could have caused it.
        if (!action && intensity) target->setLogicIntensityEnabled(true);
    }
    reload(found.affected, {name(logic)});
}

// Moves the rows' conversions to the output system at this position in the type table. An index
// outside the table changes nothing but still saves. Shadows are not in the loop.
void OutlineCellEdits::changeOutputSystem(const Targets& found, int index) {
    const auto& table = outputSystemTypeTable();
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) {
        services_.saveShow();
        return;
    }
    const OutputSystemType type = table[static_cast<std::size_t>(index)].type;
    // Enabled conversions without an output slot, which may not be on sACN. They matter only when
    // sACN is the chosen type; for other types they stay enabled.
    ConversionList inTheWay;
    for (const std::shared_ptr<Conversion>& conversion : found.affected)
        if (conversion->enabled() && unaddressed(*conversion)) inTheWay.push_back(conversion);
    const ConversionOutput outputs(services_.engine());
    if (type == OutputSystemType::sAcn && !inTheWay.empty()) {
        const Alert alert{Alert::Style::warning, "Unaddressed conversion(s)",
                          "At least one selected conversion is unaddressed and enabled. This output system cannot be "
                          "assigned to unaddressed and enabled conversions.\n\nSelect continue to disable these "
                          "conversions and assign the output system.",
                          {"Continue", "Cancel"}};
        if (services_.alerts.runModal(alert) != 0) {
            // On Cancel the model is untouched, but the pop-up may already show the new choice, so
            // the cells are redrawn from the stored values. Nothing needs saving.
            reload(found.affected, names({typeState, enabled, outputSystem, outputAddress, bit16, output, native}));
            return;
        }
        // These are disabled before the loop below moves them, so no enabled conversion reaches
        // sACN without an address.
        for (const std::shared_ptr<Conversion>& conversion : inTheWay) {
            outputs.releaseOutput(conversion);
            conversion->setEnabled(false);
            outputs.pushOutput(conversion);
        }
    }
    for (const std::shared_ptr<Conversion>& conversion : found.affected) {
        outputs.reassign(conversion, type);
        // Native fade is kept only on sACN, so a move to another system clears it; that is why the
        // native column is among the cells redrawn.
        if (type != OutputSystemType::sAcn) conversion->setNativeFadeEligible(false);
    }
    // Disabled conversions leave the Active outline.
    reload(found.affected, names({typeState, enabled, outputSystem, outputAddress, bit16, output, native}),
           !inTheWay.empty());
    services_.saveShow();
}

// Stores typed text on the targets, then saves and redraws. Labels also reach the selected groups,
// while the other columns touch conversions only. Text that cannot be read as a time or address
// leaves the model as it was, and the redraw puts the old value back in the cell.
void OutlineCellEdits::commitText(Outline outline, const OutlineNode& row, OutlineColumn column,
                                  const std::string& text, const std::vector<Uuid>& selected) {
    const Targets found = targets(outline, row, selected);
    switch (column) {
        case label:
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                logConversionChange(target->logContext(), "Label", text);
                target->setLabel(text);
            }
            for (const std::shared_ptr<ConversionGroup>& group : found.groups) {
                logConversionGroupChange("(" + group->identifier.toString() + ")", "Label", text);
                group->setLabel(text);
            }
            break;
        case notes:
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                logConversionChange(target->logContext(), "Notes", text);
                target->setNotes(text);
            }
            break;
        case output: {
            // Both the engine and its caches may be absent. The text is stored either way, and the
            // caches are refreshed after the new text is in place.
            ConversionOutputEngine* engine = services_.engine();
            ConversionOutputCaches* caches = engine ? engine->outputCaches() : nullptr;
            for (const std::shared_ptr<Conversion>& target : found.affected) {
                target->setOutput(text);
                if (caches) caches->refresh(target);
            }
            break;
        }
        case exitTime: {
            const std::optional<double> typed = readDouble(text);
            if (!typed) break;
            // Exit times are held between 0 and 60: typing 75 stores 60, and -3 stores 0. The log
            // gets the limited value, not the typed one.
            const double value = std::clamp(*typed, 0.0, 60.0);
            for (const std::shared_ptr<Conversion>& target : found.extended) {
                logConversionChange(target->logContext(), "SneakTime", exitTimeText(value));
                target->setExitTime(value);
            }
            break;
        }
        case coordinateOverride:
        case controlAddress:
        case outputAddress:
            // False comes only from clearing the address of an sACN output, and it leaves before
            // both the save and the redraw.
            if (!commitAddress(found, column, text)) return;
            break;
        default: break;
    }
    services_.saveShow();
    // The edited cells show what was stored, rejected texts included.
    const std::vector<std::string> columns =
        column == outputAddress ? names({outputAddress, bit16}) : std::vector<std::string>{name(column)};
    reload(found.affected, columns);
    // Groups have no rows to redraw through reload, so their cells are refreshed separately, in
    // the Edit and Show outlines only.
    for (Outline each : {Outline::edit, Outline::show})
        if (services_.reloadGroupCells && !found.groups.empty()) services_.reloadGroupCells(each, found.groups, columns);
    if (column == label) services_.requestFullRefresh();
}

// Parses one address and gives the same one to all targets, without counting up from row to row.
// Output addresses go to the rows' own conversions; control addresses and coordinate overrides go
// to their shadows too. Text that does not parse returns true with nothing changed, so the caller
// still redraws the stored address.
bool OutlineCellEdits::commitAddress(const Targets& found, OutlineColumn column, const std::string& text) {
    const ConversionList& targets = column == outputAddress ? found.affected : found.extended;
    const ConversionOutput outputs(services_.engine());
    if (column == outputAddress && text.empty()) {
        // An sACN output cannot be left without a slot: nothing happens, nothing is saved.
        if (std::any_of(targets.begin(), targets.end(),
                        [](const auto& c) { return c->outputSystemType() == OutputSystemType::sAcn; }))
            return false;
        // Universe 0 with address 9999 is the stored form of "no slot" that unaddressed
        // recognises.
        for (const std::shared_ptr<Conversion>& target : targets)
            outputs.reassign(target, AddressType::output, 0, 9999);
        return true;
    }
    DMXAddressPolicy policy{.largestAbsoluteUniverse = kLargestSACNUniverse};
    policy.zeroOverride = column == coordinateOverride;
    // One 16-bit conversion among the targets is enough to set this, because the single parsed
    // address has to suit every one of them.
    policy.bit16 = column == outputAddress &&
                   std::any_of(targets.begin(), targets.end(), [](const auto& c) { return c->bit16(); });
    const std::optional<DMXAddress> address = parseDMXAddress(text, policy);
    if (!address) return true;
    // The remaining column, the coordinate override, is stored under the coordinate identifier's
    // address type.
    const AddressType type = column == outputAddress  ? AddressType::output
                             : column == controlAddress ? AddressType::control
                                                        : AddressType::coordinateIdentifier;
    for (const std::shared_ptr<Conversion>& target : targets)
        outputs.reassign(target, type, address->universe, address->address);
    return true;
}

}  // namespace pelomar
