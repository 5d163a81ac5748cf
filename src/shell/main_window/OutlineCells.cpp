/*
 * Works out what an outline cell shows for a conversion or group row, and what its pop-up menu
 * offers. outlineCell maps the column to a cell kind, lets the helper for that kind fill in the
 * text, check mark or chosen item, then decides whether the control may be used. popupCell gives
 * only the chosen position and title, while popupItems builds the whole menu, so both must count
 * items the same way. The lists they search come from a CellContext, built beforehand with
 * CellContext::of. The code only reads the show; it changes nothing in it.
 */
#include "shell/main_window/OutlineCells.h"

#include <fmt/format.h>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/ConversionKinds.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/ports/SmoothingPresets.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

using enum OutlineColumn;

std::string slash(std::int64_t universe, std::int64_t address) { return fmt::format("{}/{}", universe, address); }

// Decides two things for the logic column: these types are offered the full list of logic actions,
// and only they may change the choice.
bool intensityType(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

bool mapType(ConversionType type) { return type == ConversionType::map || type == ConversionType::mapIntensity; }

// For these types the dimensions pop-up still shows its value but is disabled, see popupEnabled.
bool sourceTargetType(ConversionType type) {
    return type == ConversionType::sourceTargetPanTilt || type == ConversionType::sourceTargetDistance ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

std::string_view imageName(ConversionType type) {
    switch (type) {
        case ConversionType::array: return "ArrayTable";
        case ConversionType::arrayIntensity: return "ArrayIntensityTable";
        case ConversionType::map: return "MapTable";
        case ConversionType::mapIntensity: return "MapIntensityTable";
        default: return "SourceTargetTable";
    }
}

// The kind selects which helper fills the cell in outlineCell. A column not listed here becomes a
// text cell, which textCell leaves empty and textEditable allows to be edited unless they handle
// it too.
CellKind kindOf(OutlineColumn column) {
    switch (column) {
        case typeState: return CellKind::typeState;
        case enabled: case deskControl: case native: case sneakOnEnable: case sneakOnDisable: case bit16:
            return CellKind::check;
        case chanParam: case coordinate: case controlRange: case logic: case dimensions: case outputSystem:
            return CellKind::popup;
        case dimensionGrid: case monitor: case smoothing: return CellKind::button;
        default: return CellKind::text;
    }
}

// Shared by popupCell and popupItems so that a position means the same action in both. Types other
// than the intensity ones see control actions only.
std::vector<std::shared_ptr<LogicAction>> logicChoices(const Conversion& conversion, const CellContext& context) {
    return intensityType(conversion.conversionType()) ? context.logicActions
                                                      : controlLogicActions(context.logicActions);
}

// The titles follow the order of the dimensions table, and map types keep just the one-dimensional
// ones. popupCell indexes this list with the conversion's raw dimensions value, so the order
// matters.
std::vector<std::string_view> dimensionTitles(ConversionType type) {
    std::vector<std::string_view> titles;
    for (const DimensionsRow& row : dimensionsTable()) titles.push_back(row.title);
    return mapType(type) ? oneDimensionalTitles(titles) : titles;
}

// A coordinate's label, or its number where the label would pass for no coordinate at all.
std::string coordinateTitle(const Coordinate& coordinate) {
    // A label that is empty, all white space or exactly "--" would look like the "no coordinate"
    // item, so a coordinate with identifier 7 is then shown as "[7]".
    const std::string label = coordinate.label();
    const bool visible = label.find_first_not_of(" \t\n\r\f\v") != std::string::npos;
    return visible && label != "--" ? label : fmt::format("[{}]", coordinate.identifier());
}

// Needs both links: a conversion with a channel but no parameter, or the reverse, reads "--".
// Channel 12 with a parameter labelled Pan gives "12 Pan".
std::string chanParamTitle(const Conversion& conversion) {
    const std::shared_ptr<Channel> channel = conversion.channel();
    const std::shared_ptr<Parameter> parameter = conversion.parameter();
    if (!channel || !parameter) return "--";
    return fmt::format("{} {}", channel->number(), parameter->label());
}

void textCell(OutlineCell& cell, OutlineColumn column, const Conversion& conversion, const CellContext& context) {
    switch (column) {
        case label: cell.text = conversion.label(); break;
        case coordinateOverride:
            cell.text = slash(conversion.coordinateIdentifierUniverse(), conversion.coordinateIdentifierAddress());
            break;
        // Shows the coordinate the conversion is running, which can differ from the one chosen in
        // the coordinate column. An identifier that matches nothing in the context's list reads
        // "--".
        case activeCoordinate: {
            const std::shared_ptr<Coordinate> running = runningCoordinate(context.coordinates, conversion);
            cell.text = running ? coordinateTitle(*running) : "--";
            break;
        }
        case controlAddress: cell.text = slash(conversion.controlUniverse(), conversion.controlAddress()); break;
        case exitTime: cell.text = exitTimeText(conversion.exitTime()); break;
        case outputAddress:
            // Tested before the universe, so an address of 9999 reads "Virtual" even when the
            // universe is 0. Universe 0 with a lower address counts as unassigned and reads "--".
            if (virtualOutput(conversion)) {
                cell.text = "Virtual";
                cell.colour = CellTextColour::tertiary;
            } else if (conversion.outputUniverse() == 0) {
                cell.text = "--";
                cell.colour = CellTextColour::tertiary;
            } else {
                cell.text = slash(conversion.outputUniverse(), conversion.outputAddress());
            }
            break;
        case output: cell.text = conversion.output(); break;
        case notes: cell.text = conversion.notes(); break;
        default: break;
    }
}

// Asked only for the edit outline. A conversion bound to the console has its output and address
// fixed here, and an sACN output keeps its output text read-only even when unbound.
bool textEditable(OutlineColumn column, const Conversion& conversion) {
    switch (column) {
        case output: return !boundToConsole(conversion) && conversion.outputSystemType() != OutputSystemType::sAcn;
        case outputAddress: return !boundToConsole(conversion);
        case activeCoordinate: return false;
        default: return true;
    }
}

void checkCell(OutlineCell& cell, OutlineColumn column, const Conversion& conversion) {
    switch (column) {
        case enabled: cell.checked = conversion.enabled(); break;
        case deskControl: cell.checked = conversion.deskControl(); break;
        case native: cell.checked = conversion.nativeFadeEligible(); break;
        case sneakOnEnable: cell.checked = conversion.sneakOnEnable(); break;
        case sneakOnDisable: cell.checked = conversion.sneakOnDisable(); break;
        case bit16:
            cell.checked = conversion.bit16();
            // The check state is still filled in; only the box is hidden, as a virtual output has
            // no DMX slot to widen to 16 bits.
            cell.hidden = virtualOutput(conversion);
            break;
        default: break;
    }
}

// The native fade box can be used only with sACN output, and the 16-bit box only while the
// conversion isn't bound to the console. The other boxes have no condition of their own.
bool checkEnabled(OutlineColumn column, const Conversion& conversion) {
    if (column == bit16) return !boundToConsole(conversion);
    if (column == native) return conversion.outputSystemType() == OutputSystemType::sAcn;
    return true;
}

// The chosen item's position and title, without filling the menu.
void popupCell(OutlineCell& cell, OutlineColumn column, const Conversion& conversion, const CellContext& context) {
    switch (column) {
        case chanParam:
            // Item 0 of this menu repeats the current assignment, so it is the chosen one even
            // when nothing is assigned. The "None" item sits further down, at position 2.
            cell.selectedItem = 0;
            cell.text = chanParamTitle(conversion);
            break;
        case coordinate: {
            const std::optional<std::size_t> found = coordinateIndex(context.coordinates, conversion);
            // Item 0 is "--", so list positions shift by one: the coordinate at index 2 is item 3.
            // A coordinate no longer in the list falls back to item 0.
            cell.selectedItem = found ? static_cast<int>(*found) + 1 : 0;
            cell.text = found ? coordinateTitle(*context.coordinates[*found]) : "--";
            break;
        }
        case controlRange: {
            const std::int64_t band = conversion.controlRange();
            // Bands count from 1 and items from 0: band 1 is item 0, "10-19", and band 23 is item
            // 22, "230-239". Band 24 is wider and runs to 255, the top of a DMX value. Outside 1
            // to 24 the cell keeps no chosen item and no text.
            if (band >= 1 && band <= 24) {
                cell.selectedItem = static_cast<int>(band - 1);
                cell.text = band == 24 ? "240-255" : fmt::format("{}-{}", 10 * band, 10 * band + 9);
            }
            break;
        }
        case logic: {
            const std::vector<std::shared_ptr<LogicAction>> choices = logicChoices(conversion, context);
            const std::shared_ptr<GatingLogicAction> chosen = conversion.logicAction();
            // Start from "--" so that it stays when no action is set, or when the set action is
            // not among the choices for this type.
            cell.selectedItem = 0;
            cell.text = "--";
            for (std::size_t i = 0; chosen && i < choices.size(); ++i) {
                // Compares the objects themselves, not their labels, so two actions with the same
                // label are still told apart.
                if (choices[i].get() == chosen.get()) {
                    cell.selectedItem = static_cast<int>(i) + 1;
                    cell.text = choices[i]->label();
                    break;
                }
            }
            break;
        }
        case dimensions: {
            const std::vector<std::string_view> titles = dimensionTitles(conversion.conversionType());
            // The cast to an unsigned type lets one comparison reject both ends: a negative value
            // would become huge and fail it. A value past the end, as can happen with the shorter
            // map list, leaves no item chosen.
            const auto at = static_cast<std::size_t>(rawValue(conversion.dimensions()));
            if (at < titles.size()) {
                cell.selectedItem = static_cast<int>(at);
                cell.text = std::string(titles[at]);
            }
            break;
        }
        case outputSystem: {
            const auto& table = outputSystemTypeTable();
            // The item position is the row in the output system table, the same order in which
            // popupItems lists the titles.
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (table[i].type == conversion.outputSystemType()) {
                    cell.selectedItem = static_cast<int>(i);
                    cell.text = std::string(table[i].title);
                }
            }
            break;
        }
        default: break;
    }
}

// Decides only whether the choice may be changed; popupCell fills in the current value either way.
bool popupEnabled(OutlineColumn column, const Conversion& conversion) {
    const ConversionType type = conversion.conversionType();
    if (column == outputSystem) return !boundToConsole(conversion);
    if (column == dimensions) return !sourceTargetType(type);
    if (column == logic) return intensityType(type);
    return true;
}

void buttonCell(OutlineCell& cell, OutlineColumn column, const Conversion& conversion) {
    if (column == smoothing) {
        // The button shows the preset's position rather than the filter factor itself; position 0
        // reads "None".
        const std::size_t step = smoothingPresetIndex(conversion.lowPassFilter().filterFactor);
        cell.text = step == 0 ? "None" : std::to_string(step);
    } else if (column == monitor) {
        cell.text = "Monitor";
    } else {
        cell.text = "Grid";
    }
}

}  // namespace

