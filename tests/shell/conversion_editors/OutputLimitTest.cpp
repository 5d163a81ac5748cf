/*
 * Checks the two steps that limit a conversion's output: outputBound() chooses a bound from the
 * conversion type, and limitOutput() applies that bound to a value.
 */
#include "shell/conversion_editors/OutputLimit.h"

#include <limits>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(OutputLimit, TheKindPicksTheBound) {
    EXPECT_EQ(outputBound(ConversionType::arrayIntensity, false), OutputBound::percent);
    EXPECT_EQ(outputBound(ConversionType::mapIntensity, true), OutputBound::percent);
    EXPECT_EQ(outputBound(ConversionType::sourceTargetDistanceIntensity, true), OutputBound::percent);
    EXPECT_EQ(outputBound(ConversionType::array, true), OutputBound::whole);
    EXPECT_EQ(outputBound(ConversionType::sourceTargetDistance, true), OutputBound::whole);
    // With none, limitOutput() hands the value back unrounded as well as unbounded: -3.25 stays
    // -3.25 in the table below.
    EXPECT_EQ(outputBound(ConversionType::map, false), OutputBound::none);
}

// Halves go away from zero before the bound; below 0 and not-a-number give 0.
TEST(OutputLimit, RoundsThenBounds) {
    // 65535.5 rounds to 65536 and is then cut to 65535, while 99.5 reaches 100 by rounding alone.
    // A negative zero from -0.4 would still compare equal to 0.
    const struct {
        double value;
        OutputBound bound;
        double expected;
    } cases[] = {
        {12.5, OutputBound::whole, 13},         {10.4, OutputBound::whole, 10},
        {-0.4, OutputBound::whole, 0},          {-0.5, OutputBound::whole, 0},
        {65535.4, OutputBound::whole, 65535},   {65535.5, OutputBound::whole, 65535},
        {70000, OutputBound::whole, 65535},     {kNaN, OutputBound::whole, 0},
        {kInfinity, OutputBound::whole, 65535}, {-kInfinity, OutputBound::whole, 0},
        {99.5, OutputBound::percent, 100},      {33.4, OutputBound::percent, 33},
        {150, OutputBound::percent, 100},       {-20, OutputBound::percent, 0},
        {kNaN, OutputBound::percent, 0},        {-3.25, OutputBound::none, -3.25},
        {70000, OutputBound::none, 70000},
    };
    // NaN equals nothing, not even itself, so this exact comparison would fail if one came through
    // the bound. The streamed value and bound tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(limitOutput(c.value, c.bound), c.expected) << c.value << " " << static_cast<int>(c.bound);
}

}  // namespace
}  // namespace pelomar
