/*
 * Selects conversions from a list by one rule each and returns new lists that share the same
 * conversion objects. The list filters all run through `keep`, which applies a predicate to each
 * entry, and most predicates test membership with `holds`. `shadowOf` follows the identifier in
 * the 3D settings to the shadow, and `panTiltPartners` uses it to go the other way, from a shadow
 * to its owner. Nothing is cached or modified, so a result describes the list only as it was at
 * the call.
 */
#include "shell/main_window/ConversionFilters.h"

#include <algorithm>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"

namespace pelomar {

namespace {

// Dereferences each entry before the rule sees it, so `in` must hold no null pointers. Duplicates
// in the input stay duplicates in the result.
template <typename Keep>
ConversionList keep(const ConversionList& in, Keep&& rule) {
    ConversionList kept;
    for (const std::shared_ptr<Conversion>& conversion : in)
        if (rule(*conversion)) kept.push_back(conversion);
    return kept;
}

// A linear search with `==`. For shared pointers that compares addresses, so two objects with
// equal contents do not match. Both arguments must give the same `T`, or the call does not
// compile.
template <typename T>
bool holds(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

ConversionList conversionsWithCoordinates(const std::vector<std::int64_t>& coordinates, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) { return holds(coordinates, c.coordinateIdentifier()); });
}

// Universe and address must match together: (1, 20) finds universe 1, address 20, but not universe
// 20, address 1. A `fields` value other than control reads the output pair.
ConversionList conversionsWithAddresses(const std::vector<std::pair<std::int64_t, std::int64_t>>& addresses,
                                        AddressType fields, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) {
        const auto pair = fields == AddressType::control ? std::pair(c.controlUniverse(), c.controlAddress())
                                                         : std::pair(c.outputUniverse(), c.outputAddress());
        return holds(addresses, pair);
    });
}

ConversionList conversionsWithChannels(const std::vector<std::shared_ptr<Channel>>& channels, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) {
        const std::shared_ptr<Channel> channel = c.channel();
        // The null test comes first so that a null entry in `channels` cannot match conversions
        // without a channel.
        return channel && holds(channels, channel);
    });
}

// The two lists are tested independently, not as pairs: with channels A, B and parameters P, Q, a
// conversion on A with Q is kept.
ConversionList conversionsWithChannelsAndParameters(const std::vector<std::shared_ptr<Channel>>& channels,
                                                    const std::vector<std::shared_ptr<Parameter>>& parameters,
                                                    const ConversionList& in) {
    return keep(in, [&](const Conversion& c) {
        const std::shared_ptr<Channel> channel = c.channel();
        const std::shared_ptr<Parameter> parameter = c.parameter();
        return channel && parameter && holds(channels, channel) && holds(parameters, parameter);
    });
}

// Gives null at three points: no 3D settings, no shadow identifier in them, or an identifier that
// no entry of `in` has. Callers must test the result.
std::shared_ptr<Conversion> shadowOf(const Conversion& conversion, const ConversionList& in) {
    const std::shared_ptr<Conversion3D> settings = conversion.conversion3D();
    const std::optional<Uuid> shadow = settings ? settings->shadowConversionIdentifier() : std::nullopt;
    if (!shadow) return nullptr;
    for (const std::shared_ptr<Conversion>& each : in)
        if (each->identifier() == *shadow) return each;
    return nullptr;
}

// `in` supplies both the candidates and the place where their shadows are looked up, so a shadow
// missing from `in` hides its owner. Each pan/tilt candidate costs a search of `in`, which makes
// the work grow with the square of the list.
ConversionList panTiltPartners(const ConversionList& list, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) {
        if (c.conversionType() != ConversionType::sourceTargetPanTilt) return false;
        const std::shared_ptr<Conversion> shadow = shadowOf(c, in);
        // The rule receives a reference rather than a shared pointer, so membership is decided by
        // comparing addresses.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& each) { return each.get() == &c; });
        return shadow && holds(list, shadow) && !listed;
    });
}

ConversionList conversionsUsingFixture(const std::shared_ptr<Fixture>& fixture, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) {
        const std::shared_ptr<Channel> channel = c.channel();
        // The channel is tested before its fixture is read. A null `fixture` matches channels that
        // have no fixture.
        return !c.shadow() && channel && channel->fixture() == fixture;
    });
}

ConversionList conversionsUsingChannel(const std::shared_ptr<Channel>& channel, const ConversionList& in) {
    // A conversion without a channel is refused first, so a null `channel` argument finds nothing
    // instead of all the unpatched conversions.
    return keep(in, [&](const Conversion& c) { return !c.shadow() && c.channel() && c.channel() == channel; });
}

ConversionList conversionsUsingParameter(const std::shared_ptr<Parameter>& parameter, const ConversionList& in) {
    return keep(in, [&](const Conversion& c) { return c.parameter() && c.parameter() == parameter; });
}

// Only the front identifier is looked up; when it is absent the later ones are not tried.
std::shared_ptr<Conversion> conversionWithFirstIdentifierOf(const std::vector<Uuid>& identifiers,
                                                            const ConversionList& in) {
    if (identifiers.empty()) return nullptr;
    for (const std::shared_ptr<Conversion>& conversion : in)
        if (conversion->identifier() == identifiers.front()) return conversion;
    return nullptr;
}

}  // namespace pelomar
