/*
 * Turns edits made in the 3D editor into changes on a pair of conversions, then shows the stored
 * result again. Text entries, pop-up choices, check boxes and parameter choices first pass
 * pairReady() and editable(), because the code after them dereferences both halves and their 3D
 * settings without further checks. Plain settings go straight to the model's setters, while
 * enabling, addressing and output-system changes run through a ConversionOutput built around the
 * current engine. The host's callbacks, showControls() and save() follow the model change. A modal
 * alert can let other code run, so after one the handlers check the pair again before they write.
 */
#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Channel.h"
#include "model/ChannelAssignment.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/Formatting.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/RotationScheme.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ChannelAssignmentAlerts.h"
#include "spatial/Coordinate.h"

namespace pelomar {

namespace {

using Field = SourceTargetField;

// The remainder of fmod keeps the sign of its input, so negatives are lifted by one turn before
// the upper half is folded down. 190 gives -170, -190 gives 170, 540 gives 180, and -180 also
// gives 180, which is why -180 itself never comes out. A NaN or infinite input would come out as
// NaN, so callers filter entries with finiteEntry() first.
template <typename T>
T wrap(T degrees) {
    T r = std::fmod(degrees, T(360));
    if (r < 0) r += 360;
    if (r > 180) r -= 360;
    return r;
}

// A relative entry; "nan" or "inf" counts as text that reads as no number.
double finiteEntry(const std::string& text, double current) {
    const double value = parseNumericEntry(text, current);
    return std::isfinite(value) ? value : current;
}
// The float twin serves the hang-to-focus and pan/tilt offset fields, which are stored as float,
// so that no entry takes a detour through double.
float finiteEntry(const std::string& text, float current) {
    const float value = parseNumericEntryFloat(text, current);
    return std::isfinite(value) ? value : current;
}

// Output ranges and zeros take whole numbers 0...65535 when the deciding half has integer
// output.
double wholeBy(const Conversion& deciding, double value) {
    // Rounding comes before clamping: 12.5 becomes 13, 70000 becomes 65535 and -3 becomes 0.
    // Without integer output the value passes through unchanged and unlimited.
    return deciding.integerOutput() ? std::clamp(std::round(value), 0.0, 65535.0) : value;
}

// Returns a reference into the caller's own Pose, so writing through it edits that copy and
// nothing is stored until the pose goes back through its setter. Fields not listed fall to rZ, so
// the caller must already have checked that the field is a position or rotation.
double& poseComponent(Pose& pose, Field field) {
    switch (field) {
        case Field::sourcePosX: return pose.x;
        case Field::sourcePosY: return pose.y;
        case Field::sourcePosZ: return pose.z;
        case Field::sourceRotX: return pose.rX;
        case Field::sourceRotY: return pose.rY;
        default: return pose.rZ;
    }
}
// Works like poseComponent(), with the Z component as the fallback, and has the same precondition
// on the field.
float& hangComponent(HangToFocus& hang, Field field) {
    switch (field) {
        case Field::sourceHangFocusX: return hang.x;
        case Field::sourceHangFocusY: return hang.y;
        default: return hang.z;
    }
}

// Ties an input offset field to its accessors, so that typing and arrow keys share one lookup
// instead of a switch each.
struct OffsetField {
    Field field;
    double (Conversion::*get)() const;
    void (Conversion::*set)(double);
};
constexpr OffsetField kOffsets[] = {
    {Field::inputXOffset, &Conversion::inputXOffset, &Conversion::setInputXOffset},
    {Field::inputZOffset, &Conversion::inputZOffset, &Conversion::setInputZOffset},
    {Field::inputYOffset, &Conversion::inputYOffset, &Conversion::setInputYOffset},
};
// Null means that the field is no input offset. commitTextEntry() uses that to go on to its next
// branch and nudgeField() to skip the step.
const OffsetField* offsetField(Field field) {
    for (const OffsetField& entry : kOffsets)
        if (entry.field == field) return &entry;
    return nullptr;
}

// The pan controls with the conversion's getters and setters; tilt alike.
struct AxisAccess {
    // The six controls of one axis. axisOf() searches exactly these, and commitTextEntry() treats
    // a match that is not one of the first five as the offset, so a field added here needs its own
    // branch there.
    Field lower, upper, outputLower, outputUpper, zero, offset;
    AngleRange (Conversion3D::*range)() const;
    void (Conversion3D::*setRange)(AngleRange);
    ClosedRange (Conversion3D::*outputRange)() const;
    bool (Conversion3D::*inverted)() const;
    // Takes the start and the end of the travel separately; the editor passes nullopt for the end
    // that was not edited.
    void (Conversion3D::*setTravel)(std::optional<double>, std::optional<double>);
    double (Conversion3D::*outputZero)() const;
    void (Conversion3D::*setOutputZero)(double);
    float (Conversion3D::*offsetValue)() const;
    void (Conversion3D::*setOffset)(float);
    // Selects whose integer-output flag rules the axis: the shadow's when true, the conversion's
    // when false.
    bool tilt;
};
// The initialisers are positional and must follow the member order of AxisAccess. Several
// neighbouring members have the same type, so two swapped entries would still compile and write to
// the wrong setting.
constexpr AxisAccess kPanTiltAxes[] = {
    {Field::panRangeLower, Field::panRangeUpper, Field::panOutputRangeLower, Field::panOutputRangeUpper,
     Field::panOutputZero, Field::panOffset, &Conversion3D::panRange, &Conversion3D::setPanRange,
     &Conversion3D::panOutputRange, &Conversion3D::panOutputRangeInverted, &Conversion3D::setPanOutputRange,
     &Conversion3D::panOutputZero, &Conversion3D::setPanOutputZero, &Conversion3D::panOffset,
     &Conversion3D::setPanOffset, false},
    {Field::tiltRangeLower, Field::tiltRangeUpper, Field::tiltOutputRangeLower, Field::tiltOutputRangeUpper,
     Field::tiltOutputZero, Field::tiltOffset, &Conversion3D::tiltRange, &Conversion3D::setTiltRange,
     &Conversion3D::tiltOutputRange, &Conversion3D::tiltOutputRangeInverted, &Conversion3D::setTiltOutputRange,
     &Conversion3D::tiltOutputZero, &Conversion3D::setTiltOutputZero, &Conversion3D::tiltOffset,
     &Conversion3D::setTiltOffset, true},
};
// Null means that the field belongs to neither axis, which lets commitTextEntry() use the result
// directly as a branch condition.
const AxisAccess* axisOf(Field field) {
    for (const AxisAccess& axis : kPanTiltAxes)
        for (Field f : {axis.lower, axis.upper, axis.outputLower, axis.outputUpper, axis.zero, axis.offset})
            if (f == field) return &axis;
    return nullptr;
}

// Start and end of an output travel: the stored range read through its inverted flag.
std::pair<double, double> travel(const Conversion3D& aiming, const AxisAccess& axis) {
    // The stored range holds its ends as lower and upper, with the direction kept apart. A range
    // of 0 to 65535 with the inverted flag set therefore reads as start 65535, end 0.
    const ClosedRange range = (aiming.*axis.outputRange)();
    return (aiming.*axis.inverted)() ? std::pair{range.upper, range.lower} : std::pair{range.lower, range.upper};
}

}  // namespace

// The two overloads give the file-local template a public face and keep a float entry in float.
double wrappedAngle(double degrees) { return wrap(degrees); }
float wrappedAngle(float degrees) { return wrap(degrees); }

// The table controller receives references taken from outputs_, so outputs_ must be constructed
// before points_; the declaration order in the class guarantees this and should not be changed.
// Its callbacks capture this, which is sound because points_ is a member and ends with the
// controller. Through them the distance table follows the same editable state and logs its entries
// in the same way as the fields.
InputOutputSourceTargetViewController::InputOutputSourceTargetViewController(SourceTargetView& view,
                                                                             MapPointListView& table,
                                                                             EditorHandover handover, Services services,
                                                                             OutputServices outputs)
    : InputOutputController(view, std::move(handover), services),
      view_(view),
      outputs_(std::move(outputs)),
      points_(table, MapPointTableKind::distance, conversion(),
              MapPointListController::Services{.show = services.show,
                                               .store = services.store,
                                               .alerts = outputs_.alerts,
                                               .pasteboard = outputs_.pasteboard,
                                               .editable = [this] { return editable(); },
                                               .textEntered = [this](const std::string& text) {
                                                   return textEntered(text);
                                               }}) {}

// The precondition for dereferencing both halves and their 3D settings. It has to be asked again
// after a modal alert, since the editor may by then hold another pair or none.
bool InputOutputSourceTargetViewController::pairReady() const {
    return conversion() && shadowConversion() && conversion()->conversion3D() && shadowConversion()->conversion3D();
}

void InputOutputSourceTargetViewController::refresh() {
    if (!conversion() || !conversion()->conversion3D() || !shadowConversion()) return;
    systemInfo("[Display] Input Output 3D, Conversion: " + conversion()->logContext());
    showControls();
    points_.reload();
}

// Needs only the conversion; the shadow is handed over as a plain pointer that may be null. When
// no state can be built the view keeps what it shows. Refused edits call this too, because
// redrawing from the model is what puts the old value back into a control.
void InputOutputSourceTargetViewController::showControls() {
    if (!conversion()) return;
    if (std::optional<SourceTargetEditorState> state =
            sourceTargetEditorState(*conversion(), shadowConversion().get(), controllerItems(), services().show()))
        view_.showState(*state);
}

// Performs no null check, so callers rely on pairReady().
const std::shared_ptr<Conversion>& InputOutputSourceTargetViewController::half(SourceTargetHalf which) const {
    return which == SourceTargetHalf::primary ? conversion() : shadowConversion();
}

// Asked anew for each use and not stored, so a runtime that comes or goes is noticed. The result
// may be null and callers that use it directly test for that.
ConversionOutputEngine* InputOutputSourceTargetViewController::engine() const {
    return outputs_.engine ? outputs_.engine() : nullptr;
}

ConversionOutput InputOutputSourceTargetViewController::outputs() const {
    return ConversionOutput(engine());
}

// The conversion stands for the pair here, even when only the shadow's enabled flag has changed.
void InputOutputSourceTargetViewController::stateChanged() {
    if (outputs_.conversionStateChanged) outputs_.conversionStateChanged(conversion());
}

// The braced list copies the shared pointers, so both conversions stay alive until the loop ends
// even if a change makes the editor let go of them.
void InputOutputSourceTargetViewController::switchPairOff() {
    const ConversionOutput out = outputs();
    for (const std::shared_ptr<Conversion>& each : {conversion(), shadowConversion()})
        out.change(each, [&] { each->setEnabled(false); });
}

// Logs before anyone asks whether editing is allowed, so an entry into a locked editor leaves a
// line as well. The result tells only whether the pair exists, not whether the text was
// acceptable.
bool InputOutputSourceTargetViewController::textEntered(const std::string& text) {
    if (!pairReady()) return false;
    logTextEntered("InputOutputOffset", text);
    return true;
}

// Finds the field's group by a chain of tests, parses the text against the stored value, writes
// both halves where the setting is shared, and puts the stored number back into the field where
// rounding, wrapping or refusal may have made it differ from the text. Entries that are refused
// still end the edit with true.
bool InputOutputSourceTargetViewController::commitTextEntry(Field field, const std::string& text) {
    if (!textEntered(text)) return false;
    // A locked editor lets the edit end but stores and saves nothing.
    if (!editable()) return true;
    Conversion& c = *conversion();
    Conversion& s = *shadowConversion();
    Conversion3D& a = *c.conversion3D();
    Conversion3D& sa = *s.conversion3D();
    const auto show = [this](Field f, double value) { view_.showText(f, numberText(value)); };

    // The comparison relies on the enum listing the three positions and then the three rotations
    // without a gap. A field inserted between them would be taken for a pose component.
    if (field >= Field::sourcePosX && field <= Field::sourceRotZ) {
        Pose pose = a.sourcePose();
        // A reference into the local pose, so the assignments below change the pose that
        // setSourcePose() then stores.
        double& value = poseComponent(pose, field);
        value = finiteEntry(text, value);
        const bool rotation = field >= Field::sourceRotX;
        if (rotation) value = wrappedAngle(value);
        a.setSourcePose(pose);
        // Only the edited component is copied across; the shadow's other five keep their own
        // values.
        Pose shadowPose = sa.sourcePose();
        poseComponent(shadowPose, field) = value;
        sa.setSourcePose(shadowPose);
        // Wrapping may have changed the number, as when 270 is stored as -90, so the field gets
        // the stored form.
        if (rotation) show(field, value);
    } else if (field >= Field::sourceHangFocusX && field <= Field::sourceHangFocusZ) {
        // Same pattern as the pose: edit a copy through a reference, store it, then carry the one
        // component over to the shadow.
        HangToFocus hang = a.sourceHangToFocus();
        float& value = hangComponent(hang, field);
        value = finiteEntry(text, value);
        a.setSourceHangToFocus(hang);
        HangToFocus shadowHang = sa.sourceHangToFocus();
        hangComponent(shadowHang, field) = value;
        sa.setSourceHangToFocus(shadowHang);
    } else if (const AxisAccess* axis = axisOf(field)) {
        // Pan obeys the conversion's integer-output flag and tilt the shadow's, although the
        // resulting value is written to both halves.
        const Conversion& deciding = axis->tilt ? s : c;
        if (field == axis->lower || field == axis->upper) {
            const AngleRange stored = (a.*axis->range)();
            const bool lower = field == axis->lower;
            const float current = lower ? stored.lower : stored.upper;
            // Parsed without finiteEntry(), because here an unreadable number has to count as
            // refused and not as a repeat of the current one.
            const float value = parseNumericEntryFloat(text, current);
            // The ends may meet but not cross. With -270 to 270 stored, 300 as the lower end is
            // refused and the field returns to -270, while 270 is accepted.
            const bool accepted =
                std::isfinite(value) && (lower ? value <= stored.upper : stored.lower <= value);
            if (accepted) {
                const AngleRange range = lower ? AngleRange{value, stored.upper} : AngleRange{stored.lower, value};
                (a.*axis->setRange)(range);
                (sa.*axis->setRange)(range);
            } else {
                show(field, current);
            }
        } else if (field == axis->outputLower || field == axis->outputUpper) {
            // Start and end are meant in the direction of travel, not as smaller and larger
            // number, so on an inverted axis the start field holds the upper value.
            const bool start = field == axis->outputLower;
            const auto [from, to] = travel(a, *axis);
            const double value = wholeBy(deciding, finiteEntry(text, start ? from : to));
            // Each call names only the edited end and leaves the other as nullopt.
            for (Conversion3D* each : {&a, &sa})
                start ? (each->*axis->setTravel)(value, std::nullopt) : (each->*axis->setTravel)(std::nullopt, value);
            // Read back from the conversion instead of reusing the typed value, so the field shows
            // the end as the model now holds it.
            const auto [newFrom, newTo] = travel(a, *axis);
            show(field, start ? newFrom : newTo);
            const ClosedRange range = (a.*axis->outputRange)();
            // A change to either end moves the output zero to the middle and replaces a zero
            // entered earlier. 0 to 65535 gives 32767.5, stored as 32768 with integer output. The
            // middle is the same in both directions, so the inverted flag plays no part.
            double zero = (range.lower + range.upper) * 0.5;
            if (deciding.integerOutput()) zero = std::round(zero);
            (a.*axis->setOutputZero)(zero);
            (sa.*axis->setOutputZero)(zero);
            show(axis->zero, zero);
        } else if (field == axis->zero) {
            // The zero is limited only by wholeBy(); it is not compared with the travel, so it may
            // lie outside it.
            const double value = wholeBy(deciding, finiteEntry(text, (a.*axis->outputZero)()));
            (a.*axis->setOutputZero)(value);
            (sa.*axis->setOutputZero)(value);
            show(field, value);
        } else {
            // Offsets are angles and wrap like the source rotations: 200 is stored and shown as
            // -160.
            const float value = wrappedAngle(finiteEntry(text, (a.*axis->offsetValue)()));
            (a.*axis->setOffset)(value);
            (sa.*axis->setOffset)(value);
            show(field, value);
        }
    } else if (const OffsetField* offset = offsetField(field)) {
        (c.*offset->set)(finiteEntry(text, (c.*offset->get)()));
        (s.*offset->set)((c.*offset->get)());
        // The shadow was given the conversion's value as read back after its setter, and the field
        // shows that same value, so the three agree even if a setter adjusts its input.
        show(field, (c.*offset->get)());
    } else if (field == Field::inhibitLevel) {
        // Read as an absolute number, with no current value to build on. Both 0 and 100 are
        // allowed; text that is no number, NaN or anything outside leaves the level alone, and the
        // line that shows it afterwards restores the old number.
        const std::optional<double> level = readDouble(text);
        if (level && *level >= 0 && *level <= 100) {
            c.setInhibitLevel(*level);
            s.setInhibitLevel(*level);
        }
        show(field, c.inhibitLevel());
    } else if (field == Field::outputAddressPrimary || field == Field::outputAddressSecondary) {
        const bool primary = field == Field::outputAddressPrimary;
        // The host is told only about the primary address; an edit of the shadow's address is
        // stored without that call.
        commitAddress(primary ? conversion() : shadowConversion(), text);
        if (primary) outputsChanged(conversion());
    } else if (field == Field::outputOutputPrimary || field == Field::outputOutputSecondary) {
        const std::shared_ptr<Conversion>& half =
            field == Field::outputOutputPrimary ? conversion() : shadowConversion();
        // The text is stored as typed, including an empty one. The engine's caches are then
        // refreshed for this half, provided there is an engine and it has caches.
        half->setOutput(text);
        if (ConversionOutputEngine* engine = this->engine())
            if (ConversionOutputCaches* caches = engine->outputCaches()) caches->refresh(half);
        if (field == Field::outputOutputPrimary) outputsChanged(conversion());
    }
    // Reached from accepted and refused entries alike, once the editor is known to be editable.
    save();
    return true;
}

// Passing universe 0 leaves the half unaddressed by the test that changeType() and
// changeOutputSystem() apply.
void InputOutputSourceTargetViewController::commitAddress(const std::shared_ptr<Conversion>& half,
                                                          const std::string& text) {
    const ConversionOutput outputs = this->outputs();
    if (text.empty()) {
        // No DMX address: OSC and UDP outputs show as virtual; an sACN output keeps its slot.
        if (half->outputSystemType() != OutputSystemType::sAcn)
            outputs.reassign(half, AddressType::output, 0, 9999);
        return;
    }
    // A 16-bit output needs the next slot for its fine byte, in either form of the text.
    const std::optional<DMXAddress> address = parseDMXAddress(text, DMXAddressPolicy{.bit16 = half->bit16()});
    // Text that gives no valid address changes nothing, so the half keeps the slot it had.
    if (address) outputs.reassign(half, AddressType::output, address->universe, address->address);
}

// Callers pass the conversion and never the shadow. Without a callback nothing happens.
void InputOutputSourceTargetViewController::outputsChanged(const std::shared_ptr<Conversion>& half) {
    if (outputs_.conversionOutputsChanged) outputs_.conversionOutputsChanged({half});
}

// Two ways out: branches that hand over to a change... method return at once, because that method
// saves when it has changed something, while branches that end in break share the save at the
// bottom.
void InputOutputSourceTargetViewController::applyPopupSelection(SourceTargetPopup popup, int item,
                                                                std::int64_t identifier) {
    if (!pairReady() || !editable()) return;
    using P = SourceTargetPopup;
    switch (popup) {
        case P::timeController:
        case P::inputXOffsetController:
        case P::inputYOffsetController:
        case P::inputZOffsetController: changeController(popup, item, identifier); return;
        case P::conversionType: {
            // The identifier is compared with the three types this editor handles instead of being
            // cast, so an unknown number changes nothing.
            for (ConversionType type : {ConversionType::sourceTargetPanTilt, ConversionType::sourceTargetDistance,
                                        ConversionType::sourceTargetDistanceIntensity})
                if (static_cast<std::int64_t>(type) == identifier) changeType(type);
            return;
        }
        case P::sourceCoordinate: changeSourceCoordinate(item, identifier); return;
        case P::sourceRotationScheme:
        case P::moveOptions: {
            // Guards against no selection (-1) and positions past the end of the menu.
            if (item < 0 || item >= (popup == P::moveOptions ? 3 : 6)) break;
            for (const std::shared_ptr<Conversion>& each : {conversion(), shadowConversion()}) {
                Conversion3D& aiming = *each->conversion3D();
                // Move options are stored by the item's position in the menu, rotation schemes by
                // the number the item carries. Reordering the move options menu would therefore
                // change what is stored.
                if (popup == P::moveOptions)
                    aiming.setMoveOptions(static_cast<MoveOptions>(item));
                else
                    aiming.setRotationScheme(static_cast<RotationScheme>(identifier));
            }
            break;
        }
        case P::outputOutputSystemPrimary: changeOutputSystem(SourceTargetHalf::primary, identifier); return;
        case P::outputOutputSystemSecondary: changeOutputSystem(SourceTargetHalf::shadow, identifier); return;
        case P::outputChanParamPrimary:
        case P::outputChanParamSecondary: {
            const SourceTargetHalf which =
                popup == P::outputChanParamPrimary ? SourceTargetHalf::primary : SourceTargetHalf::shadow;
            if (item == 2) {
                clearChannelParameter(which);
            } else {
                // Other items assign nothing here; redrawing brings the pop-up back to the stored
                // assignment. A real choice arrives through chooseParameter().
                if (which == SourceTargetHalf::primary) outputsChanged(conversion());
                showControls();
            }
            break;
        }
        case P::count: break;
    }
    save();
}

// Resolves the choice once, before any write, so both halves get the same controller or neither
// changes.
void InputOutputSourceTargetViewController::changeController(SourceTargetPopup popup, int item,
                                                             std::int64_t identifier) {
    const std::optional<ControllerChoice> choice = resolveController(item, identifier);
    if (!choice) {
        // The variable went meanwhile: the pop-up shows the stored controller again.
        showControls();
        return;
    }
    using P = SourceTargetPopup;
    logPopupSelected(popup == P::timeController ? "TimeController" : "InputOffsetController", choice->logText);
    for (const std::shared_ptr<Conversion>& each : {conversion(), shadowConversion()}) {
        switch (popup) {
            case P::timeController: each->setTimeController(choice->identifier); break;
            case P::inputXOffsetController: each->setInputXOffsetController(choice->identifier); break;
            case P::inputYOffsetController: each->setInputYOffsetController(choice->identifier); break;
            // The default stands for the Z offset; a further controller pop-up routed here would
            // end up in it unless it gets a case of its own.
            default: each->setInputZOffsetController(choice->identifier); break;
        }
    }
    save();
}

// Item 0 stands for no coordinate and is stored as identifier 0, whatever number came with it.
void InputOutputSourceTargetViewController::changeSourceCoordinate(int item, std::int64_t identifier) {
    if (item != 0) {
        // The coordinate the item named, wherever it stands now; gone, nothing changes.
        const auto coordinates = services().show().coordinates();
        const bool present = std::any_of(coordinates.begin(), coordinates.end(), [&](const auto& each) {
            // Entries of the list that are not a Coordinate are passed over, even if their
            // identifier happens to match.
            const auto* coordinate = dynamic_cast<const Coordinate*>(each.get());
            return coordinate && coordinate->identifier() == identifier;
        });
        if (!present) {
            showControls();
            return;
        }
    } else {
        identifier = 0;
    }
    conversion()->conversion3D()->setSourceCoordinateIdentifier(identifier);
    shadowConversion()->conversion3D()->setSourceCoordinateIdentifier(identifier);
    // The source held by the conversion's monitor belongs to the previous choice and is dropped
    // before the controls are drawn.
    conversion()->monitor().setSource(std::nullopt);
    showControls();
    save();
}

// An enabled pair runs its shadow only for pan/tilt, so the shadow's enabled state is settled
// before the new type is written. Leaving pan/tilt switches the shadow off; entering it switches
// the shadow on, unless the shadow is an sACN output without an address. In that case the user may
// continue, which disables the conversion and leaves the shadow off. For a disabled conversion
// only the type changes.
void InputOutputSourceTargetViewController::changeType(ConversionType type) {
    Conversion& c = *conversion();
    if (type == c.conversionType()) return;
    const std::shared_ptr<Conversion>& shadow = shadowConversion();
    const ConversionOutput out = outputs();
    if (c.enabled()) {
        if (type != ConversionType::sourceTargetPanTilt) {
            out.change(shadow, [&] { shadow->setEnabled(false); });
        } else if (shadow->outputSystemType() == OutputSystemType::sAcn &&
                   (shadow->outputUniverse() == 0 || shadow->outputAddress() >= kNoOutputAddress)) {
            const Alert alert{Alert::Style::warning,
                              "Unaddressed channel",
                              "The tilt channel is unaddressed and the output cannot be changed while this conversion "
                              "is enabled.\n\nSelect continue to disable this conversion and assign the new output.",
                              {"Continue", "Cancel"}};
            const bool go = outputs_.alerts.runModal(alert) == 0;
            // The alert's loop may have run anything meanwhile.
            if (!go || !editable() || !pairReady()) {
                showControls();
                return;
            }
            // Uses conversion() and not the reference taken at the top, because the alert may have
            // left the editor with a different conversion.
            out.change(conversion(), [&] { conversion()->setEnabled(false); });
            stateChanged();
        } else {
            out.change(shadow, [&] { shadow->setEnabled(true); });
            // Desk-control levels reach the tilt half at once.
            const std::int64_t universe = shadow->controlUniverse();
            // The engine takes 16-bit universe numbers, so the range is tested before the cast;
            // 65536 would otherwise turn into 0. A control universe of 0 or below asks for
            // nothing.
            if (ConversionOutputEngine* engine = this->engine(); engine && universe > 0 && universe <= 65535) {
                const std::uint16_t universes[] = {static_cast<std::uint16_t>(universe)};
                engine->requestAllLevels(universes);
            }
        }
    }
    // Both halves must carry the same type, so it is written to the shadow as well, whether or not
    // the shadow is in use.
    conversion()->setConversionType(type);
    shadow->setConversionType(type);
    showControls();
    points_.reload();
    stateChanged();
    save();
}

// Affects one half's output system, yet a needed disable applies to the pair: the halves are
// switched off together. The question arises only when the target system is sACN, this half is
// enabled and it has no address.
void InputOutputSourceTargetViewController::changeOutputSystem(SourceTargetHalf which, std::int64_t identifier) {
    const auto& table = outputSystemTypeTable();
    // Only types listed in the table are accepted; any other identifier returns without touching
    // model or view.
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const auto& r) { return static_cast<std::int64_t>(r.type) == identifier; });
    if (row == table.end()) return;
    const OutputSystemType type = row->type;
    const std::shared_ptr<Conversion>& h = half(which);
    // An address needs both parts: universe 5 with an address at or above kNoOutputAddress still
    // counts as unaddressed.
    const bool addressed = h->outputUniverse() != 0 && h->outputAddress() < kNoOutputAddress;
    if (type == OutputSystemType::sAcn && h->enabled() && !addressed) {
        const Alert alert{Alert::Style::warning,
                          "Unaddressed conversion",
                          "This output system cannot be assigned to unaddressed and enabled conversions.\n\nSelect "
                          "continue to disable this conversion and assign the output system.",
                          {"Continue", "Cancel"}};
        const bool go = outputs_.alerts.runModal(alert) == 0;
        if (!go || !editable() || !pairReady()) {
            showControls();
            return;
        }
        // Must come before the output system changes, so that no enabled half is ever an
        // unaddressed sACN output.
        switchPairOff();
        stateChanged();
    }
    outputs().reassign(h, type);
    // Eligibility is only withdrawn here; going back to sACN does not restore it.
    if (type != OutputSystemType::sAcn) h->setNativeFadeEligible(false);
    if (which == SourceTargetHalf::primary) outputsChanged(conversion());
    showControls();
    save();
}

