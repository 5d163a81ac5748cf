#pragma once

#include <cstdint>
#include <optional>

#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class OutlineController;
enum class Outline;

// What the Select Matching items compare, by their tags; 21...25 are the same without
// revealing matches inside closed groups.
enum class MatchOption : std::int64_t {
    deskAddress = 1,
    outputAddress = 2,
    coordinate = 3,
    channel = 4,
    channelAndParameter = 5,
};

struct MatchRequest {
    MatchOption option;
    bool reveal;
};
std::optional<MatchRequest> matchRequest(std::int64_t tag);

// The conversions of `all` sharing the option's property with `references`, in show order.
// Output address and channel look at both halves of a pan/tilt pair, and a pair is found
// through its primary: no shadow is ever among the matches.
ConversionList matchingConversions(MatchOption option, const ConversionList& references, const ConversionList& all);

// The Select menu's coordinate items: tag 0 ("All") reveals, any other selects only the
// rows already visible in `outline`. No coordinate, nothing happens.
void selectConversionsWithCoordinate(OutlineController& outlines, std::optional<std::int64_t> coordinate,
                                     std::int64_t tag, const ConversionList& all, Outline outline);
// The Select Matching items; `references` are the conversions the command acts on in the
// Edit outline, where the matches are selected. A tag that is no option does nothing.
void selectMatchingConversions(OutlineController& outlines, std::int64_t tag, const ConversionList& references,
                               const ConversionList& all);

}  // namespace pelomar
