#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/ConversionKinds.h"

namespace pelomar {

class Channel;
class Conversion;
class Parameter;

// The entries of the "Create conversions" menu; an action's data holds the kind.
enum class ChannelConversionKind { array, arrayIntensity, map, mapIntensity, panTiltDistance, panTiltIntensityDistance };
struct ChannelConversionEntry {
    std::string_view title;
    ChannelConversionKind kind;
};
std::span<const ChannelConversionEntry> channelConversionEntries();
// The conversion type one conversion per parameter gets; none for the two 3D entries.
std::optional<ConversionType> perParameterType(ChannelConversionKind kind);
// The type of a 3D entry's conversions for the parameters besides pan and tilt.
ConversionType distanceType(ChannelConversionKind kind);

// What the console tab's conversion commands make and find for the selected channels.
struct ConversionsFromChannels {
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;
    using ChannelList = std::vector<std::shared_ptr<Channel>>;

    // One conversion of `type` per parameter of each channel's fixture, in order; channels
    // without a fixture are skipped.
    static ConversionList create(ConversionType type, const ChannelList& channels, double exitTime,
                                 std::string_view oscUser);
    // The non-shadow conversions on one of the channels, or whose shadow is on one, in show
    // order, each once.
    static ConversionList forRemoval(const ChannelList& channels, const ConversionList& conversions);
    // Links the unlinked array and map conversions whose output matches a parameter of a
    // channel (system, universe, address + offset, width); a later match wins. The linked
    // conversions, each once.
    static ConversionList link(const ChannelList& channels, const ConversionList& conversions);
    static bool isLinkCandidate(const Conversion& conversion, const Channel& channel,
                                const std::vector<std::shared_ptr<Parameter>>& parameters);
};

}  // namespace pelomar
