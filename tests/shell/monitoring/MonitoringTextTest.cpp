/*
 * Checks how an output argument is written as text, with and without integer output.
 */
#include "shell/monitoring/MonitoringText.h"

#include <limits>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(OutputArgumentText, IntegerOutputCutsTheFractionAndKeepsUnconvertibleValuesAsText) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case { double argument; bool integerOutput; const char* text; };
    // Integer output cuts toward zero: 127.6 gives "127" and -2.9 gives "-2". Not-a-number, the
    // infinities and 1e19, which exceeds the 64-bit integer range, keep their floating-point text.
    const Case cases[] = {
        {0.5, false, "0.5"},
        {100, false, "100.0"},
        {127.6, true, "127"},
        {-2.9, true, "-2"},
        {std::numeric_limits<double>::quiet_NaN(), true, "nan"},
        {inf, true, "inf"},
        {-inf, true, "-inf"},
        {1e19, true, "1e+19"},
        {-1e300, true, "-1e+300"},
        {inf, false, "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outputArgumentText(c.argument, c.integerOutput), c.text);
    }
}

}  // namespace
}  // namespace pelomar
