/*
 * Turns a Select Matching tag into a comparison option and finds the conversions that share that
 * property with the references. The references are reduced to lists of distinct addresses,
 * coordinates, channels or parameters, and the conversion filters search the whole show for them.
 * For the options that treat a pan/tilt pair as one, shadows widen both the search keys and the
 * matches before the result is cut back to primaries. The two select functions pass the result to
 * the outline controller, which does the selecting.
 */
#include "shell/main_window/SelectMatching.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Parameter.h"
#include "shell/main_window/ConversionFilters.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

namespace {

// The linear search keeps first-seen order and needs only equality, so it works for pairs and
// shared pointers alike; shared pointers compare by the object they point to.
template <typename T>
void appendOnce(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

bool pairAware(MatchOption option) {
    return option == MatchOption::outputAddress || option == MatchOption::channel ||
           option == MatchOption::channelAndParameter;
}

}  // namespace

std::optional<MatchRequest> matchRequest(std::int64_t tag) {
    const bool reveal = tag < 20;
    // Tag 3 gives value 3 with reveal, and tag 23 gives value 3 without it. Tags 6 to 19 stay
    // above 5 and tag 20 becomes 0, so the range check must come before the cast.
    const std::int64_t value = reveal ? tag : tag - 20;
    if (value < 1 || value > 5) return std::nullopt;
    return MatchRequest{static_cast<MatchOption>(value), reveal};
}

ConversionList matchingConversions(MatchOption option, const ConversionList& references, const ConversionList& all) {
    ConversionList keys = references;
    // A reference stands for both halves of its pair: one at output 1/10 whose shadow is at 1/12
    // searches for both addresses.
    if (pairAware(option)) {
        for (const std::shared_ptr<Conversion>& reference : references)
            if (std::shared_ptr<Conversion> shadow = shadowOf(*reference, all)) keys.push_back(std::move(shadow));
    }

    ConversionList matches;
    switch (option) {
    case MatchOption::deskAddress:
    case MatchOption::outputAddress: {
        const bool desk = option == MatchOption::deskAddress;
        std::vector<std::pair<std::int64_t, std::int64_t>> addresses;
        for (const std::shared_ptr<Conversion>& key : keys)
            appendOnce(addresses, desk ? std::pair{key->controlUniverse(), key->controlAddress()}
                                       : std::pair{key->outputUniverse(), key->outputAddress()});
        matches = conversionsWithAddresses(addresses, desk ? AddressType::control : AddressType::output, all);
        break;
    }
    case MatchOption::coordinate: {
        std::vector<std::int64_t> coordinates;
        for (const std::shared_ptr<Conversion>& key : keys) appendOnce(coordinates, key->coordinateIdentifier());
        matches = conversionsWithCoordinates(coordinates, all);
        break;
    }
    case MatchOption::channel:
    case MatchOption::channelAndParameter: {
        std::vector<std::shared_ptr<Channel>> channels;
        std::vector<std::shared_ptr<Parameter>> parameters;
        for (const std::shared_ptr<Conversion>& key : keys) {
            // A conversion without a channel or parameter adds no key, so null is not searched
            // for.
            if (auto channel = key->channel()) appendOnce(channels, std::move(channel));
            if (auto parameter = key->parameter()) appendOnce(parameters, std::move(parameter));
        }
        matches = option == MatchOption::channel ? conversionsWithChannels(channels, all)
                                                 : conversionsWithChannelsAndParameters(channels, parameters, all);
        break;
    }
    }
    if (!pairAware(option)) return matches;

    // A pair is selected through its visible half.
    const ConversionList partners = panTiltPartners(matches, all);
    // Built once so that the pass over the show costs one hash lookup per conversion.
    const std::unordered_set<const Conversion*> found = [&] {
        std::unordered_set<const Conversion*> set;
        for (const auto& c : matches) set.insert(c.get());
        for (const auto& c : partners) set.insert(c.get());
        return set;
    }();
    ConversionList result;
    // Walking `all` instead of the matches restores show order, lists a conversion once even if it
    // is both match and partner, and drops the shadows.
    for (const std::shared_ptr<Conversion>& conversion : all)
        if (!conversion->shadow() && found.contains(conversion.get())) result.push_back(conversion);
    return result;
}

void selectConversionsWithCoordinate(OutlineController& outlines, std::optional<std::int64_t> coordinate,
                                     std::int64_t tag, const ConversionList& all, Outline outline) {
    if (!coordinate) return;
    outlines.selectConversions(conversionsWithCoordinates({*coordinate}, all), outline, tag == 0);
}

void selectMatchingConversions(OutlineController& outlines, std::int64_t tag, const ConversionList& references,
                               const ConversionList& all) {
    const std::optional<MatchRequest> request = matchRequest(tag);
    if (!request) return;
    outlines.selectConversions(matchingConversions(request->option, references, all), Outline::edit, request->reveal);
}

}  // namespace pelomar