// Does not save; applyPopupSelection() does so after this returns.
void InputOutputSourceTargetViewController::clearChannelParameter(SourceTargetHalf which) {
    // The half keeps its last address, output system, 16-bit flag, template and geometry.
    const std::shared_ptr<Conversion>& h = half(which);
    h->setChannel(nullptr);
    h->setParameter(nullptr);
    // Called after both pointers are cleared, so the patch tables are redrawn without this half's
    // assignment.
    if (outputs_.refreshConsolePatch) outputs_.refreshConsolePatch();
    if (which == SourceTargetHalf::primary) outputsChanged(conversion());
    showControls();
}

// The click is logged before the editable test, so one on a locked editor leaves a trace but
// changes nothing.
void InputOutputSourceTargetViewController::applyCheckbox(SourceTargetCheck check, bool on) {
    if (!pairReady()) return;
    logCheckChanged(on);
    if (!editable()) return;
    using C = SourceTargetCheck;
    Conversion& c = *conversion();
    Conversion& s = *shadowConversion();
    switch (check) {
        case C::integerOutputPrimary:
        case C::integerOutputSecondary: {
            // Set on the chosen half alone, since each half's flag decides the rounding for its
            // own axis in commitTextEntry().
            Conversion& target = check == C::integerOutputPrimary ? c : s;
            logConversionChange(target.logContext(), "IntegerOutput", on);
            target.setIntegerOutput(on);
            break;
        }
        case C::linear:
            logConversionChange(c.logContext(), "Linear", on);
            c.setLinear(on);
            break;
        case C::panContinous:
            c.conversion3D()->setPanContinous(on);
            s.conversion3D()->setPanContinous(on);
            break;
        case C::tiltContinous:
            c.conversion3D()->setTiltContinous(on);
            s.conversion3D()->setTiltContinous(on);
            break;
        case C::outputAddressBit16Primary:
        case C::outputAddressBit16Secondary: {
            // The shadow's flag changes without a call to the host, as with its address. Address
            // 511 is the last that is accepted, with its fine byte on 512.
            const bool primary = check == C::outputAddressBit16Primary;
            const std::shared_ptr<Conversion>& h = primary ? conversion() : shadowConversion();
            // A fine byte past slot 512 does not exist: the click is undone.
            if (on && h->outputAddress() > 511) break;
            outputs().change(h, [&] { h->setBit16(on); });
            if (primary) outputsChanged(conversion());
            break;
        }
        case C::count: break;
    }
    // A refused 16-bit click arrives here too, and this redraw is what resets its box.
    showControls();
    points_.refreshKeepingSelection();
    save();
}

