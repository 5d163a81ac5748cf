#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelomar {

// The channels a channel list names, ascending and each once; `tooMany` when the list would
// add more channels than one command may, or is longer than any list that could.
struct ChannelListNumbers {
    std::vector<std::int64_t> numbers;
    bool tooMany = false;
    friend bool operator==(const ChannelListNumbers&, const ChannelListNumbers&) = default;
};

// The channel-list language of the console tab: "1>2+3+4>20-15>16" adds 1 to 2, 3 and 4 to
// 20, then removes 15 to 16. Blanks go first; an item is a number or a range "a>b" (either
// way round), added after "+" or at the very start, removed after "-"; anything else is
// ignored, and so is a number above the largest. The count is tested on the ranges before
// any is expanded. One pass over the text, so its length costs time, never stack.
class ChannelListParser {
public:
    static constexpr std::int64_t kMaximumChannels = 100'000;
    static constexpr std::int64_t kLargestNumber = 999'999'999;
    // Room for a list of kMaximumChannels items of one number each at the widest
    // ("+999999999"): the entry field holds this many characters and the parser refuses more.
    static constexpr std::size_t kMaximumLength = kMaximumChannels * std::string_view("+999999999").size();
    static constexpr const char* kTooManyTitle = "Too many channels";
    static constexpr const char* kTooManyText =
        "One channel list may add at most 100,000 channels, numbered from 0 to 999,999,999.";

    static ChannelListNumbers parse(std::string_view text);
};

}  // namespace pelomar
