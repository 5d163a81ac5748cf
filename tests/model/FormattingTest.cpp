/*
 * Pins the texts that numbers and coordinates are shown with, and the results of the small
 * calculations beside them: percent limits, signed angles and the count of shared objects. The
 * helpers are called directly with fixed values. Only the locale test touches process-wide state,
 * and it has to put it back.
 */
#include "model/Formatting.h"

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(FormatNumber, AtMostThreeFractionDigitsRoundedHalfToEven) {
    struct Case {
        double value;
        std::string_view text;
    };
    // A tie goes to the even last digit: 0.0015 and 0.0025 both give 0.002, and 0.0005 gives 0.
    // Trailing zeros are dropped, and -0.0001 loses its sign along with its digits.
    const Case cases[] = {
        {1.23456, "1.235"}, {3, "3"}, {0, "0"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {1234567.0, "1234567"},
        {0.0005, "0"}, {0.0015, "0.002"}, {0.0025, "0.002"}, {2.0005, "2"}, {0.0006, "0.001"},
        {9.9996, "10"}, {999.9995, "1000"}, {-0.0001, "0"}, {1e20, "100000000000000000000"}, {1e-10, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatNumber(c.value), c.text);
    }
    EXPECT_EQ(formatNumber(std::nan("")), "nan");
    EXPECT_EQ(formatNumber(std::numeric_limits<double>::infinity()), "inf");
}

TEST(FormatCoordinate, WholeNumbersWithoutDecimalsOthersWithThree) {
    EXPECT_EQ(formatCoordinate(2.0), "2");
    EXPECT_EQ(formatCoordinate(2.25), "2.250");
    EXPECT_EQ(formatCoordinate(-0.5), "-0.500");
    EXPECT_EQ(formatCoordinate(-12.0), "-12");
}

TEST(Formatting, UsesADecimalPointWhateverTheProcessLocale) {
    // The window toolkit sets the process locale from the user's; our texts stay the same.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(formatCoordinate(2.25), "2.250");
    EXPECT_EQ(formatNumber(2.25), "2.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ClampPercent, RoundsHalfAwayFromZeroAndLimits) {
    EXPECT_EQ(clampPercent(49.5), 50);
    EXPECT_EQ(clampPercent(-3), 0);
    EXPECT_EQ(clampPercent(250), 100);
    // Rounds to zero before any limit matters; NaN, which compares with nothing, must also end as
    // 0.
    EXPECT_EQ(clampPercent(-0.4), 0);
    EXPECT_EQ(clampPercent(std::nan("")), 0);
}

TEST(SignedAngle, SameDirectionWithinMinus180To180) {
    struct Case {
        double degrees, expected;
    };
    // Whole turns are removed, so 190 becomes 190 - 360 = -170. The half turn has one form only:
    // -180 and 540 both give 180.
    for (const Case& c : {Case{190, -170}, Case{-190, 170}, Case{180, 180}, Case{-180, 180}, Case{540, 180},
                          Case{0, 0}, Case{360, 0}, Case{-90, -90}, Case{725.5, 5.5}}) {
        SCOPED_TRACE(c.degrees);
        EXPECT_DOUBLE_EQ(signedAngle(c.degrees), c.expected);
    }
}

TEST(CommonChannelCount, CountsSharedObjectsWithRepeatsInTheFirstList) {
    auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(1);
    EXPECT_EQ(commonChannelCount<int>({a, a, b}, {a, c}), 2u);  // same object, not same value
    EXPECT_EQ(commonChannelCount<int>({}, {a}), 0u);
}

}  // namespace
}  // namespace pelomar
