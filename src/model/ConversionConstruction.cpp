// The constructors that make conversions from a type or from the console patch.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/Locked.h"
#include "model/Parameter.h"
#include "model/TextReplace.h"

namespace pelomar {

namespace {

// Output values sent as integers must be whole 16-bit levels.
double wholeLevel(double value) {
    // Tested first because a NaN passes through std::round and std::clamp unchanged. Otherwise
    // 127.5 becomes 128, -3 becomes 0 and 70000 becomes 65535.
    if (std::isnan(value)) return 0;
    return std::clamp(std::round(value), 0.0, 65535.0);
}

// Narrows both ends from double to float and keeps their order as given; nothing is sorted or
// checked here.
AngleRange angleRange(const ClosedRange& range) {
    return {static_cast<float>(range.lower), static_cast<float>(range.upper)};
}

}  // namespace

AxisSettings axisSettings(const Parameter& parameter, bool integerOutput) {
    AxisSettings settings{angleRange(parameter.range()),     static_cast<float>(parameter.sourceOffset()),
                          parameter.outputRange(),           parameter.outputRangeInverted(),
                          parameter.outputZero(),            parameter.continous()};
    // Only the output range and zero are rounded. The angle range and offset are angles, not
    // output levels, so they keep their fractions either way.
    if (integerOutput) {
        settings.outputRange = {wholeLevel(settings.outputRange.lower), wholeLevel(settings.outputRange.upper)};
        settings.outputZero = wholeLevel(settings.outputZero);
    }
    return settings;
}

// Builds a conversion with no console patch; applyChannelAndParameter() starts from it and fills
// in the output fields. Only the three source-target types get an aiming solver here.
std::shared_ptr<Conversion> Conversion::make(ConversionType type, bool shadow, double exitTime) {
    auto c = std::make_shared<Conversion>(shadow);
    // The output template is stored directly: `setOutput` writes a change line, and a new
    // conversion writes none of its own.
    auto setIntensityOutput = [&c] { writeLocked(c->mutex, c->_output, std::string(kIntensityOutput)); };
    c->setConversionType(type);
    c->setExitTime(exitTime);
    auto withAiming = [&c] {
        // The solver carries its conversion's own identifier, so the shadow identifier that
        // linkConversion3D() stores names both the shadow conversion and its solver.
        c->setConversion3D(std::make_shared<Conversion3D>(c->identifier()));
        c->setDimensions(Dimensions::threeXYZ);
    };
    switch (type) {
        case ConversionType::array:
            break;
        case ConversionType::arrayIntensity:
            setIntensityOutput();
            break;
        case ConversionType::map:
            c->setLinear(true);
            break;
        case ConversionType::mapIntensity:
            setIntensityOutput();
            c->setLinear(true);
            break;
        case ConversionType::sourceTargetPanTilt:
        case ConversionType::sourceTargetDistance:
            withAiming();
            break;
        case ConversionType::sourceTargetDistanceIntensity:
            setIntensityOutput();
            withAiming();
            break;
    }
    return c;
}

// `channel` and `parameter` must not be null, and they stay the pan side even when the shadow is
// being made: the caller passes the same arguments for both halves and changes only `shadow`. That
// flag picks whose address this conversion outputs to, while the aiming settings and the label
// come from both sides and so match across the pair.
std::shared_ptr<Conversion> Conversion::applyChannelAndParameter(ConversionType type,
                                                                 const std::shared_ptr<Channel>& channel,
                                                                 const std::shared_ptr<Parameter>& parameter,
                                                                 const std::shared_ptr<Channel>& pairedChannel,
                                                                 const std::shared_ptr<Parameter>& pairedParameter,
                                                                 bool shadow, double exitTime,
                                                                 std::string_view oscUser) {
    std::shared_ptr<Conversion> c = make(type, shadow, exitTime);
    // Half a pair counts as none: with only one of the two given, a shadow also falls back to
    // `channel` and `parameter`.
    const bool paired = pairedChannel && pairedParameter;
    const std::shared_ptr<Channel>& ownChannel = shadow && paired ? pairedChannel : channel;
    const std::shared_ptr<Parameter>& ownParameter = shadow && paired ? pairedParameter : parameter;

    // Stored directly: a new conversion writes no change lines of its own. The channel and
    // parameter are read before the conversion's lock is taken.
    const std::int64_t universe = ownChannel->universe();
    const bool bit16 = ownParameter->bit16();
    // The parameter's offset is added to its channel's address. When the check yields no address
    // for that sum, kNoOutputAddress is stored instead, so the conversion is still made.
    const std::int64_t address =
        checkedOutputAddress(ownChannel->address() + ownParameter->offset(), bit16).value_or(kNoOutputAddress);
    std::string output = ownParameter->oscAddress(*ownChannel, oscUser);
    // The parameter's own output system wins; the channel's applies only where the parameter names
    // none.
    const OutputSystemType outputSystem = ownParameter->outputSystemType().value_or(ownChannel->outputSystemType());
    {
        std::lock_guard<PThreadMutex> guard(c->mutex);
        c->_outputUniverse = universe;
        c->_outputAddress = address;
        c->_bit16 = bit16;
        c->_output = std::move(output);
        c->_outputSystemType = outputSystem;
        c->_channel = ownChannel;
        c->_parameter = ownParameter;
    }

    if (const std::shared_ptr<Conversion3D> aiming = c->conversion3D()) {
        // Through the logged setters: they also mark the solver for recalculation.
        const bool integer = c->integerOutput();
        // One answer from this conversion decides the rounding for both pan and tilt, whichever
        // side it outputs.
        const AxisSettings pan = axisSettings(*parameter, integer);
        if (paired) {
            const AxisSettings tilt = axisSettings(*pairedParameter, integer);
            aiming->setPanRange(pan.range);
            aiming->setTiltRange(tilt.range);
            aiming->setPanOffset(pan.offset);
            aiming->setTiltOffset(tilt.offset);
            // The one-argument overload stores just the range, so the inversion flag needs its own
            // call after it.
            aiming->setPanOutputRange(pan.outputRange);
            aiming->setPanOutputRangeInverted(pan.inverted);
            aiming->setTiltOutputRange(tilt.outputRange);
            aiming->setTiltOutputRangeInverted(tilt.inverted);
            aiming->setPanOutputZero(pan.outputZero);
            aiming->setTiltOutputZero(tilt.outputZero);
            aiming->setPanContinous(pan.continous);
            aiming->setTiltContinous(tilt.continous);
        } else {
            // Without a paired parameter the tilt side keeps the solver's defaults: -135 to 135
            // degrees, offset 0, output 0 to 65535 with its zero at 32768.
            aiming->setPanRange(pan.range);
            aiming->setPanOffset(pan.offset);
            aiming->setPanOutputRange(pan.outputRange);
            aiming->setPanOutputRangeInverted(pan.inverted);
            aiming->setPanOutputZero(pan.outputZero);
            aiming->setPanContinous(pan.continous);
        }
    }

    // Channel 12 with parameters labelled Pan and Tilt gives "12 - Pan/Tilt"; with the tilt on
    // channel 13 it gives "12 - Pan/13 - Tilt". The channels are compared as pointers, not by
    // number.
    std::string label = std::to_string(channel->number()) + " - " + parameter->label();
    if (paired) {
        label += "/";
        if (pairedChannel != channel) label += std::to_string(pairedChannel->number()) + " - ";
        label += pairedParameter->label();
    }
    c->setLabel(std::move(label));
    return c;
}

// Returns the primary first and the shadow second, neither of them null, whatever patch was given.
std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> Conversion::linkConversion3D(
    ConversionType type, const std::shared_ptr<Channel>& channel, const std::shared_ptr<Parameter>& parameter,
    const std::shared_ptr<Channel>& pairedChannel, const std::shared_ptr<Parameter>& pairedParameter,
    double exitTime, std::string_view oscUser) {
    std::shared_ptr<Conversion> primary;
    std::shared_ptr<Conversion> shadow;
    // Without a full pan side there is nothing to patch: `type` is ignored, and both halves become
    // plain pan/tilt conversions.
    if (!channel || !parameter) {
        primary = make(ConversionType::sourceTargetPanTilt, false, exitTime);
        shadow = make(ConversionType::sourceTargetPanTilt, true, exitTime);
    } else {
        primary = applyChannelAndParameter(type, channel, parameter, pairedChannel, pairedParameter, false, exitTime, oscUser);
        bool place = true;
        if (pairedChannel && pairedParameter) {
            shadow = applyChannelAndParameter(type, channel, parameter, pairedChannel, pairedParameter, true, exitTime, oscUser);
            // Pan and tilt on two channels: no one pose serves both.
            place = !(type == ConversionType::sourceTargetPanTilt && pairedChannel != channel);
        } else {
            // This shadow gets the type and exit time but no channel, parameter or output address;
            // the loop below still gives it the same pose as the primary.
            shadow = make(type, true, exitTime);
        }
        if (place) {
            const std::shared_ptr<Fixture> fixture = channel->fixture();
            const Pose pose = channel->pose();
            const RotationScheme scheme = channel->rotationScheme();
            for (const std::shared_ptr<Conversion>& c : {primary, shadow}) {
                const std::shared_ptr<Conversion3D> aiming = c->conversion3D();
                if (!aiming) continue;
                // A channel without a fixture still passes on its pose and scheme; only the hang
                // offset stays at its default.
                if (fixture) aiming->setSourceHangToFocus(fixture->hangToFocus());
                aiming->setSourcePose(pose);
                aiming->setRotationScheme(scheme);
            }
        }
    }
    // The link runs one way: only the primary names its partner, and that is what marks it as the
    // pan side. It is set even when no pose was placed.
    if (const std::shared_ptr<Conversion3D> aiming = primary->conversion3D())
        aiming->assignShadowConversionIdentifier(shadow->identifier());
    return {primary, shadow};
}

// With time "3", "/x/chan/5/param/pan=%@" becomes "/x/newcmd/chan/5/pan/sneak/3/#". The edits work
// on a local string, so the stored output stays as it is, and `time` goes in unchecked.
std::string Conversion::sneakCommandAddress(std::string_view time) const {
    std::string address = output();
    replaceAll(address, "=%@", "");
    replaceAll(address, "/chan/", "/newcmd/chan/");
    replaceAll(address, "/dmx", "");
    replaceAll(address, "/param", "");
    address.append("/sneak/").append(time).append("/#");
    return address;
}

// Keeps the order of the list, whose entries must not be null. This conversion is not left out: it
// appears in the result if it is listed and active. Conversions holding kNoOutputAddress in the
// same universe match one another too.
std::vector<std::shared_ptr<Conversion>> Conversion::conversionsSharingOutput(
    const std::vector<std::shared_ptr<Conversion>>& conversions) const {
    const std::int64_t universe = outputUniverse();
    const std::int64_t address = outputAddress();
    std::vector<std::shared_ptr<Conversion>> sharing;
    for (const std::shared_ptr<Conversion>& c : conversions) {
        if (c->outputUniverse() == universe && c->outputAddress() == address && c->isActive()) sharing.push_back(c);
    }
    return sharing;
}

}  // namespace pelomar
