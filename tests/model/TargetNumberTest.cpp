/*
 * Checks which typed target numbers are accepted and the text they are stored as, whatever decimal
 * point the locale uses.
 */
#include "model/TargetNumber.h"

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(TargetNumber, KeepsNumbersInRangeAsTheirShortestText) {
    // Accepted values run from 0.001 to 9999.999 with at most three decimals, so 12.3456 is
    // refused, not rounded. Leading and trailing zeros go: 007 becomes 7.
    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"12.50", "12.5"}, {"007", "7"}, {"0.001", "0.001"}, {"9999.999", "9999.999"},
        {"3.250", "3.25"}, {"0", {}},    {"-1", {}},         {"10000", {}},
        {"abc", {}},       {"", {}},     {"12.3456", {}},    {"0.0005", {}},
        {" 2", {}},        {"1e3", {}},  {"12,5", {}},       {".", {}},
        {"1/2", {}},       {"nan", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(TargetNumber::parse(row.typed, "."), row.stored);
    }
}

// The given point is the only one accepted, yet the stored text uses a full stop: "12,5" is kept
// as "12.5".
TEST(TargetNumber, ReadsTheLocalesDecimalPoint) {
    EXPECT_EQ(TargetNumber::parse("12,5", ","), "12.5");
    EXPECT_EQ(TargetNumber::parse("12.5", ","), std::nullopt);
    EXPECT_EQ(TargetNumber::parse("12\u066B5", "\u066B"), "12.5") << "a point of more than one byte";
    EXPECT_EQ(TargetNumber::parse("12\u066B5\u066B", "\u066B"), std::nullopt);
    EXPECT_TRUE(TargetNumber::isValid("1.5"));
    EXPECT_FALSE(TargetNumber::isValid("1/Sneak"));
}

}  // namespace
}  // namespace pelomar
