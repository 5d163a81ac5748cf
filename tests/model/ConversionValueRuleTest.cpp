/*
 * Runs conversionValue() over a table and checks what it returns, what it leaves in the
 * LowPassFilter and whether it asked for an evaluation at all. Each case carries its inputs, a
 * starting filter and the evaluation to hand out through a callback. The filter state counts as
 * much as the result, because the next smoothing starts from it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/ConversionValueRule.h"

namespace pelomar {
namespace {

using Type = ConversionType;

// The rule the output loop and the engine's own evaluation (logic pass, desk control) share,
// with the cases where the two used to differ: an intensity evaluation without a value
// (once taken as 0 percent by the engine's evaluation) and a reset of the filter.
TEST(ConversionValueRule, ScalesIntensityThenSmoothsAndLeavesTheFilterAloneWithoutAValue) {
    struct Case {
        std::string name;
        ConversionValueInputs inputs;
        LowPassFilter filter;
        std::optional<double> evaluation;
        std::optional<double> result;
        double filterAfter;
        bool evaluated;
    };
    // With filter value v, factor f and input x, the expected result is x + f * (v - x): from 50
    // with factor 0.5, an input of 100 gives 75, and factor 0 passes the input through. Intensity
    // types first take the evaluation as a percentage of the level, so 25 of 200 is 50. With
    // scaleByEvaluation off, inhibitLevel is the percentage instead: 50 of 200 is 100.
    const std::vector<Case> cases = {
        {"value as it is", {.type = Type::map}, {0, 0}, 12.5, 12.5, 12.5, true},
        {"smoothed", {.type = Type::array}, {0, 0.5}, 100, 50, 50, true},
        {"smoothed again", {.type = Type::array}, {50, 0.5}, 100, 75, 75, true},
        {"reset", {.type = Type::array, .resetFilter = true}, {0, 0.5}, 100, 100, 100, true},
        {"value type without a value", {.type = Type::map}, {40, 0.5}, std::nullopt, std::nullopt, 40, true},
        {"reset without a value", {.type = Type::map, .resetFilter = true}, {40, 0.5}, std::nullopt, std::nullopt, 40,
         true},
        {"percentage of the level", {.type = Type::mapIntensity, .level = 200}, {0, 0}, 25, 50, 50, true},
        {"16-bit level", {.type = Type::arrayIntensity, .level = 65535}, {0, 0}, 100, 65535, 65535, true},
        {"percentage smoothed", {.type = Type::sourceTargetDistanceIntensity, .level = 200}, {0, 0.5}, 50, 50, 50,
         true},
        {"intensity without a value", {.type = Type::mapIntensity, .level = 200}, {80, 0.5}, std::nullopt,
         std::nullopt, 80, true},
        {"intensity reset without a value", {.type = Type::mapIntensity, .level = 200, .resetFilter = true}, {80, 0},
         std::nullopt, std::nullopt, 80, true},
        {"inhibit level, not evaluated",
         {.type = Type::arrayIntensity, .level = 200, .scaleByEvaluation = false, .inhibitLevel = 50},
         {0, 0},
         std::nullopt,
         100,
         100,
         false},
        {"inhibit level reset",
         {.type = Type::arrayIntensity, .level = 200, .scaleByEvaluation = false, .inhibitLevel = 50,
          .resetFilter = true},
         {10, 0.5},
         std::nullopt,
         100,
         100,
         false},
        {"a level unheard of", {.type = Type::mapIntensity, .level = 0}, {0, 0}, 100, 0, 0, true},
        {"value types ignore the inhibit level", {.type = Type::map, .level = 200, .scaleByEvaluation = false,
                                                   .inhibitLevel = 50},
         {0, 0}, 7, 7, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // conversionValue() writes to the filter it is given, so it gets a copy and c.filter stays
        // unchanged for the comparison of filterFactor below.
        LowPassFilter filter = c.filter;
        bool evaluated = false;
        const std::optional<double> result = conversionValue(c.inputs, filter, [&] {
            evaluated = true;
            return c.evaluation;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_DOUBLE_EQ(filter.value, c.filterAfter);
        EXPECT_EQ(filter.filterFactor, c.filter.filterFactor);
        EXPECT_EQ(evaluated, c.evaluated);
    }
}

}  // namespace
}  // namespace pelomar
