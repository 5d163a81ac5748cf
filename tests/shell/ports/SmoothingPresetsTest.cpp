#include "shell/ports/SmoothingPresets.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(SmoothingPresets, FifteenFactorsFromNoneTo0Point8) {
    const std::vector<double> expected{0.0,  0.09, 0.24, 0.38, 0.48, 0.55, 0.61, 0.65,
                                       0.68, 0.71, 0.74, 0.76, 0.77, 0.79, 0.8};
    EXPECT_EQ(smoothingPresets(), expected);
}

// Only an exact preset finds its position; anything else, even a neighbour one unit in the
// last place away, reads as no smoothing.
TEST(SmoothingPresets, AFactorFindsTheFirstEqualPresetElseNone) {
    const struct {
        double factor;
        std::size_t position;
    } cases[] = {
        {0.8, 14},
        {0.09, 1},
        {0.0, 0},
        {0.55, 5},
        {0.5, 0},
        {std::nextafter(0.09, 1.0), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {-0.0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(smoothingPresetIndex(c.factor), c.position) << c.factor;
}

}  // namespace
}  // namespace pelomar
