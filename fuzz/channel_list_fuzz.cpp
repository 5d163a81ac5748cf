// The console tab's channel-list entry on arbitrary text: the channels come back ascending,
// each once, within the channel range and the count one command may add; blanks around the
// text change nothing. The parser must stay linear in the text, without recursion.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "model/ChannelListParser.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace pelomar;

    const ChannelListNumbers parsed = ChannelListParser::parse(text);
    if (parsed.tooMany) {
        check(parsed.numbers.empty(), "a refused list with channels");
    } else {
        check(parsed.numbers.size() <= std::size_t{ChannelListParser::kMaximumChannels}, "more channels than allowed");
        check(std::adjacent_find(parsed.numbers.begin(), parsed.numbers.end(), std::greater_equal<>()) ==
                  parsed.numbers.end(),
              "channels out of order or repeated");
        check(parsed.numbers.empty() ||
                  (parsed.numbers.front() >= 0 && parsed.numbers.back() <= ChannelListParser::kLargestNumber),
              "a channel outside the range");
    }
    if (size + 2 <= ChannelListParser::kMaximumLength)
        check(ChannelListParser::parse(" " + std::string(text) + " ") == parsed, "blanks around the list changed it");
    const auto characters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (characters > ChannelListParser::kMaximumLength) check(parsed.tooMany, "an over-long list was read");
    return 0;
}
