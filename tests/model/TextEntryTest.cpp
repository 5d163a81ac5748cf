/*
 * Checks the readers that turn text typed into fields into numbers, DMX addresses, IP addresses
 * and port lists. Numeric entries may be relative to a current value, which comes back when an
 * entry is refused; other readers answer with an empty optional instead. The tables concentrate on
 * the edges: type limits, text left over after a number, and values just outside a range.
 */
#include "model/TextEntry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// A doubled sign works on the current value and a single sign belongs to the number: on 10,
// "--2.5" gives 7.5 while "-3" gives -3.
TEST(NumericEntry, RelativeAndPlainEntriesOnTen) {
    struct Case {
        std::string_view text;
        double expected;
        bool valid;
    };
    const Case cases[] = {
        {"--2.5", 7.5, true}, {"++2", 12, true}, {"3", 3, true}, {"-3", -3, true}, {"+3", 3, true},
        {"---4-", 6, true},  // every minus at both ends goes
        {"++4++", 14, true}, {"1e2", 100, true}, {"++1e1", 20, true}, {".5", 0.5, true}, {"--0", 10, true},
        {"--", 10, false}, {"++", 10, false}, {"abc", 10, false}, {" 3", 10, false}, {"3 ", 10, false},
        {"", 10, false},
        {"+-4", 10, false},  // neither a relative form nor a number
        {"-- 2", 10, false},  // white space after the sign
        {"3,5", 10, false},   // a comma is no decimal point
        // Not numbers for these fields.
        {"nan", 10, false}, {"inf", 10, false}, {"-inf", 10, false}, {"infinity", 10, false},
        {"++nan", 10, false}, {"--inf", 10, false}, {"1e999", 10, false}, {"++1e999", 10, false},
        {"1e-999", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The value alone cannot show a refusal, since "--0" is valid and also gives 10. The
        // validity check tells the two apart.
        EXPECT_EQ(parseNumericEntry(c.text, 10.0), c.expected);
        EXPECT_EQ(isValidNumericEntry(c.text), c.valid);
    }
}

// The typed number may be fine by itself; it is the result that must stay finite.
TEST(NumericEntry, ASumThatLeavesTheRangeKeepsTheCurrentValue) {
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(parseNumericEntry("++1e308", big), big);
    EXPECT_EQ(parseNumericEntry("--1e308", -big), -big);
    // The sum of 6e38 fits a double but not a float, so the limit has to be that of the narrower
    // type.
    EXPECT_EQ(parseNumericEntryFloat("++3e38", 3e38f), 3e38f);
    EXPECT_EQ(parseNumericEntryFloat("1e39", 2.0f), 2.0f);  // beyond float's range
    EXPECT_EQ(parseNumericEntryFloat("--2.5", 10.0f), 7.5f);
}

// Arithmetic is checked at both ends of the 64-bit range, where a plain addition would be
// undefined behaviour.
TEST(NumericEntry, IntegerFormReadsWholeNumbersOnlyAndNeverOverflows) {
    struct Case {
        std::string_view text;
        std::int64_t current;
        std::int64_t expected;
    };
    // The limits themselves are reachable: -1 less 9223372036854775807 is exactly kMin and is
    // accepted, while 1 plus the same number is one past kMax and leaves 1.
    const Case cases[] = {
        {"++1.5", 3, 3},  // no decimals in the integer form
        {"++2", 3, 5}, {"--2", 3, 1}, {"7", 3, 7}, {"-7", 3, -7}, {"+7", 3, 7}, {"1e2", 3, 3},
        {"++1", kMax, kMax}, {"--1", kMin, kMin}, {"++9223372036854775807", 1, 1},
        {"--9223372036854775807", -1, kMin}, {"9223372036854775807", 0, kMax},
        {"9223372036854775808", 0, 0}, {"-9223372036854775808", 0, kMin}, {"-9223372036854775809", 0, 0},
        {"99999999999999999999999", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNumericEntryInt(c.text, c.current), c.expected);
    }
}

// With 3 as the current value, "++0" gives 3 as a real answer, while "soon" and an overflowing sum
// give none.
TEST(NumericEntry, IntegerEntryTellsARefusedEntryFromOneThatKeepsTheValue) {
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"3", 3}, {"++0", 3}, {"--2", 1}, {"-7", -7},
        {"soon", std::nullopt}, {"", std::nullopt}, {"++1.5", std::nullopt}, {"--", std::nullopt},
        {"++9223372036854775807", std::nullopt}, {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(readIntegerEntry(text, 3), expected) << text;
}

TEST(StrictNumberReaders, RefuseWhatTheOperatorCouldNotHaveMeant) {
    EXPECT_EQ(readDouble("2.5"), 2.5);
    EXPECT_EQ(readDouble("0x10"), 16.0);  // strtod's own hexadecimal form stays a number
    // The explicit length keeps the NUL and the 2 in the view. Reading must cover all three
    // characters, not stop at the NUL and return 1.
    EXPECT_EQ(readDouble(std::string_view("1\0" "2", 3)), std::nullopt);
    EXPECT_EQ(readDouble("NaN"), std::nullopt);
    // Too small for a float, where it would turn into zero; the number is refused instead.
    EXPECT_EQ(readFloat("1e-50"), std::nullopt);
    EXPECT_EQ(readInteger(""), std::nullopt);
    EXPECT_EQ(readInteger("+"), std::nullopt);
    EXPECT_EQ(readInteger("1 "), std::nullopt);
    EXPECT_EQ(readInteger("-0"), 0);
}

// Without a policy the universe runs from 1 to 255 and the address from 1 to 512. Both parts must
// be whole numbers with no spaces around them.
TEST(DMXAddressText, UniverseSlashAddress) {
    EXPECT_EQ(parseDMXAddress("2/17"), (DMXAddress{2, 17}));
    EXPECT_EQ(parseDMXAddress("255/512"), (DMXAddress{255, 512}));
    EXPECT_EQ(parseDMXAddress("1/1"), (DMXAddress{1, 1}));
    for (std::string_view bad : {"0/17", "256/1", "2/0", "2/513", "1/2/3", "2/", "/2", "/", " 2/17", "2 /17",
                                 "2/17 ", "a/1", "2/1.5", "99999999999999999999/1", "1/99999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseDMXAddress(bad), std::nullopt);
    }
}

// A number without a slash counts slots from 1 across universes of 512: 513 is one past the first
// universe, so it is 2/1. The last is 255 * 512 = 130560.
TEST(DMXAddressText, AbsoluteSlot) {
    EXPECT_EQ(parseDMXAddress("1"), (DMXAddress{1, 1}));
    EXPECT_EQ(parseDMXAddress("512"), (DMXAddress{1, 512}));
    EXPECT_EQ(parseDMXAddress("513"), (DMXAddress{2, 1}));
    EXPECT_EQ(parseDMXAddress("130560"), (DMXAddress{255, 512}));
    // 18446744073709551617 is 2^64 + 1, which would pass as slot 1 if it wrapped around.
    for (std::string_view bad : {"130561", "0", "", "-1", "1.0", "18446744073709551617", "9223372036854775807"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseDMXAddress(bad), std::nullopt);
    }
}

// The address cells' rules: sACN-wide absolute slots, the override's 0/0, the 16-bit end.
TEST(DMXAddressText, PolicyCases) {
    // The policy's first value bounds the universe of absolute slots, the second admits 0/0, and
    // the third ends each universe at 511, leaving room for a second slot.
    const DMXAddressPolicy plain{}, sacn{kLargestSACNUniverse, false, false},
        override{kLargestSACNUniverse, true, false}, wide{kLargestSACNUniverse, false, true};
    struct Case {
        std::string_view text;
        DMXAddressPolicy policy;
        std::optional<DMXAddress> expected;
    };
    // The larger universe limit holds for absolute slots only: 130561 becomes 256/1 under sacn,
    // yet the typed "256/1" is refused. Absolute slots obey the 511 limit too: 1023 is 2/511 and
    // passes, 1024 is 2/512 and does not.
    const Case cases[] = {
        {"1025", sacn, DMXAddress{3, 1}},
        {"130561", plain, std::nullopt},
        {"130561", sacn, DMXAddress{256, 1}},
        {"32767488", sacn, DMXAddress{63999, 512}},
        {"32767489", sacn, std::nullopt},
        {"256/1", sacn, std::nullopt},
        {"0", sacn, std::nullopt},
        {"-4", sacn, std::nullopt},
        {"0/0", sacn, std::nullopt},
        {"0/0", override, DMXAddress{0, 0}},
        {"+0/-0", override, DMXAddress{0, 0}},
        {"0/5", override, std::nullopt},
        {"5/0", override, std::nullopt},
        {"1/512", sacn, DMXAddress{1, 512}},
        {"1/512", wide, std::nullopt},
        {"1/511", wide, DMXAddress{1, 511}},
        {"512", wide, std::nullopt},
        {"1023", wide, DMXAddress{2, 511}},
        {"1024", wide, std::nullopt},
        {" 1/2", sacn, std::nullopt},
        {"1/2/3", override, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDMXAddress(c.text, c.policy), c.expected);
    }
}

// The bare conversion subtracts one before dividing, in effect: 1024 is still the last slot of
// universe 2. Zero has no slot and gives nothing.
TEST(DMXAddressText, UniverseAndSlotOfAnyAbsoluteSlot) {
    EXPECT_EQ(dmxUniverseAndSlot(1), (DMXAddress{1, 1}));
    EXPECT_EQ(dmxUniverseAndSlot(1024), (DMXAddress{2, 512}));
    EXPECT_EQ(dmxUniverseAndSlot(130561), (DMXAddress{256, 1}));  // no upper bound here
    EXPECT_EQ(dmxUniverseAndSlot(0), std::nullopt);
}

// An accepted address comes back as the text that was given. Host names and shortened IPv4 forms
// are refused.
TEST(IPAddressText, AcceptsIPv4AndIPv6AsTheyAre) {
    EXPECT_EQ(isValidIPAddress("10.101.0.1"), "10.101.0.1");
    EXPECT_EQ(isValidIPAddress("::1"), "::1");
    EXPECT_EQ(isValidIPAddress("fe80::1"), "fe80::1");
    for (std::string_view bad : {"10.101.0", "10.101.0.256", "", "localhost", " 10.0.0.1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(isValidIPAddress(bad), std::nullopt);
    }
    // The first eight characters are a good address, so the NUL and what follows it must be taken
    // into account.
    EXPECT_EQ(isValidIPAddress(std::string_view("10.0.0.1\0x", 10)), std::nullopt);
}

// Pieces that are not whole numbers are dropped without spoiling the rest, and numbers outside 1
// to 65535 move to the nearer end. In the long mixed case only the huge number counts as one, so
// the list is just 65535.
TEST(PortListText, ReadsCommaSeparatedPortsClampedSortedAndUnique) {
    const std::pair<const char*, std::vector<std::int64_t>> cases[] = {
        {"3012, 3011 ,3012", {3011, 3012}},
        {"70000", {65535}},
        {"0", {1}},
        {"-5", {1}},
        {"+3003", {3003}},
        {"12 34, x, , 0x10, 1e3, 99999999999999999999999", {65535}},
        {"no number", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parsePortList(text), expected) << text;
}

}  // namespace
}  // namespace pelomar
