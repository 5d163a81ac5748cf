/*
 * Checks every lookup on rotation schemes against a single table of raw value, scheme and title,
 * then the numbers without a scheme and the comparison operators.
 */
#include "model/RotationScheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace pelomar {
namespace {

struct SchemeCase {
    int raw;
    RotationScheme scheme;
    std::string_view title;
};
constexpr SchemeCase kSchemeCases[] = {
    {0, RotationScheme::xyz, "XYZ"}, {1, RotationScheme::xzy, "XZY"},
    {2, RotationScheme::yxz, "YXZ"}, {3, RotationScheme::yzx, "YZX"},
    {4, RotationScheme::zxy, "ZXY"}, {5, RotationScheme::zyx, "ZYX"},
};

TEST(RotationScheme, RawValuesTitlesAndMenuPositionsAgree) {
    // Both sizes are asserted first, because the loop indexes the two lists by raw value, up to 5.
    ASSERT_EQ(rotationSchemeAllCases().size(), std::size(kSchemeCases));
    ASSERT_EQ(sortedRotationSchemes().size(), std::size(kSchemeCases));
    for (const SchemeCase& c : kSchemeCases) {
        SCOPED_TRACE(c.title);
        // The raw value doubles as a position: for raw 3, entry 3 of both lists must be the scheme
        // titled YZX.
        const auto position = static_cast<std::size_t>(c.raw);
        EXPECT_EQ(rotationSchemeFromRaw(c.raw), c.scheme);
        EXPECT_EQ(rawValue(c.scheme), c.raw);
        EXPECT_EQ(title(c.scheme), c.title);
        EXPECT_EQ(rotationSchemeAllCases()[position], c.scheme);
        EXPECT_EQ(indexOf(c.scheme), position);
        EXPECT_EQ(title(sortedRotationSchemes()[position]), c.title);
    }
}

TEST(RotationScheme, RawValuesOutsideZeroToFiveGiveNoScheme) {
    for (int raw : {-1, 6, 255}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rotationSchemeFromRaw(raw), std::nullopt);
    }
}

TEST(RotationScheme, OrdersByRawValue) {
    for (const SchemeCase& a : kSchemeCases) {
        // Runs through all 36 pairs, including each scheme with itself, where < must be false and
        // >= true.
        for (const SchemeCase& b : kSchemeCases) {
            EXPECT_EQ(a.scheme < b.scheme, a.raw < b.raw) << a.title << " < " << b.title;
            EXPECT_EQ(a.scheme >= b.scheme, a.raw >= b.raw) << a.title << " >= " << b.title;
        }
    }
}

}  // namespace
}  // namespace pelomar
