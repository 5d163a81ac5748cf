#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelomar {

// The channels a channel list names, ascending and each once; `tooMany` when the list would
// add more channels than one command may, or names a number above the largest.
struct ChannelListNumbers {
    std::vector<std::int64_t> numbers;
    bool tooMany = false;
    friend bool operator==(const ChannelListNumbers&, const ChannelListNumbers&) = default;
};

// The channel-list language of the console tab: "1>2+3+4>20-15>16" adds 1 to 2, 3 and 4 to
// 20, then removes 15 to 16. Blanks go first; an item is a number or a range "a>b" (either
// way round), added after "+" or at the very start, removed after "-"; anything else is
// ignored. The bounds are tested on the ranges before any is expanded.
class ChannelListParser {
public:
    static constexpr std::int64_t kMaximumChannels = 100'000;
    static constexpr std::int64_t kLargestNumber = 999'999'999;
    static constexpr const char* kTooManyTitle = "Too many channels";
    static constexpr const char* kTooManyText =
        "One channel list may add at most 100,000 channels, numbered from 0 to 999,999,999.";

    static ChannelListNumbers parse(std::string_view text);
};

}  // namespace pelomar