// Channels without a fixture are left out because they would open an empty submenu. Without a
// console the menu is empty.
std::vector<PatchMenuItem> InputOutputSourceTargetViewController::patchChannels() const {
    std::vector<PatchMenuItem> items;
    const std::shared_ptr<Console> console = services().show().console();
    if (!console) return items;
    for (const std::shared_ptr<Channel>& channel : console->channels())
        if (channel->fixture()) items.push_back({std::to_string(channel->number()), channel->identifier()});
    return items;
}

// A channel that has gone, or has lost its fixture since the menu was built, gives an empty list.
std::vector<PatchMenuItem> InputOutputSourceTargetViewController::patchParameters(const Uuid& channel) const {
    std::vector<PatchMenuItem> items;
    const std::shared_ptr<Console> console = services().show().console();
    if (!console) return items;
    for (const std::shared_ptr<Channel>& each : console->channels()) {
        if (each->identifier() != channel) continue;
        if (const std::shared_ptr<Fixture> fixture = each->fixture())
            for (const std::shared_ptr<Parameter>& parameter : fixture->parameters())
                items.push_back({parameter->label(), parameter->identifier()});
        break;
    }
    return items;
}

// Returns both pointers or neither, never half a pair. chooseParameter() depends on this when it
// tests only the channel before using the parameter.
std::pair<std::shared_ptr<Channel>, std::shared_ptr<Parameter>> InputOutputSourceTargetViewController::patchPair(
    const Uuid& channel, const Uuid& parameter) const {
    const std::shared_ptr<Console> console = services().show().console();
    if (!console) return {};
    for (const std::shared_ptr<Channel>& each : console->channels()) {
        if (each->identifier() != channel) continue;
        const std::shared_ptr<Fixture> fixture = each->fixture();
        if (!fixture) return {};
        for (const std::shared_ptr<Parameter>& found : fixture->parameters())
            if (found->identifier() == parameter) return {each, found};
        return {};
    }
    return {};
}

