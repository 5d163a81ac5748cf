#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace pelomar {

class Channel;
class Conversion;
class Conversion3D;
class ConversionOutputEngine;
class Parameter;
class Settings;

// How the console patch is copied into the conversions that use it: the main window's outline,
// its console-patch edits and the 3D editor all link a conversion to a channel this one way.

// Links one conversion to a console channel and parameter: addressing (a slot past the
// universe logs an error line and leaves it unaddressed), 16-bit, output system, OSC
// template, native fades and output cache; for either half of a pan/tilt pair its side's
// geometry in both halves and, when both halves share the channel, the physical data.
// The caller redraws and saves.
void assignChannelParameter(Settings& show, ConversionOutputEngine* engine,
                            const std::shared_ptr<Conversion>& conversion, const std::shared_ptr<Channel>& channel,
                            const std::shared_ptr<Parameter>& parameter);

// A slot past the universe leaves a conversion unaddressed just as an unpatched channel.
bool leavesUnaddressed(const Channel& channel, const Parameter& parameter);

// The slot of `address`, or none with an error line: a patch address past the universe
// must not become a slot of the next one or a fine byte at 513.
std::int64_t patchOutputAddress(const Conversion& conversion, std::int64_t address, bool bit16);

// Physical data goes to a pan/tilt pair only when both halves drive the same channel.
bool sameChannelRule(const Conversion& primary, const Conversion& shadow);

// Each value into the primary's settings, then the shadow's, before the next one.
template <typename Write>
void writeBoth(const std::vector<std::shared_ptr<Conversion3D>>& halves, Write write) {
    for (const std::shared_ptr<Conversion3D>& half : halves)
        if (half) write(*half);
}

// A parameter's pan (or tilt) geometry into both halves.
void copySide(const Parameter& parameter, bool pan, bool integerOutput,
              const std::vector<std::shared_ptr<Conversion3D>>& halves);
void copyPose(const Channel& channel, const std::vector<std::shared_ptr<Conversion3D>>& halves);

// The shadow of a primary whose 3D settings name one present in the show with 3D settings
// of its own; none otherwise.
std::shared_ptr<Conversion> pairedShadow(const Settings& show, const Conversion& primary);
// The primary whose 3D settings name this shadow.
std::shared_ptr<Conversion> primaryOf(const Settings& show, const Conversion& shadow);

}  // namespace pelomar
