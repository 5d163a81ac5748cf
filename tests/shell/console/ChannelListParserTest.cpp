/*
 * Checks the channel list language by parsing short texts and comparing the numbers they expand
 * to, or the refusal when a text exceeds the limits.
 */
#include "shell/console/ChannelListParser.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pelomar {
namespace {

// Both ends are included. A `to` below `from` - 1 would make the size negative and wrap to a huge
// one.
std::vector<std::int64_t> span(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(to - from + 1));
    std::iota(out.begin(), out.end(), from);
    return out;
}

TEST(ChannelListParser, ReadsTheLanguage) {
    // Channels 1 to 20 with 15 and 16 taken out again.
    std::vector<std::int64_t> example = span(1, 14);
    for (std::int64_t n : span(17, 20)) example.push_back(n);
    const struct {
        const char* text;
        std::vector<std::int64_t> numbers;
    } cases[] = {
        {"1>2+3+4>20-15>16", example},
        {"20>15", span(15, 20)},
        {"5>5", {5}},
        {"+5", {5}},
        {" \t5 ", {5}},
        {"1 2", {12}},
        {"0", {0}},
        {"1,2,3", {1}},
        {"3>5>9", {3, 4, 5}},
        {"10>12-11", {10, 12}},
        {"1+1", {1}},
        {"1>3+2", {1, 2, 3}},
        {"5-5", {}},
        {"-5", {}},
        {"", {}},
        {"abc", {}},
        {"1>100000", span(1, 100'000)},
        {"1>100001-7", [] {
             // The limit applies to the final count: 100001 channels less channel 7 is exactly
             // 100000.
             auto all = span(1, 100'001);
             all.erase(all.begin() + 6);
             return all;
         }()},
        {"999999999", {999'999'999}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const ChannelListNumbers parsed = ChannelListParser::parse(row.text);
        EXPECT_FALSE(parsed.tooMany);
        EXPECT_EQ(parsed.numbers, row.numbers);
    }
}

TEST(ChannelListParser, RefusesMoreChannelsOrLargerNumbersBeforeExpandingAnything) {
    // One channel too many, numbers above 999999999 even when removed, and ranges whose length
    // would not fit 64 bits.
    for (const char* text : {"1>100001", "0>999999999", "1000000000", "1+2>1000000000", "-1000000000",
                             "1>99999999999999999999999", "0>9223372036854775807"}) {
        SCOPED_TRACE(text);
        const ChannelListNumbers parsed = ChannelListParser::parse(text);
        EXPECT_TRUE(parsed.tooMany);
        EXPECT_TRUE(parsed.numbers.empty());
    }
}

}  // namespace
}  // namespace pelomar