// Works in a fixed order: look up, ask, check and look up again, switch off if needed, assign,
// then tell the host and redraw. The identifiers, not the pointers, carry the choice across the
// alerts, so an object removed meanwhile is not assigned.
void InputOutputSourceTargetViewController::chooseParameter(SourceTargetHalf which, const Uuid& channelIdentifier,
                                                            const Uuid& parameterIdentifier) {
    if (!pairReady() || !editable()) return;
    auto [channel, parameter] = patchPair(channelIdentifier, parameterIdentifier);
    if (!channel) return;
    const bool panTilt = conversion()->conversionType() == ConversionType::sourceTargetPanTilt;
    // The parameter's own output system takes precedence; the channel's applies when the parameter
    // has none.
    const OutputSystemType brought = parameter->outputSystemType().value_or(channel->outputSystemType());
    // The conversion's enabled flag stands for the pair, even when the parameter is meant for the
    // shadow.
    const bool blocked =
        conversion()->enabled() && brought == OutputSystemType::sAcn && leavesUnaddressed(*channel, *parameter);
    // Both questions come before any change, so Cancel at either leaves the pair as it was.
    if (blocked && outputs_.alerts.runModal(unaddressedChannelAlert(true)) != 0) return;
    const std::shared_ptr<Conversion>& target = half(which);
    // Either pointer missing counts as not patched. The alert names the pan or tilt half only for
    // the pan/tilt type and gets an empty name otherwise.
    if (!target->channel() || !target->parameter()) {
        const char* named = !panTilt ? "" : which == SourceTargetHalf::primary ? "pan" : "tilt";
        if (outputs_.alerts.runModal(changeAssignmentAlert(true, named)) != 0) return;
    }
    // The alerts' loop may have run anything: the pair and the patch as they are now.
    if (!editable() || !pairReady()) return;
    // Replaces the first lookup's pointers. If the channel, its fixture or the parameter has gone,
    // the controls are redrawn and the model stays as it was.
    std::tie(channel, parameter) = patchPair(channelIdentifier, parameterIdentifier);
    if (!channel) {
        showControls();
        return;
    }
    if (blocked) {
        // The pair goes off before the assignment, so the unaddressed channel does not reach an
        // enabled output.
        switchPairOff();
        stateChanged();
    }
    assignChannelParameter(services().show(), engine(), target, channel, parameter);
    if (which == SourceTargetHalf::primary) outputsChanged(conversion());
    if (outputs_.refreshConsolePatch) outputs_.refreshConsolePatch();
    showControls();
    save();
}

// Needs less than the other handlers: the conversion alone is enough, and a missing shadow is
// skipped. The step starts from the stored offset, not from text still being typed. A locked
// editor takes the key without changing or saving anything.
bool InputOutputSourceTargetViewController::nudgeField(std::optional<Field> field, NudgeKey key) {
    if (!conversion()) return false;
    if (!editable()) return true;
    // A missing field and a field that is no offset both give null here, so they pass straight on
    // to the save.
    if (const OffsetField* offset = field ? offsetField(*field) : nullptr) {
        Conversion& c = *conversion();
        (c.*offset->set)(stepped((c.*offset->get)(), nudgeStep(key)));
        if (shadowConversion()) (shadowConversion().get()->*offset->set)((c.*offset->get)());
        view_.showText(*field, numberText((c.*offset->get)()));
    }
    save();
    return true;
}

}  // namespace pelomar
