#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"

#include <cmath>
#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionOutput.h"
#include "model/Formatting.h"
#include "model/Settings.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

using F = SourceTargetField;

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
float finiteEntry(const std::string& text, float current) {
    const float value = parseNumericEntryFloat(text, current);
    return std::isfinite(value) ? value : current;
}

// Output ranges and zeros take whole numbers 0...65535 when the deciding half has integer
// output.
double wholeBy(const Conversion& deciding, double value) {
    return deciding.integerOutput() ? std::clamp(std::round(value), 0.0, 65535.0) : value;
}

double& poseComponent(Pose& pose, F field) {
    switch (field) {
        case F::sourcePosX: return pose.x;
        case F::sourcePosY: return pose.y;
        case F::sourcePosZ: return pose.z;
        case F::sourceRotX: return pose.rX;
        case F::sourceRotY: return pose.rY;
        default: return pose.rZ;
    }
}
float& hangComponent(HangToFocus& hang, F field) {
    switch (field) {
        case F::sourceHangFocusX: return hang.x;
        case F::sourceHangFocusY: return hang.y;
        default: return hang.z;
    }
}

struct OffsetField {
    F field;
    double (Conversion::*get)() const;
    void (Conversion::*set)(double);
};
constexpr OffsetField kOffsets[] = {
    {F::inputXOffset, &Conversion::inputXOffset, &Conversion::setInputXOffset},
    {F::inputZOffset, &Conversion::inputZOffset, &Conversion::setInputZOffset},
    {F::inputYOffset, &Conversion::inputYOffset, &Conversion::setInputYOffset},
};
const OffsetField* offsetField(F field) {
    for (const OffsetField& entry : kOffsets)
        if (entry.field == field) return &entry;
    return nullptr;
}

// The pan controls with the conversion's getters and setters; tilt alike.
struct AxisAccess {
    F lower, upper, outputLower, outputUpper, zero, offset;
    AngleRange (Conversion3D::*range)() const;
    void (Conversion3D::*setRange)(AngleRange);
    ClosedRange (Conversion3D::*outputRange)() const;
    bool (Conversion3D::*inverted)() const;
    void (Conversion3D::*setTravel)(std::optional<double>, std::optional<double>);
    double (Conversion3D::*outputZero)() const;
    void (Conversion3D::*setOutputZero)(double);
    float (Conversion3D::*offsetValue)() const;
    void (Conversion3D::*setOffset)(float);
    bool tilt;
};
constexpr AxisAccess kAxes[] = {
    {F::panRangeLower, F::panRangeUpper, F::panOutputRangeLower, F::panOutputRangeUpper, F::panOutputZero,
     F::panOffset, &Conversion3D::panRange, &Conversion3D::setPanRange, &Conversion3D::panOutputRange,
     &Conversion3D::panOutputRangeInverted, &Conversion3D::setPanOutputRange, &Conversion3D::panOutputZero,
     &Conversion3D::setPanOutputZero, &Conversion3D::panOffset, &Conversion3D::setPanOffset, false},
    {F::tiltRangeLower, F::tiltRangeUpper, F::tiltOutputRangeLower, F::tiltOutputRangeUpper, F::tiltOutputZero,
     F::tiltOffset, &Conversion3D::tiltRange, &Conversion3D::setTiltRange, &Conversion3D::tiltOutputRange,
     &Conversion3D::tiltOutputRangeInverted, &Conversion3D::setTiltOutputRange, &Conversion3D::tiltOutputZero,
     &Conversion3D::setTiltOutputZero, &Conversion3D::tiltOffset, &Conversion3D::setTiltOffset, true},
};
const AxisAccess* axisOf(F field) {
    for (const AxisAccess& axis : kAxes)
        for (F f : {axis.lower, axis.upper, axis.outputLower, axis.outputUpper, axis.zero, axis.offset})
            if (f == field) return &axis;
    return nullptr;
}

// Start and end of an output travel: the stored range read through its inverted flag.
std::pair<double, double> travel(const Conversion3D& aiming, const AxisAccess& axis) {
    const ClosedRange range = (aiming.*axis.outputRange)();
    return (aiming.*axis.inverted)() ? std::pair{range.upper, range.lower} : std::pair{range.lower, range.upper};
}

}  // namespace

double wrappedAngle(double degrees) { return wrap(degrees); }
float wrappedAngle(float degrees) { return wrap(degrees); }

InputOutputSourceTargetViewController::InputOutputSourceTargetViewController(SourceTargetView& view,
                                                                             EditorHandover handover,
                                                                             Services services, OutputServices outputs)
    : InputOutputController(view, std::move(handover), std::move(services)),
      view_(view),
      outputs_(std::move(outputs)) {}

bool InputOutputSourceTargetViewController::pairReady() const {
    return conversion() && shadowConversion() && conversion()->conversion3D() && shadowConversion()->conversion3D();
}

void InputOutputSourceTargetViewController::refresh() {
    if (!conversion()) return;
    std::optional<SourceTargetEditorState> state =
        sourceTargetEditorState(*conversion(), shadowConversion().get(), controllerItems(), services().show());
    if (!state) return;
    systemInfo("[Display] Input Output 3D, Conversion: " + conversion()->logContext());
    view_.showState(*state);
}