CellContext CellContext::of(const Settings& show, bool converting) {
    // The values are given by position, so they must stay in the order in which CellContext
    // declares its fields. The lists are held by the context, so a coordinate or logic action
    // added later appears only once a new context is built.
    return {converting, showCoordinates(show), showLogicActions(show), show.console()};
}

// A group takes precedence if both pointers are set; with neither, the cell stays blank with kind
// none. Of a group row only the label and type columns have content, and its label is enabled in
// either outline.
OutlineCell outlineCell(Outline outline, OutlineColumn column, const ConversionGroup* group,
                        const Conversion* conversion, const CellContext& context) {
    OutlineCell cell;
    const bool edit = outline == Outline::edit;
    if (group) {
        if (column == label) {
            cell.kind = CellKind::text;
            cell.text = group->label();
            cell.colour = CellTextColour::secondary;
            cell.enabled = true;
        } else if (column == typeState) {
            cell.kind = CellKind::groupType;
        }
        return cell;
    }
    if (!conversion) return cell;
    cell.kind = kindOf(column);
    switch (cell.kind) {
        case CellKind::typeState: {
            // The colour combines the conversion's own active state, read now, with the converting
            // flag, which dates from when the context was built.
            cell.stateColour = std::string(typeStateColour(conversion->isActive(), context.converting));
            cell.image = std::string(imageName(conversion->conversionType()));
            cell.toolTip = std::string(title(conversion->conversionType()));
            break;
        }
        case CellKind::text:
            textCell(cell, column, *conversion, context);
            cell.enabled = edit && textEditable(column, *conversion);
            break;
        case CellKind::check:
            checkCell(cell, column, *conversion);
            cell.enabled = edit && checkEnabled(column, *conversion);
            break;
        case CellKind::popup:
            popupCell(cell, column, *conversion, context);
            cell.enabled = edit && popupEnabled(column, *conversion);
            break;
        case CellKind::button:
            buttonCell(cell, column, *conversion);
            // Monitor is the one conversion control that can be used outside the edit outline; the
            // others need edit.
            cell.enabled = edit || column == monitor;
            break;
        default: break;
    }
    return cell;
}

