/*
 * Turns a source/target conversion, its shadow half and the show into a plain description of the
 * editor page: texts, tones, popup rows, check marks, and what is enabled or hidden. It only reads
 * the model, so the page can be rebuilt from scratch after a change. The conversion type, the
 * presence of a channel or source coordinate and the patching of each half decide which controls
 * are usable. The output assignment is filled half by half and the pan and tilt settings axis by
 * axis, through small tables that pair each value with its controls.
 */
#include "shell/conversion_editors/SourceTargetEditorState.h"

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionKinds.h"
#include "model/Formatting.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/RotationScheme.h"
#include "model/Settings.h"
#include "shell/conversion_editors/InputOutputController.h"
#include "spatial/Coordinate.h"

namespace pelomar {

namespace {

using F = SourceTargetField;
using P = SourceTargetPopup;
using C = SourceTargetCheck;

// The order here is the order of the popup rows, and the position of the matching type becomes the
// selected row. The loop that fills the popup has the length written out, so a new entry needs a
// change there too.
constexpr ConversionType kTypes[] = {ConversionType::sourceTargetPanTilt, ConversionType::sourceTargetDistance,
                                     ConversionType::sourceTargetDistanceIntensity};
constexpr RotationScheme kSchemes[] = {RotationScheme::xyz, RotationScheme::xzy, RotationScheme::yxz,
                                       RotationScheme::yzx, RotationScheme::zxy, RotationScheme::zyx};
// The row order must follow the numeric values of the move options, because the stored option is
// cast straight to the selected row instead of being searched for.
constexpr const char* kMoveTitles[] = {"Shortest", "Tilt Always Positive", "Tilt Always Negative"};

// A type without a row in the table gets an empty title.
std::string typeTitle(ConversionType type) {
    for (const ConversionTypeRow& row : conversionTypeTable())
        if (row.type == type) return std::string(row.title);
    return {};
}

// Takes both a channel and a parameter; a half with just one of them stays open to manual entry.
bool patched(const Conversion& half) { return half.channel() && half.parameter(); }

// Collects the state while hiding the casts from enumerator to array index. Each enumerator's
// value is used directly as a position, so the arrays in the state must have a slot for every
// field, popup and check.
struct Builder {
    SourceTargetEditorState state;
    void text(F f, std::string value, TextTone tone = TextTone::normal) {
        state.texts[static_cast<std::size_t>(f)] = std::move(value);
        state.tones[static_cast<std::size_t>(f)] = tone;
    }
    ControlState& field(F f) { return state.fields[static_cast<std::size_t>(f)]; }
    PopupState& popup(P p) { return state.popups[static_cast<std::size_t>(p)]; }
    ControlState& check(C c) { return state.checks[static_cast<std::size_t>(c)]; }
    void checked(C c, bool on) { state.checked[static_cast<std::size_t>(c)] = on; }
    void enable(std::initializer_list<F> fields, bool on) {
        for (F f : fields) field(f).enabled = on;
    }
};

}  // namespace

std::string channelParameterTitle(const Conversion& half) {
    const auto channel = half.channel();
    const auto parameter = half.parameter();
    if (!channel || !parameter) return "--";
    return std::to_string(channel->number()) + " " + parameter->label();
}

std::string outputAddressText(const Conversion& half) {
    // Tested before the universe, so an address of 9999 or more reads "Virtual" whatever its
    // universe. Otherwise universe 2 with address 17 reads "2/17", and universe 0 reads "--" even
    // if an address is stored.
    if (half.outputAddress() >= 9999) return "Virtual";
    if (half.outputUniverse() != 0)
        return std::to_string(half.outputUniverse()) + "/" + std::to_string(half.outputAddress());
    return "--";
}

std::optional<SourceTargetEditorState> sourceTargetEditorState(const Conversion& conversion,
                                                               const Conversion* shadow,
                                                               const std::vector<ControllerItem>& items,
                                                               const Settings& show) {
    const std::shared_ptr<Conversion3D> aiming = conversion.conversion3D();
    // Without aiming data or a shadow half there is nothing to show, and the caller gets no state.
    // Everything below may therefore dereference both.
    if (!aiming || !shadow) return std::nullopt;
    Builder b;
    const ConversionType type = conversion.conversionType();
    const bool panTilt = type == ConversionType::sourceTargetPanTilt;
    const bool intensity = type == ConversionType::sourceTargetDistanceIntensity;
    const bool sAcnPrimary = conversion.outputSystemType() == OutputSystemType::sAcn;
    const bool sAcnSecondary = shadow->outputSystemType() == OutputSystemType::sAcn;
    auto number = [](double value) { return formatNumber(value); };

    switch (type) {
        case ConversionType::sourceTargetPanTilt: b.state.title = "Input / Output 3D Pan/Tilt"; break;
        case ConversionType::sourceTargetDistance: b.state.title = "Input / Output 3D Distance"; break;
        case ConversionType::sourceTargetDistanceIntensity: b.state.title = "Input / Output 3D Intens Distance"; break;
        default: break;
    }
    if (type == ConversionType::sourceTargetDistance)
        b.state.entryAdvisory = std::string("Output: ") + (conversion.integerOutput()
                                                               ? "Positive whole number values (0-65535)"
                                                               : "All values allowed");
    else if (intensity)
        b.state.entryAdvisory = "Output: Proportionate (percentage) intensity values (0-100)";

    PopupState& types = b.popup(P::conversionType);
    for (int i = 0; i < 3; ++i) {
        types.titles.push_back(typeTitle(kTypes[i]));
        types.identifiers.push_back(static_cast<std::int64_t>(kTypes[i]));
        if (kTypes[i] == type) types.selected = i;
    }

    const std::int64_t sourceCoordinate = aiming->sourceCoordinateIdentifier();
    PopupState& coordinates = b.popup(P::sourceCoordinate);
    // Row 0 stands for no coordinate and carries identifier 0, the same value tested further down
    // to decide whether the pose can be typed.
    coordinates.titles = {"--"};
    coordinates.identifiers = {0};
    coordinates.selected = 0;
    for (const auto& shown : show.coordinates()) {
        const auto* coordinate = dynamic_cast<const Coordinate*>(shown.get());
        if (!coordinate) continue;
        // Runs before the title is added, so the current size is the row this coordinate is about
        // to take: with only "--" in the list, the first coordinate gets row 1. Requiring the
        // selection to be 0 still makes the first match win. If nothing matches, "--" stays
        // selected although the stored identifier is not 0.
        if (coordinate->identifier() == sourceCoordinate && coordinates.selected == 0)
            coordinates.selected = static_cast<int>(coordinates.titles.size());
        coordinates.titles.push_back(coordinate->label());
        coordinates.identifiers.push_back(coordinate->identifier());
    }

    const Pose pose = aiming->sourcePose();
    const HangToFocus hang = aiming->sourceHangToFocus();
    b.text(F::sourcePosX, number(pose.x));
    b.text(F::sourcePosY, number(pose.y));
    b.text(F::sourcePosZ, number(pose.z));
    b.text(F::sourceRotX, number(pose.rX));
    b.text(F::sourceRotY, number(pose.rY));
    b.text(F::sourceRotZ, number(pose.rZ));
    b.text(F::sourceHangFocusX, number(hang.x));
    b.text(F::sourceHangFocusY, number(hang.y));
    b.text(F::sourceHangFocusZ, number(hang.z));

    PopupState& schemes = b.popup(P::sourceRotationScheme);
    for (int i = 0; i < 6; ++i) {
        schemes.titles.emplace_back(title(kSchemes[i]));
        schemes.identifiers.push_back(static_cast<std::int64_t>(kSchemes[i]));
        if (kSchemes[i] == aiming->rotationScheme()) schemes.selected = i;
    }
    PopupState& moves = b.popup(P::moveOptions);
    for (int i = 0; i < 3; ++i) {
        moves.titles.emplace_back(kMoveTitles[i]);
        moves.identifiers.push_back(i);
    }
    // Taken as a row number directly, without a search by identifier as for the rotation schemes.
    moves.selected = static_cast<int>(aiming->moveOptions());
    moves.control.enabled = panTilt;

    // The source comes from a channel when the conversion has one; a pan/tilt pair counts
    // only when both halves sit on the very same channel.
    const auto channel = conversion.channel();
    // With pan on one channel and tilt on another this is false, so the source fields are not
    // locked on account of the channel. The other types look at the conversion's own channel
    // alone.
    const bool fromChannel = channel && (!panTilt || shadow->channel() == channel);
    // A chosen coordinate locks position, rotation and scheme, but not the hang-to-focus values,
    // which depend on the channel alone. With a coordinate and no channel, those three fields are
    // the only source numbers left open.
    const bool poseUsable = !fromChannel && sourceCoordinate == 0;
    b.enable({F::sourcePosX, F::sourcePosY, F::sourcePosZ, F::sourceRotX, F::sourceRotY, F::sourceRotZ}, poseUsable);
    schemes.control.enabled = poseUsable;
    b.enable({F::sourceHangFocusX, F::sourceHangFocusY, F::sourceHangFocusZ}, !fromChannel);

    b.state.groups[static_cast<std::size_t>(SourceTargetGroup::outputBox)].hidden = !panTilt;
    b.state.groups[static_cast<std::size_t>(SourceTargetGroup::mapPoints)].enabled = !panTilt;
    for (P p : {P::timeController}) b.popup(p).control.hidden = !intensity;
    b.field(F::inhibitLevel).hidden = !intensity;
    b.check(C::integerOutputPrimary).hidden = intensity;
    b.check(C::integerOutputSecondary).hidden = !panTilt;
    b.check(C::linear).hidden = panTilt;
    b.state.integerTitlePrimary = panTilt ? "Pan Integer (DMX) Output" : "Integer (DMX) Output";

    // Output assignment, half by half.
    struct Half {
        const Conversion& conversion;
        P chanParam, system;
        F address, output;
        C bit16, integer;
    };
    // The conversion comes first and its shadow second, each bound to its own set of controls. The
    // entries hold references, so both objects must outlive the loop below.
    const Half halves[] = {
        {conversion, P::outputChanParamPrimary, P::outputOutputSystemPrimary, F::outputAddressPrimary,
         F::outputOutputPrimary, C::outputAddressBit16Primary, C::integerOutputPrimary},
        {*shadow, P::outputChanParamSecondary, P::outputOutputSystemSecondary, F::outputAddressSecondary,
         F::outputOutputSecondary, C::outputAddressBit16Secondary, C::integerOutputSecondary},
    };
    for (const Half& half : halves) {
        // A patched half shows its address, system, 16-bit setting and output but does not let
        // them be edited. This is decided per half, so pan can be locked while tilt stays open.
        const bool manual = !patched(half.conversion);
        const bool sAcn = half.conversion.outputSystemType() == OutputSystemType::sAcn;
        PopupState& chanParam = b.popup(half.chanParam);
        chanParam.titles = {channelParameterTitle(half.conversion)};
        chanParam.identifiers = {0};
        chanParam.selected = 0;
        PopupState& system = b.popup(half.system);
        for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
            system.titles.emplace_back(row.title);
            system.identifiers.push_back(static_cast<std::int64_t>(row.type));
        }
        // The rows were added in table order, so the table index is also the popup row; filtering
        // or sorting the rows above would break that.
        system.selected = static_cast<int>(tableIndex(half.conversion.outputSystemType()));
        system.control.enabled = manual;
        const std::string address = outputAddressText(half.conversion);
        b.text(half.address, address, address == "Virtual" || address == "--" ? TextTone::tertiary : TextTone::normal);
        b.field(half.address).enabled = manual;
        b.text(half.output, half.conversion.output());
        b.field(half.output).enabled = manual && !sAcn;
        b.checked(half.bit16, half.conversion.bit16());
        b.check(half.bit16).enabled = manual;
        b.checked(half.integer, half.conversion.integerOutput());
        // Unlike its neighbours this does not look at the patching: a patched half can still
        // switch integer output unless it uses sACN or is an intensity conversion.
        b.check(half.integer).enabled = !sAcn && !intensity;
    }

