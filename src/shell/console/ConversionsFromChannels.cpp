/*
 * Turns the selected channels into conversions, and finds the existing conversions that belong to
 * them. The menu kind is mapped to a conversion type first; create then makes conversions of that
 * type, while forRemoval and link search a conversion list handed in by the caller. Nothing is
 * stored between calls: create and forRemoval return lists without adding to or removing from the
 * show, and link alone changes existing conversions.
 */
#include "shell/console/ConversionsFromChannels.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/console/ListMembership.h"

namespace pelomar {

namespace {

constexpr std::array<ChannelConversionEntry, 6> kEntries{{
    {"Array", ChannelConversionKind::array},
    {"Intensity Array", ChannelConversionKind::arrayIntensity},
    {"Map", ChannelConversionKind::map},
    {"Intensity Map", ChannelConversionKind::mapIntensity},
    {"3D Pan/Tilt + Distance", ChannelConversionKind::panTiltDistance},
    {"3D Pan/Tilt + Intensity Distance", ChannelConversionKind::panTiltIntensityDistance},
}};

}  // namespace

std::span<const ChannelConversionEntry> channelConversionEntries() { return kEntries; }

std::optional<ConversionType> perParameterType(ChannelConversionKind kind) {
    switch (kind) {
        case ChannelConversionKind::array: return ConversionType::array;
        case ChannelConversionKind::arrayIntensity: return ConversionType::arrayIntensity;
        case ChannelConversionKind::map: return ConversionType::map;
        case ChannelConversionKind::mapIntensity: return ConversionType::mapIntensity;
        default: return std::nullopt;
    }
}

// Kinds other than the intensity one fall through to sourceTargetDistance, the four per-parameter
// kinds too, so the result is meaningful just for kinds where perParameterType returns nothing.
ConversionType distanceType(ChannelConversionKind kind) {
    return kind == ChannelConversionKind::panTiltIntensityDistance ? ConversionType::sourceTargetDistanceIntensity
                                                                   : ConversionType::sourceTargetDistance;
}

ConversionsFromChannels::ConversionList ConversionsFromChannels::create(ConversionType type, const ChannelList& channels,
                                                                        double exitTime, std::string_view oscUser) {
    ConversionList made;
    for (const auto& channel : channels) {
        const auto fixture = channel->fixture();
        if (!fixture) continue;
        // The fixture's parameters are walked once per channel, not once per fixture: two channels
        // sharing a fixture with 3 parameters give 6 conversions, the first channel's three in
        // front.
        for (const auto& parameter : fixture->parameters())
            made.push_back(
                Conversion::applyChannelAndParameter(type, channel, parameter, nullptr, nullptr, false, exitTime, oscUser));
    }
    return made;
}

ConversionsFromChannels::ConversionList ConversionsFromChannels::forRemoval(const ChannelList& channels,
                                                                            const ConversionList& conversions) {
    // The raw pointers are borrowed from `conversions`, which outlives the map. Shadows are
    // indexed as well, since the lookup below is for them.
    std::unordered_map<Uuid, const Conversion*> byIdentifier;
    for (const auto& conversion : conversions) byIdentifier.emplace(conversion->identifier(), conversion.get());
    ConversionList found;
    for (const auto& conversion : conversions) {
        // A shadow is not returned itself; when it sits on a selected channel, the conversion that
        // names it is found through the index instead.
        if (conversion->shadow()) continue;
        bool on = holds(channels, conversion->channel());
        if (!on) {
            if (const auto aiming = conversion->conversion3D())
                if (const auto shadow = aiming->shadowConversionIdentifier()) {
                    const auto partner = byIdentifier.find(*shadow);
                    // An identifier with no conversion in the list counts as no match, so the
                    // conversion is left out unless its own channel matched.
                    on = partner != byIdentifier.end() && holds(channels, partner->second->channel());
                }
        }
        if (on) found.push_back(conversion);
    }
    return found;
}

// The coarse test ahead of link's exact one: type, output system and universe. Address and width
// are compared later, for each parameter.
bool ConversionsFromChannels::isLinkCandidate(const Conversion& conversion, const Channel& channel,
                                              const std::vector<std::shared_ptr<Parameter>>& parameters) {
    switch (conversion.conversionType()) {
        case ConversionType::array:
        case ConversionType::arrayIntensity:
        case ConversionType::map:
        case ConversionType::mapIntensity: break;
        default: return false;
    }
    // The channel's system or that of any parameter will do here, because a parameter can carry
    // its own. A parameter without one equals no system and relies on the channel's.
    const OutputSystemType system = conversion.outputSystemType();
    const bool systemMatches = system == channel.outputSystemType() ||
                               std::any_of(parameters.begin(), parameters.end(), [system](const auto& parameter) {
                                   return parameter->outputSystemType() == system;
                               });
    return systemMatches && conversion.outputUniverse() == channel.universe();
}

ConversionsFromChannels::ConversionList ConversionsFromChannels::link(const ChannelList& channels,
                                                                      const ConversionList& conversions) {
    ConversionList unlinked;
    // Either link alone keeps a conversion out. The list is built once, before linking starts, so
    // a conversion linked below stays available to later channels and can be linked over.
    for (const auto& conversion : conversions)
        if (!conversion->channel() && !conversion->parameter()) unlinked.push_back(conversion);
    ConversionList linked;
    std::unordered_set<const Conversion*> seen;
    for (const auto& channel : channels) {
        const auto fixture = channel->fixture();
        if (!fixture) continue;
        const auto parameters = fixture->parameters();
        if (parameters.empty()) continue;
        ConversionList candidates;
        for (const auto& conversion : unlinked)
            if (isLinkCandidate(*conversion, *channel, parameters)) candidates.push_back(conversion);
        for (const auto& parameter : parameters) {
            // The parameter's own system takes precedence; the channel's fills in when it has
            // none. This settles which of the systems accepted by isLinkCandidate has to match.
            const OutputSystemType system = parameter->outputSystemType().value_or(channel->outputSystemType());
            for (const auto& conversion : candidates) {
                // With the channel at address 101 and the parameter at offset 2, just conversions
                // with output address 103 match, and their bit16 must agree too. Several
                // conversions may match one parameter, and all of them are linked.
                if (conversion->outputSystemType() != system ||
                    conversion->outputAddress() != channel->address() + parameter->offset() ||
                    conversion->bit16() != parameter->bit16())
                    continue;
                conversion->setChannel(channel);
                conversion->setParameter(parameter);
                // A conversion matched again gets the newer links but keeps its first place in the
                // result.
                if (seen.insert(conversion.get()).second) linked.push_back(conversion);
            }
        }
    }
    return linked;
}

}  // namespace pelomar