// Positions here must match those popupCell reports: an item added in front of a menu, like the
// "--" of coordinate and logic, shifts every index computed there.
std::vector<PopupItem> popupItems(OutlineColumn column, const Conversion& conversion, const CellContext& context) {
    std::vector<PopupItem> items;
    // Items start without an identifier. Cases that need one set it on items.back() straight after
    // add, before another item is appended.
    auto add = [&items](std::string title) { items.push_back({PopupItem::Kind::item, std::move(title), {}, 0, 0}); };
    auto separator = [&items] { items.push_back({PopupItem::Kind::separator, {}, {}, 0, 0}); };
    switch (column) {
        case chanParam:
            add(chanParamTitle(conversion));
            separator();
            add("None");
            separator();
            // Leaves the switch, not a loop: without a console the menu ends after "None" and its
            // separator.
            if (!context.console) break;
            for (const std::shared_ptr<Channel>& channel : context.console->channels()) {
                const std::shared_ptr<Fixture> fixture = channel->fixture();
                // A channel without a fixture has no parameters to offer and is left out, so an
                // item's position does not tell the channel's position in the console.
                if (!fixture) continue;
                PopupItem item{PopupItem::Kind::channel, std::to_string(channel->number()), {}, channel->number(), 0};
                // Set before the loop below, since each parameter item copies it as its channel
                // identifier. A parameter item thus names both its parameter and its channel
                // without its parent item.
                item.object = channel->identifier().toString();
                const ParameterList parameters = fixture->parameters();
                for (std::size_t i = 0; i < parameters.size(); ++i)
                    item.submenu.push_back({PopupItem::Kind::parameter, parameters[i]->label(), {}, channel->number(),
                                            i, parameters[i]->identifier().toString(), item.object});
                items.push_back(std::move(item));
            }
            break;
        case coordinate:
            add("--");
            for (const std::shared_ptr<Coordinate>& each : context.coordinates) {
                add(coordinateTitle(*each));
                items.back().object = std::to_string(each->identifier());
            }
            break;
        case controlRange:
            // Adds bands 1 to 23 as items 0 to 22; the wider "240-255" then follows as item 23.
            for (int band = 1; band <= 23; ++band) add(fmt::format("{}-{}", 10 * band, 10 * band + 9));
            add("240-255");
            break;
        case logic:
            add("--");
            for (const std::shared_ptr<LogicAction>& action : logicChoices(conversion, context)) {
                add(action->label());
                items.back().object = action->identifier().toString();
            }
            break;
        case dimensions:
            for (std::string_view title : dimensionTitles(conversion.conversionType())) add(std::string(title));
            break;
        case outputSystem:
            for (const OutputSystemTypeRow& row : outputSystemTypeTable()) add(std::string(row.title));
            break;
        default: break;
    }
    return items;
}

