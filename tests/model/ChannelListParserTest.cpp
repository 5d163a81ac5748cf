/*
 * Checks how ChannelListParser turns a typed list such as 1>5-3 into sorted channel numbers.
 * Tables of texts and expected numbers cover the syntax, numbers above the largest and the caps on
 * channels and on length. A second reader, built on regular expressions and sets, then reads
 * random short texts and must agree with the parser on the numbers and on the tooMany flag. A
 * refused list sets that flag and carries no numbers.
 */
#include "model/ChannelListParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <string>

namespace pelomar {
namespace {

// Both ends are included, so span(17, 20) holds four values. The ends must come in order, or the
// negative size wraps to a huge one.
std::vector<std::int64_t> span(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(to - from + 1));
    std::iota(out.begin(), out.end(), from);
    return out;
}

// The first row adds 1 to 2, 3 and 4 to 20, then takes out 15 and 16, which leaves 1 to 14 and 17
// to 20. Bounds may come in either order, blanks vanish before reading, and after an item nothing
// counts until the next sign: 1,2,3 gives 1, and 3>5>9 gives 3 to 5.
TEST(ChannelListParser, ReadsTheLanguage) {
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
        {"+>5", {}},
        {"1>100000", span(1, 100'000)},
        {"1>100001-7",
         [] {
             // 100001 numbers less the 7, which sits at index 6, leave exactly 100000, so the
             // limit applies after removals.
             auto all = span(1, 100'001);
             all.erase(all.begin() + 6);
             return all;
         }()},
        {"999999999", {999'999'999}},
        {"0000000000000000000000000000007", {7}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const ChannelListNumbers parsed = ChannelListParser::parse(row.text);
        EXPECT_FALSE(parsed.tooMany);
        EXPECT_EQ(parsed.numbers, row.numbers);
    }
}

// A number above the largest, or too large for 64 bits, is ignored like any text that fits
// no item: a range keeps its other bound, and a removal with such a number removes no more.
TEST(ChannelListParser, IgnoresNumbersAboveTheLargestWithoutRefusingTheList) {
    // An ignored bound turns a range into its other number: 1>5-3>1000000000 takes out just 3.
    // With both bounds ignored the item does nothing.
    const struct {
        const char* text;
        std::vector<std::int64_t> numbers;
    } cases[] = {
        {"1000000000", {}},
        {"99999999999999999999999", {}},
        {"1+2>1000000000", {1, 2}},
        {"1>99999999999999999999999", {1}},
        {"0>9223372036854775807", {0}},
        {"0>999999999999", {0}},
        {"999999999+1000000000", {999'999'999}},
        {"1000000000>1000000001", {}},
        {"1>5-1000000000", span(1, 5)},
        {"1>5-3>1000000000", {1, 2, 4, 5}},
        {"1>5-99999999999999999999>4", {1, 2, 3, 5}},
        {"0>5-1000000000>99999999999999999999", span(0, 5)},
        {"1>3-2>1000000000+1000000000", {1, 3}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const ChannelListNumbers parsed = ChannelListParser::parse(row.text);
        EXPECT_FALSE(parsed.tooMany);
        EXPECT_EQ(parsed.numbers, row.numbers);
    }
}

// Some rows sit one past the limit: 60000 + 40001 is 100001, and 1>200000 less 1>99999 leaves
// 100000 to 200000, again 100001. A parser that expanded 0>999999999 first would need a billion
// entries.
TEST(ChannelListParser, RefusesListsThatNameTooManyChannelsBeforeExpandingAnything) {
    for (const char* text :
         {"1>100001", "0>999999999", "1>60000+70000>110000", "1>200000-1>99999", "0>999999999-5>999999999999"}) {
        SCOPED_TRACE(text);
        const ChannelListNumbers parsed = ChannelListParser::parse(text);
        EXPECT_TRUE(parsed.tooMany);
        EXPECT_TRUE(parsed.numbers.empty());
    }
    EXPECT_FALSE(ChannelListParser::parse("1>200000-1>100000").tooMany) << "exactly the most";
}

// As long as the entry field allows, by default and with its length set to the parser's own
// limit; the standard library's matcher recursed once per character and died at about 26,000.
TEST(ChannelListParser, ReadsEntriesAsLongAsTheFieldHolds) {
    constexpr std::size_t kQtDefault = 32'767;
    const struct {
        std::string name;
        std::string text;
        std::vector<std::int64_t> numbers;
    } cases[] = {
        {"one long number", std::string(kQtDefault, '1'), {}},
        {"leading zeros", std::string(kQtDefault - 1, '0') + "7", {7}},
        {"a long range", "5>" + std::string(kQtDefault - 2, '9'), {5}},
        {"chained ranges",
         [] {
             // The pairs fill 32766 characters and the final 2 makes 32767. Only the first 1>1 is
             // an item; the rest has no sign before it.
             std::string text;
             while (text.size() + 2 <= kQtDefault) text += "1>";
             return text + "2";
         }(),
         {1}},
        {"signs only", std::string(kQtDefault, '+'), {}},
        {"blanks", std::string(kQtDefault - 1, ' ') + "3", {3}},
        {"a long removal", "1>3-" + std::string(kQtDefault - 4, '2'), {1, 2, 3}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.text.size(), kQtDefault);
        const ChannelListNumbers parsed = ChannelListParser::parse(row.text);
        EXPECT_FALSE(parsed.tooMany);
        EXPECT_EQ(parsed.numbers, row.numbers);
    }

    // The longest list the field holds: every channel of one command an item of its own at
    // the widest number. A character more is refused, unless the field could hold it.
    std::string widest;
    // Counting down from 999999999 for 100000 items ends at 999900000, so each item is a plus and
    // nine digits, ten characters in all. The text descends, yet the parsed numbers must ascend.
    for (std::int64_t n = 0; n < ChannelListParser::kMaximumChannels; ++n)
        widest += "+" + std::to_string(ChannelListParser::kLargestNumber - n);
    ASSERT_EQ(widest.size(), ChannelListParser::kMaximumLength);
    const ChannelListNumbers all = ChannelListParser::parse(widest);
    EXPECT_FALSE(all.tooMany);
    ASSERT_EQ(all.numbers.size(), std::size_t{ChannelListParser::kMaximumChannels});
    EXPECT_EQ(all.numbers.front(), ChannelListParser::kLargestNumber - ChannelListParser::kMaximumChannels + 1);
    EXPECT_EQ(all.numbers.back(), ChannelListParser::kLargestNumber);

    // A trailing plus names no channel and the long run of fives is too large a number to count,
    // so in both lines the length alone sets tooMany.
    EXPECT_TRUE(ChannelListParser::parse(widest + "+").tooMany);
    EXPECT_TRUE(ChannelListParser::parse(std::string(ChannelListParser::kMaximumLength + 1, '5')).tooMany);
    std::string accented;
    // Each step adds two characters in three bytes, so the text meets the limit in characters
    // while its bytes exceed it by half.
    for (std::size_t i = 0; i < ChannelListParser::kMaximumLength / 2; ++i) accented += "1\xC3\xA9";
    EXPECT_EQ(ChannelListParser::parse(accented).numbers, std::vector<std::int64_t>{1})
        << "the field counts characters, not bytes";
}

// The list as the four regular expressions of the language read it, number by number; kept
// to short texts, where the standard library's matcher is safe.
std::optional<ChannelListNumbers> byExpressions(std::string text) {
    std::erase(text, ' ');
    static const std::regex addRange("([+]|^)[0-9]{1,}[>][0-9]{1,}");
    static const std::regex removeRange("[-][0-9]{1,}[>][0-9]{1,}");
    static const std::regex addValue("([+]|^)[0-9]{1,}");
    static const std::regex removeValue("[-][0-9]{1,}");
    std::set<std::int64_t> added, removed;
    const auto read = [](const std::string& digits) -> std::optional<std::int64_t> {
        // stoll throws when a value does not fit. The random texts have at most 10 characters, so
        // 9999999999 is the largest it meets.
        const long long value = std::stoll(digits);
        if (value > ChannelListParser::kLargestNumber) return std::nullopt;
        return value;
    };
    // Collects the numbers of one expression's matches, or returns false for a range too wide to
    // expand. A plain value has no arrow, so its second piece is empty and its single bound serves
    // as both front and back.
    const auto each = [&](const std::regex& expression, std::set<std::int64_t>& into) -> bool {
        for (std::sregex_iterator match(text.begin(), text.end(), expression), end; match != end; ++match) {
            std::string item = match->str();
            item.erase(0, item.find_first_of("0123456789"));
            const std::size_t arrow = item.find('>');
            std::vector<std::int64_t> bounds;
            for (const std::string& piece :
                 {item.substr(0, arrow), arrow == std::string::npos ? "" : item.substr(arrow + 1)})
                if (!piece.empty())
                    if (auto value = read(piece)) bounds.push_back(*value);
            if (bounds.empty()) continue;
            std::sort(bounds.begin(), bounds.end());
            // This cap lies above the parser's 100000, so that a list such as 0>120000 still
            // reaches the tooMany comparison.
            if (bounds.back() - bounds.front() > 300'000) return false;
            for (std::int64_t n = bounds.front(); n <= bounds.back(); ++n) into.insert(n);
        }
        return true;
    };
    // The value expressions also match the first number of a range, which changes nothing because
    // the range already holds it. Removals are subtracted only after the four passes, so their
    // order does not matter.
    if (!each(addRange, added) || !each(removeRange, removed) || !each(addValue, added) || !each(removeValue, removed))
        return std::nullopt;
    ChannelListNumbers out;
    std::set_difference(added.begin(), added.end(), removed.begin(), removed.end(), std::back_inserter(out.numbers));
    if (out.numbers.size() > std::size_t{ChannelListParser::kMaximumChannels}) return ChannelListNumbers{{}, true};
    return out;
}

TEST(ChannelListParser, ReadsShortTextsAsTheFourExpressionsDo) {
    std::mt19937 random(2024);
    constexpr std::string_view kAlphabet = "+->0129 x";
    std::uniform_int_distribution<std::size_t> length(0, 10), letter(0, kAlphabet.size() - 1);
    int compared = 0;
    for (int i = 0; i < 20'000; ++i) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) text += kAlphabet[letter(random)];
        const std::optional<ChannelListNumbers> expected = byExpressions(text);
        if (!expected) continue;  // a range too wide to expand by hand
        SCOPED_TRACE(text);
        const ChannelListNumbers parsed = ChannelListParser::parse(text);
        ASSERT_EQ(parsed.tooMany, expected->tooMany);
        ASSERT_EQ(parsed.numbers, expected->numbers);
        ++compared;
    }
    // Keeps the test from passing when most texts were skipped as too wide.
    EXPECT_GT(compared, 15'000);
}

}  // namespace
}  // namespace pelomar
