/*
 * Copies a console channel's patch and a parameter's settings into a conversion, and into the
 * other half when the conversion belongs to a pan/tilt pair. The flow runs from the single
 * conversion outwards: link, address, width, output system and OSC template first, then one side's
 * geometry for both halves, then hang-to-focus and pose. Pairs are found through the show at the
 * time of the call, so nothing is remembered between calls. Two halves linked one after the other
 * complete each other, the second call writing what the first had to hold back.
 */
#include "model/ChannelAssignment.h"

#include <optional>
#include <string>

#include "app/General/Log.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"

namespace pelomar {

// Uses the same sum as assignChannelParameter, channel address plus parameter offset, so both
// judge the same slot. Universe 0 counts as unpatched whatever the address says.
bool leavesUnaddressed(const Channel& channel, const Parameter& parameter) {
    return channel.universe() == 0 || !checkedOutputAddress(channel.address() + parameter.offset(), parameter.bit16());
}

// The address passed in already includes the parameter's offset, and the error line prints that
// sum, not the channel's start address.
std::int64_t patchOutputAddress(const Conversion& conversion, std::int64_t address, bool bit16) {
    if (const std::optional<std::int64_t> slot = checkedOutputAddress(address, bit16)) return *slot;
    settingsInfo("[Error] [Conversion] " + conversion.logContext() + " : output address " + std::to_string(address) +
                 (bit16 ? " (16-bit)" : "") + " lies outside the universe; the conversion is left unaddressed");
    return kNoOutputAddress;
}

// Conversion types other than sourceTargetPanTilt pass without a look at the channels. For that
// type the same Channel object must be shared; equal channel numbers are not enough.
bool sameChannelRule(const Conversion& primary, const Conversion& shadow) {
    if (primary.conversionType() != ConversionType::sourceTargetPanTilt) return true;
    return primary.channel() == shadow.channel();
}

// The same integerOutput serves both halves, so primary and shadow receive identically rounded
// values. One property per writeBoth call keeps the order: the range reaches both halves before
// either gets its offset.
void copySide(const Parameter& parameter, bool pan, bool integerOutput,
              const std::vector<std::shared_ptr<Conversion3D>>& halves) {
    writeBoth(halves, [&](Conversion3D& s) {
        const AngleRange range = axisSettings(parameter, integerOutput).range;
        pan ? s.setPanRange(range) : s.setTiltRange(range);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const float offset = axisSettings(parameter, integerOutput).offset;
        pan ? s.setPanOffset(offset) : s.setTiltOffset(offset);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const ClosedRange range = axisSettings(parameter, integerOutput).outputRange;
        pan ? s.setPanOutputRange(range) : s.setTiltOutputRange(range);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const bool inverted = parameter.outputRangeInverted();
        pan ? s.setPanOutputRangeInverted(inverted) : s.setTiltOutputRangeInverted(inverted);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const double zero = axisSettings(parameter, integerOutput).outputZero;
        pan ? s.setPanOutputZero(zero) : s.setTiltOutputZero(zero);
    });
    writeBoth(halves, [&](Conversion3D& s) {
        const bool continous = parameter.continous();
        pan ? s.setPanContinous(continous) : s.setTiltContinous(continous);
    });
}

void copyPose(const Channel& channel, const std::vector<std::shared_ptr<Conversion3D>>& halves) {
    writeBoth(halves, [&](Conversion3D& s) { s.setSourcePose(channel.pose()); });
    writeBoth(halves, [&](Conversion3D& s) { s.setRotationScheme(channel.rotationScheme()); });
}

// Being handed a shadow gives null, so a shadow is never treated as the head of a pair.
std::shared_ptr<Conversion> pairedShadow(const Settings& show, const Conversion& primary) {
    if (primary.shadow()) return nullptr;
    std::shared_ptr<Conversion> shadow = show.conversion(primary);
    if (!shadow || !shadow->conversion3D()) return nullptr;
    return shadow;
}

// A search from the primaries' side, comparing object identity: the argument must be the show's
// own object, as a copy would match nothing.
std::shared_ptr<Conversion> primaryOf(const Settings& show, const Conversion& shadow) {
    for (const std::shared_ptr<Conversion>& each : show.conversions())
        if (pairedShadow(show, *each).get() == &shadow) return each;
    return nullptr;
}

void assignChannelParameter(Settings& show, ConversionOutputEngine* engine,
                            const std::shared_ptr<Conversion>& conversion, const std::shared_ptr<Channel>& channel,
                            const std::shared_ptr<Parameter>& parameter) {
    // Tested before the first write, so an incomplete call leaves the conversion as it was.
    if (!conversion || !channel || !parameter) return;
    conversion->setChannel(channel);
    conversion->setParameter(parameter);
    const ConversionOutput outputs(engine);

    // The parameter's 16-bit flag is the one the address will carry.
    const std::int64_t address =
        patchOutputAddress(*conversion, channel->address() + parameter->offset(), parameter->bit16());
    outputs.reassign(conversion, AddressType::output, channel->universe(), address);
    outputs.change(conversion, [&] { conversion->setBit16(parameter->bit16()); });
    // The parameter's own output system wins; the channel's is only the default.
    outputs.reassign(conversion, parameter->outputSystemType().value_or(channel->outputSystemType()));
    conversion->setOutput(parameter->oscAddress(*channel, show.console()->oscUser()));

    // The pair: a primary's pan side, or a shadow's tilt side, into both halves; the
    // primary's integer output decides the rounding of either.
    const bool tiltHalf = conversion->shadow();
    const std::shared_ptr<Conversion> primary = tiltHalf ? primaryOf(show, *conversion) : conversion;
    // A shadow without a primary yields no pair, which skips the geometry here and ends the
    // function before the physical data.
    const std::shared_ptr<Conversion> shadow =
        tiltHalf ? (primary ? conversion : nullptr) : pairedShadow(show, *conversion);
    if (primary && shadow)
        copySide(*parameter, !tiltHalf, primary->integerOutput(), {primary->conversion3D(), shadow->conversion3D()});
    // Only ever cleared here; an sACN channel leaves the flag as it stands.
    if (channel->outputSystemType() != OutputSystemType::sAcn) conversion->setNativeFadeEligible(false);
    if (engine)
        if (ConversionOutputCaches* caches = engine->outputCaches()) caches->refresh(conversion);

    // Physical data: a pair present with 3D settings, under the same-channel rule.
    const std::shared_ptr<Conversion> partner = tiltHalf ? primary : show.conversion(*conversion);
    if (!primary || !partner) return;
    // The conversion already has its new channel, so only the partner can differ. With pan moved
    // to channel 5 while tilt is still on 3, the call stops here; linking tilt to 5 afterwards
    // passes and fills both halves.
    if (primary->conversionType() == ConversionType::sourceTargetPanTilt && partner->channel() != channel) return;
    const std::vector<std::shared_ptr<Conversion3D>> halves{
        primary->conversion3D(), tiltHalf ? conversion->conversion3D() : partner->conversion3D()};
    // Without a fixture the halves keep their earlier hang-to-focus value, but the pose is still
    // copied.
    if (const std::shared_ptr<Fixture> fixture = channel->fixture())
        writeBoth(halves, [&](Conversion3D& s) { s.setSourceHangToFocus(fixture->hangToFocus()); });
    copyPose(*channel, halves);
}

}  // namespace pelomar