// Returns null when nothing matches. If an identifier occurs twice, the first coordinate in list
// order wins.
std::shared_ptr<Coordinate> runningCoordinate(const std::vector<std::shared_ptr<Coordinate>>& coordinates,
                                              const Conversion& conversion) {
    const std::int64_t running = conversion.coordinateIdentifierRunning();
    for (const std::shared_ptr<Coordinate>& each : coordinates)
        if (each->identifier() == running) return each;
    return nullptr;
}

// Gives the position in the list, not in the menu; popupCell adds one for the leading "--". Empty
// when the chosen identifier is not in the list.
std::optional<std::size_t> coordinateIndex(const std::vector<std::shared_ptr<Coordinate>>& coordinates,
                                           const Conversion& conversion) {
    const std::int64_t wanted = conversion.coordinateIdentifier();
    for (std::size_t i = 0; i < coordinates.size(); ++i)
        if (coordinates[i]->identifier() == wanted) return i;
    return std::nullopt;
}

// Keeps the given order, which both the menu and the chosen position rely on.
std::vector<std::shared_ptr<LogicAction>> controlLogicActions(const std::vector<std::shared_ptr<LogicAction>>& actions) {
    std::vector<std::shared_ptr<LogicAction>> control;
    for (const std::shared_ptr<LogicAction>& action : actions)
        if (action->logicType() == LogicActionType::control) control.push_back(action);
    return control;
}

std::vector<std::string_view> oneDimensionalTitles(const std::vector<std::string_view>& titles) {
    std::vector<std::string_view> kept;
    for (std::string_view title : titles)
        if (!title.empty() && title.front() == '1') kept.push_back(title);
    return kept;
}

// 9998 is still a real address and 9999 is already virtual. Besides the address text, this decides
// whether the 16-bit box is hidden.
bool virtualOutput(const Conversion& conversion) { return conversion.outputAddress() > 9998; }

std::string exitTimeText(double value) {
    std::string text = fmt::format("{}", value);
    // Adds the fraction only to plain whole numbers: 2 becomes "2.0" while 2.5 stays. An exponent
    // such as "1e+20" is caught by the "e", and "inf" and "nan" by the "n", since ".0" after them
    // would not read as a number.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

}  // namespace pelomar