    // Pan from the primary half, tilt from the shadow; both read the primary's settings.
    struct Axis {
        bool manual, continuous;
        F lower, upper, outputLower, outputUpper, zero, offset;
        C continuousCheck;
        AngleRange range;
        ClosedRange output;
        bool inverted;
        double zeroValue;
        float offsetValue;
    };
    const Axis axes[] = {
        {!patched(conversion), aiming->panContinous(), F::panRangeLower, F::panRangeUpper, F::panOutputRangeLower,
         F::panOutputRangeUpper, F::panOutputZero, F::panOffset, C::panContinous, aiming->panRange(),
         aiming->panOutputRange(), aiming->panOutputRangeInverted(), aiming->panOutputZero(), aiming->panOffset()},
        {!patched(*shadow), aiming->tiltContinous(), F::tiltRangeLower, F::tiltRangeUpper, F::tiltOutputRangeLower,
         F::tiltOutputRangeUpper, F::tiltOutputZero, F::tiltOffset, C::tiltContinous, aiming->tiltRange(),
         aiming->tiltOutputRange(), aiming->tiltOutputRangeInverted(), aiming->tiltOutputZero(),
         aiming->tiltOffset()},
    };
    for (const Axis& axis : axes) {
        // Ranges and zero point are closed for a continuous axis, while the offset and the
        // continuous check itself stay open, so that the mode can be switched off again. A patched
        // half locks the whole axis, and types other than pan/tilt lock both axes.
        b.enable({axis.lower, axis.upper, axis.outputLower, axis.outputUpper, axis.zero},
                 panTilt && axis.manual && !axis.continuous);
        b.field(axis.offset).enabled = panTilt && axis.manual;
        b.check(axis.continuousCheck).enabled = panTilt && axis.manual;
        b.checked(axis.continuousCheck, axis.continuous);
        b.text(axis.lower, number(axis.range.lower));
        b.text(axis.upper, number(axis.range.upper));
        // The direction is kept as a flag beside the range, so an inverted axis swaps the two ends
        // for display: a range of 0 to 255 shows 255 in the lower field and 0 in the upper one.
        b.text(axis.outputLower, number(axis.inverted ? axis.output.upper : axis.output.lower));
        b.text(axis.outputUpper, number(axis.inverted ? axis.output.lower : axis.output.upper));
        b.text(axis.zero, number(axis.zeroValue));
        b.text(axis.offset, number(axis.offsetValue));
    }
    // Each axis is checked against the system of its own half, pan with the primary and tilt with
    // the shadow, so a continuous pan does not warn because tilt alone uses sACN.
    const bool warn = (aiming->panContinous() && sAcnPrimary) || (aiming->tiltContinous() && sAcnSecondary);
    b.state.continuousAdvisory =
        warn ? "WARNING: The output system for pan and/or tilt is incompatible with continous output." : " ";

