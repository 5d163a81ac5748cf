#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/conversion_editors/ArrayEditorState.h"

namespace pelomar {

class Conversion;
class Settings;

// The text fields of the 3D editor. "Primary" fields belong to the edited conversion,
// "Secondary" ones to its shadow (the tilt half of a pan/tilt pair).
enum class SourceTargetField : int {
    sourcePosX, sourcePosY, sourcePosZ, sourceRotX, sourceRotY, sourceRotZ,
    sourceHangFocusX, sourceHangFocusY, sourceHangFocusZ,
    panRangeLower, panRangeUpper, panOutputRangeLower, panOutputRangeUpper, panOutputZero, panOffset,
    tiltRangeLower, tiltRangeUpper, tiltOutputRangeLower, tiltOutputRangeUpper, tiltOutputZero, tiltOffset,
    outputAddressPrimary, outputAddressSecondary, outputOutputPrimary, outputOutputSecondary,
    inputXOffset, inputYOffset, inputZOffset, inhibitLevel,
    count,
};
enum class SourceTargetPopup : int {
    conversionType, sourceCoordinate, sourceRotationScheme, moveOptions,
    outputChanParamPrimary, outputChanParamSecondary, outputOutputSystemPrimary, outputOutputSystemSecondary,
    inputXOffsetController, inputYOffsetController, inputZOffsetController, timeController,
    count,
};
enum class SourceTargetCheck : int {
    panContinous, tiltContinous, outputAddressBit16Primary, outputAddressBit16Secondary,
    linear, integerOutputPrimary, integerOutputSecondary,
    count,
};
// Controls that are neither fields, pop-ups nor check boxes but are shown or hidden (their
// captions go with the control they name).
enum class SourceTargetGroup : int { outputBox, mapPoints, count };

inline constexpr std::size_t kSourceTargetFieldCount = static_cast<std::size_t>(SourceTargetField::count);
inline constexpr std::size_t kSourceTargetPopupCount = static_cast<std::size_t>(SourceTargetPopup::count);
inline constexpr std::size_t kSourceTargetCheckCount = static_cast<std::size_t>(SourceTargetCheck::count);
inline constexpr std::size_t kSourceTargetGroupCount = static_cast<std::size_t>(SourceTargetGroup::count);

// A "--", "Virtual" or unset value is drawn in the tertiary label colour.
enum class TextTone { normal, tertiary };

// One pop-up: its item titles (a channel/parameter pop-up lists only its first item, "None"
// and the console's channels are added when it opens), the data behind each item, and the
// selected item (none leaves the pop-up without a selection).
struct PopupState {
    std::vector<std::string> titles;
    std::vector<std::int64_t> identifiers;
    std::optional<int> selected;
    ControlState control;
    friend bool operator==(const PopupState&, const PopupState&) = default;
};

// Everything the 3D editor shows for one pair, control by control.
struct SourceTargetEditorState {
    std::string title;
    std::string entryAdvisory;
    std::string continuousAdvisory;
    std::string integerTitlePrimary;
    std::array<std::string, kSourceTargetFieldCount> texts;
    std::array<TextTone, kSourceTargetFieldCount> tones{};
    std::array<ControlState, kSourceTargetFieldCount> fields;
    std::array<PopupState, kSourceTargetPopupCount> popups;
    std::array<bool, kSourceTargetCheckCount> checked{};
    std::array<ControlState, kSourceTargetCheckCount> checks;
    std::array<ControlState, kSourceTargetGroupCount> groups;

    const std::string& text(SourceTargetField f) const { return texts[static_cast<std::size_t>(f)]; }
    TextTone tone(SourceTargetField f) const { return tones[static_cast<std::size_t>(f)]; }
    const ControlState& field(SourceTargetField f) const { return fields[static_cast<std::size_t>(f)]; }
    const PopupState& popup(SourceTargetPopup p) const { return popups[static_cast<std::size_t>(p)]; }
    bool isChecked(SourceTargetCheck c) const { return checked[static_cast<std::size_t>(c)]; }
    const ControlState& check(SourceTargetCheck c) const { return checks[static_cast<std::size_t>(c)]; }
    const ControlState& group(SourceTargetGroup g) const { return groups[static_cast<std::size_t>(g)]; }
};

// The 3D editor as it shows `conversion` and its `shadow` in `show`, the controller pop-ups
// choosing from `items` (the base's controller items). None without a shadow or without the
// conversion's aiming settings: the editor then shows nothing.
// - a source taken from a console channel (for pan/tilt both halves on the very same
//   channel) disables the pose and the rotation scheme; otherwise the pose is usable only
//   while no source coordinate is chosen, and the hang-to-focus always;
// - a patched half (channel and parameter) disables its output system, address, 16-bit box
//   and template, and its pan or tilt controls; a continuous axis disables its ranges;
// - the output box shows for pan/tilt only, which also disables the map points; the time
//   controller and inhibit level show for distance intensity only.
std::optional<SourceTargetEditorState> sourceTargetEditorState(const Conversion& conversion,
                                                               const Conversion* shadow,
                                                               const std::vector<ControllerItem>& items,
                                                               const Settings& show);

// "12 Pan" for a patched half, else "--".
std::string channelParameterTitle(const Conversion& half);
// "2/101"; "Virtual" from address 9999; "--" without a universe.
std::string outputAddressText(const Conversion& half);

}  // namespace pelomar