bool InputOutputSourceTargetViewController::commitTextEntry(F field, const std::string& text) {
    if (!pairReady()) return false;
    logTextEntered("InputOutputOffset", text);
    if (!editable()) return true;
    Conversion& c = *conversion();
    Conversion& s = *shadowConversion();
    Conversion3D& a = *c.conversion3D();
    Conversion3D& sa = *s.conversion3D();
    const auto show = [this](F f, double value) { view_.showText(f, numberText(value)); };

    if (field >= F::sourcePosX && field <= F::sourceRotZ) {
        Pose pose = a.sourcePose();
        double& value = poseComponent(pose, field);
        value = finiteEntry(text, value);
        const bool rotation = field >= F::sourceRotX;
        if (rotation) value = wrappedAngle(value);
        a.setSourcePose(pose);
        Pose shadowPose = sa.sourcePose();
        poseComponent(shadowPose, field) = value;
        sa.setSourcePose(shadowPose);
        if (rotation) show(field, value);
    } else if (field >= F::sourceHangFocusX && field <= F::sourceHangFocusZ) {
        HangToFocus hang = a.sourceHangToFocus();
        float& value = hangComponent(hang, field);
        value = finiteEntry(text, value);
        a.setSourceHangToFocus(hang);
        HangToFocus shadowHang = sa.sourceHangToFocus();
        hangComponent(shadowHang, field) = value;
        sa.setSourceHangToFocus(shadowHang);
    } else if (const AxisAccess* axis = axisOf(field)) {
        const Conversion& deciding = axis->tilt ? s : c;
        if (field == axis->lower || field == axis->upper) {
            const AngleRange stored = (a.*axis->range)();
            const bool lower = field == axis->lower;
            const float current = lower ? stored.lower : stored.upper;
            const float value = parseNumericEntryFloat(text, current);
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
            const bool start = field == axis->outputLower;
            const auto [from, to] = travel(a, *axis);
            const double value = wholeBy(deciding, finiteEntry(text, start ? from : to));
            for (Conversion3D* each : {&a, &sa})
                start ? (each->*axis->setTravel)(value, std::nullopt) : (each->*axis->setTravel)(std::nullopt, value);
            const auto [newFrom, newTo] = travel(a, *axis);
            show(field, start ? newFrom : newTo);
            const ClosedRange range = (a.*axis->outputRange)();
            double zero = (range.lower + range.upper) * 0.5;
            if (deciding.integerOutput()) zero = std::round(zero);
            (a.*axis->setOutputZero)(zero);
            (sa.*axis->setOutputZero)(zero);
            show(axis->zero, zero);
        } else if (field == axis->zero) {
            const double value = wholeBy(deciding, finiteEntry(text, (a.*axis->outputZero)()));
            (a.*axis->setOutputZero)(value);
            (sa.*axis->setOutputZero)(value);
            show(field, value);
        } else {
            const float value = wrappedAngle(finiteEntry(text, (a.*axis->offsetValue)()));
            (a.*axis->setOffset)(value);
            (sa.*axis->setOffset)(value);
            show(field, value);
        }
    } else if (const OffsetField* offset = offsetField(field)) {
        (c.*offset->set)(finiteEntry(text, (c.*offset->get)()));
        (s.*offset->set)((c.*offset->get)());
        show(field, (c.*offset->get)());
    } else if (field == F::inhibitLevel) {
        const std::optional<double> level = readDouble(text);
        if (level && *level >= 0 && *level <= 100) {
            c.setInhibitLevel(*level);
            s.setInhibitLevel(*level);
        }
        show(field, c.inhibitLevel());
    } else if (field == F::outputAddressPrimary || field == F::outputAddressSecondary) {
        const bool primary = field == F::outputAddressPrimary;
        commitAddress(primary ? conversion() : shadowConversion(), text);
        if (primary) outputsChanged(conversion());
    } else if (field == F::outputOutputPrimary || field == F::outputOutputSecondary) {
        const std::shared_ptr<Conversion>& half =
            field == F::outputOutputPrimary ? conversion() : shadowConversion();
        half->setOutput(text);
        if (ConversionOutputEngine* engine = outputs_.engine ? outputs_.engine() : nullptr)
            if (ConversionOutputCaches* caches = engine->outputCaches()) caches->refresh(half);
        if (field == F::outputOutputPrimary) outputsChanged(conversion());
    }
    save();
    return true;
}

void InputOutputSourceTargetViewController::commitAddress(const std::shared_ptr<Conversion>& half,
                                                          const std::string& text) {
    const ConversionOutput outputs(outputs_.engine ? outputs_.engine() : nullptr,
                                   [this] { return services().show().conversions(); });
    if (text.empty()) {
        // No DMX address: OSC and UDP outputs show as virtual; an sACN output keeps its slot.
        if (half->outputSystemType() != OutputSystemType::sAcn)
            outputs.reassign(half, AddressType::output, 0, 9999);
        return;
    }
    // A 16-bit output needs the next slot for its fine byte, in either form of the text.
    const std::optional<DMXAddress> address = parseDMXAddress(text, DMXAddressPolicy{.bit16 = half->bit16()});
    if (address) outputs.reassign(half, AddressType::output, address->universe, address->address);
}

void InputOutputSourceTargetViewController::outputsChanged(const std::shared_ptr<Conversion>& half) {
    if (outputs_.conversionOutputsChanged) outputs_.conversionOutputsChanged({half});
}

bool InputOutputSourceTargetViewController::nudgeField(std::optional<F> field, NudgeKey key) {
    if (!conversion()) return false;
    if (!editable()) return true;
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
