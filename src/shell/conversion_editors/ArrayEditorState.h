#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Conversion.h"

namespace pelomar {

struct ControllerItem;

// The text fields of the array editor. The 27 output corners follow `firstOutput` in corner
// order (X fastest, then Z, then Y: Conversion::cornerIndex).
enum class ArrayField : int {
    inputMinX,
    input50X,
    inputMaxX,
    inputMinZ,
    input50Z,
    inputMaxZ,
    inputMinY,
    input50Y,
    inputMaxY,
    inputXOffset,
    inputZOffset,
    inputYOffset,
    inhibitLevel,
    firstOutput,
};
inline constexpr std::size_t kArrayFieldCount =
    static_cast<std::size_t>(ArrayField::firstOutput) + Conversion::kOutputCornerCount;

constexpr ArrayField outputField(int corner) {
    return static_cast<ArrayField>(static_cast<int>(ArrayField::firstOutput) + corner);
}
// The corner of an output field; none for the other fields.
std::optional<int> outputCorner(ArrayField field);
// The field's name: the conversion field it edits ("inputMinX", "outputMinXMinZMinY" ...).
std::string fieldName(ArrayField field);

// The four controller pop-ups and the two check boxes.
enum class ArrayPopup { inputXOffsetController, inputZOffsetController, inputYOffsetController, timeController };
enum class ArrayCheck { linear, integerOutput };
inline constexpr std::size_t kArrayPopupCount = 4;
inline constexpr std::size_t kArrayCheckCount = 2;

struct ControlState {
    bool enabled = true;
    bool hidden = false;
    friend bool operator==(const ControlState&, const ControlState&) = default;
};

// Everything the array editor shows for one conversion, control by control. The captions of
// the time controller, the inhibit level and the integer output are hidden with their control.
struct ArrayEditorState {
    std::string title;
    std::string advisory;
    std::array<std::string, kArrayFieldCount> texts;
    std::array<ControlState, kArrayFieldCount> fields;
    std::array<int, kArrayPopupCount> popupItems{};  // the selected item of each pop-up
    std::array<ControlState, kArrayPopupCount> popups;
    std::array<bool, kArrayCheckCount> checked{};
    std::array<ControlState, kArrayCheckCount> checks;

    const ControlState& field(ArrayField f) const { return fields[static_cast<std::size_t>(f)]; }
    const std::string& text(ArrayField f) const { return texts[static_cast<std::size_t>(f)]; }
    const ControlState& popup(ArrayPopup p) const { return popups[static_cast<std::size_t>(p)]; }
    const ControlState& check(ArrayCheck c) const { return checks[static_cast<std::size_t>(c)]; }
};

// "Input / Output Array", or "... Intens Array" for an intensity array.
std::string arrayEditorTitle(ConversionType type);
// The rule output entries follow; empty for types the array and map editors do not edit.
std::string entryAdvisory(ConversionType type, bool integerOutput);
// A field's text from the stored value: output corners in whole-number form when the
// conversion has integer output, every other number in decimal form. A used 50 % point of a
// linear array below three dimensions, which the mapping passes over, shows instead what the
// conversion outputs at that point's inputs (on the line from Min to Max).
std::string arrayFieldText(const Conversion& conversion, ArrayField field);

// The editor as it opens on `conversion`, the pop-ups choosing from `items` (the base's
// controller items). Which controls are usable follows the dimensions, `linear`, the type
// and the output system:
// - an axis the dimensions do not name has its minimum, maximum, offset and controller
//   disabled (the 50 % inputs are never disabled);
// - a grid point is used when every axis not named stands at Min; unused points are
//   disabled, and used points with a 50 level are enabled only while `linear` is off;
// - three dimensions use every point and disable `linear`, whatever it holds;
// - the time controller and inhibit level show for intensity arrays only, the integer
//   output for plain arrays only, disabled for sACN output.
ArrayEditorState arrayEditorState(const Conversion& conversion, const std::vector<ControllerItem>& items);
// The map editor has the offsets, their controllers, the time controller, the inhibit level
// and both check boxes of the array editor, by the same rules, with its own title ("Input /
// Output Map", "... Intens Map") and `linear` always usable; the rest of the state is unused.
ArrayEditorState mapEditorState(const Conversion& conversion, const std::vector<ControllerItem>& items);

}  // namespace pelomar