    b.text(F::inputXOffset, number(conversion.inputXOffset()));
    b.text(F::inputYOffset, number(conversion.inputYOffset()));
    b.text(F::inputZOffset, number(conversion.inputZOffset()));
    b.text(F::inhibitLevel, number(conversion.inhibitLevel()));
    const std::pair<P, std::int64_t> controllers[] = {
        {P::inputXOffsetController, conversion.inputXOffsetController()},
        {P::inputYOffsetController, conversion.inputYOffsetController()},
        {P::inputZOffsetController, conversion.inputZOffsetController()},
        {P::timeController, conversion.timeController()},
    };
    // The four popups offer the same variables and differ only in the stored identifier that picks
    // the row. The time controller is filled even while hidden for types other than intensity.
    for (const auto& [p, stored] : controllers) {
        PopupState& popup = b.popup(p);
        for (const ControllerItem& item : items) {
            popup.titles.push_back(item.title);
            popup.identifiers.push_back(item.identifier);
        }
        // A stored identifier that names no offered variable selects nothing explicitly.
        for (std::size_t i = 1; i < items.size(); ++i)
            if (items[i].identifier == stored) {
                // The search starts at row 1, so the first item is never picked by its identifier,
                // and stopping at the first hit settles duplicates in favour of the earlier row.
                popup.selected = static_cast<int>(i);
                break;
            }
    }
    b.checked(C::linear, conversion.linear());
    return b.state;
}

}  // namespace pelomar
