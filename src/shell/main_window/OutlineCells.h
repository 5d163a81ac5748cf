#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ConsoleBinding.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/ports/OutlineCellRoles.h"

namespace pelomar {

class Console;
class Conversion;
class ConversionGroup;
class Coordinate;
class LogicAction;
class Settings;
enum class ConversionType : int;

// What the cells read of the show and the engine besides the row's own object. The window
// takes it afresh in its explicit reloads, so drawing a cell never asks the engine.
struct CellContext {
    bool converting = false;
    std::vector<std::shared_ptr<Coordinate>> coordinates;
    std::vector<std::shared_ptr<LogicAction>> logicActions;
    std::shared_ptr<Console> console;

    static CellContext of(const Settings& show, bool converting);
};

// One cell of an outline, as the delegates draw it. `enabled` is whether the control may be
// used (for a text cell: edited).
struct OutlineCell {
    CellKind kind = CellKind::none;
    std::string text;  // text cells, the chosen pop-up item, button titles
    CellTextColour colour = CellTextColour::label;
    bool enabled = false;
    bool checked = false;
    bool hidden = false;            // the 16-bit box of a virtual output
    std::string stateColour;        // typeState: "PMGreen", "PMGold" or "PMRed"
    std::string image;              // typeState: the named image of the type
    std::string toolTip;            // typeState: the type's title
    std::optional<int> selectedItem;  // pop-ups; none when no item is chosen
};

// The cell of `column` for a group row or a conversion row (one of them set); the outline
// decides what may be changed.
OutlineCell outlineCell(Outline outline, OutlineColumn column, const ConversionGroup* group,
                        const Conversion* conversion, const CellContext& context);

// One item of a cell's pop-up. A channel item holds one item per parameter of its fixture;
// parameter items carry the channel number and the parameter's index in the fixture.
// `object` names the item's coordinate (decimal identifier), logic action or parameter
// (UUID text), `channel` a parameter item's channel: a choice is resolved by them when
// made, never by a position that may have moved meanwhile.
struct PopupItem {
    enum class Kind { item, separator, channel, parameter };
    Kind kind = Kind::item;
    std::string title{};
    std::vector<PopupItem> submenu{};
    std::int64_t channelNumber = 0;
    std::size_t parameterIndex = 0;
    std::string object{};
    std::string channel{};
};

// The items of a pop-up column's menu for a conversion, refilled on every call; empty for
// other columns.
std::vector<PopupItem> popupItems(OutlineColumn column, const Conversion& conversion, const CellContext& context);

// Look-ups the cells share.
std::shared_ptr<Coordinate> runningCoordinate(const std::vector<std::shared_ptr<Coordinate>>& coordinates,
                                              const Conversion& conversion);
std::optional<std::size_t> coordinateIndex(const std::vector<std::shared_ptr<Coordinate>>& coordinates,
                                           const Conversion& conversion);
std::vector<std::shared_ptr<LogicAction>> controlLogicActions(const std::vector<std::shared_ptr<LogicAction>>& actions);
std::vector<std::string_view> oneDimensionalTitles(const std::vector<std::string_view>& titles);

// 9999 and above: no DMX slot.
bool virtualOutput(const Conversion& conversion);
// The shortest text that reads back as the same number, with a fraction digit at least.
std::string exitTimeText(double value);

}  // namespace pelomar
