/*
 * Pins the raw numbers, titles and table rows of the conversion kinds, so that a renumbered or
 * reordered case shows up at once. Each test holds its own list of expected rows and runs it
 * against the lookup functions in both directions and against the published table. The dimensions
 * also fix which grid corners they use, and a last test covers numbers that belong to no case.
 */
#include "model/ConversionKinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace pelomar {
namespace {

TEST(ConversionKinds, ConversionTypeRawValuesAndTitles) {
    struct Case {
        int raw;
        ConversionType type;
        std::string_view title;
        std::string_view shortTitle;
    };
    // The rows stand in the order the table must have, since both are read with the same index
    // below.
    constexpr Case kCases[] = {
        {0, ConversionType::array, "Array", "A"},
        {1, ConversionType::arrayIntensity, "Array Intensity", "AI"},
        {2, ConversionType::map, "Map", "M"},
        {3, ConversionType::mapIntensity, "Map Intensity", "MI"},
        {4, ConversionType::sourceTargetPanTilt, "3D Pan/Tilt", "3DPT"},
        {5, ConversionType::sourceTargetDistance, "3D Distance", "3DD"},
        {6, ConversionType::sourceTargetDistanceIntensity, "3D Distance Intensity", "3DDI"},
    };
    const auto table = conversionTypeTable();
    // Must stop the test on a mismatch: the loop runs to the table's size and would read past the
    // end of kCases if the table were longer.
    ASSERT_EQ(table.size(), std::size(kCases));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const Case& c = kCases[row];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(conversionTypeFromRaw(c.raw), c.type);
        EXPECT_EQ(rawValue(c.type), c.raw);
        EXPECT_EQ(title(c.type), c.title);
        EXPECT_EQ(shortTitle(c.type), c.shortTitle);
        EXPECT_EQ(table[row].type, c.type);
        EXPECT_EQ(table[row].title, c.title);
        EXPECT_EQ(table[row].shortTitle, c.shortTitle);
    }
}

TEST(ConversionKinds, ConversionTypeGroupRawValuesTitlesAndRows) {
    struct Case {
        int raw;
        ConversionTypeGroup group;
        std::string_view title;
        std::string_view shortTitle;
    };
    // The raw values skip 2, so a group's raw value is not its row. The 3D group has raw value 3
    // but stands in row 2.
    constexpr Case kCases[] = {
        {0, ConversionTypeGroup::array, "Array", "A"},
        {1, ConversionTypeGroup::map, "Map", "M"},
        {3, ConversionTypeGroup::sourceTarget, "3D", "3D"},
    };
    const auto table = conversionTypeGroupTable();
    ASSERT_EQ(table.size(), std::size(kCases));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const Case& c = kCases[row];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(conversionTypeGroupFromRaw(c.raw), c.group);
        EXPECT_EQ(rawValue(c.group), c.raw);
        EXPECT_EQ(title(c.group), c.title);
        EXPECT_EQ(shortTitle(c.group), c.shortTitle);
        // indexOf gives the row in the table, which differs from the raw value for the last group.
        EXPECT_EQ(indexOf(c.group), row);
        EXPECT_EQ(table[row].group, c.group);
        EXPECT_EQ(table[row].title, c.title);
        EXPECT_EQ(table[row].shortTitle, c.shortTitle);
    }
}

TEST(ConversionKinds, DimensionsTitlesCornersAndCalibrationPoints) {
    struct Case {
        int raw;
        Dimensions dimensions;
        std::string_view title;
        int calibrationPoints;
        std::vector<int> corners;
    };
    std::vector<int> allCorners;
    for (int i = 0; i < 27; ++i) allCorners.push_back(i);
    // Corner numbers follow x + 3z + 9y, and an axis that is not used stays at its minimum. 2D YZ
    // thus counts Z in steps of 3 and Y in steps of 9: 0, 3, 6, then 9, 12, 15, then 18, 21, 24.
    const Case cases[] = {
        {0, Dimensions::oneX, "1D X", 3, {0, 1, 2}},
        {1, Dimensions::oneY, "1D Y", 3, {0, 9, 18}},
        {2, Dimensions::oneZ, "1D Z", 3, {0, 3, 6}},
        {3, Dimensions::twoXY, "2D XY", 9, {0, 1, 2, 9, 10, 11, 18, 19, 20}},
        {4, Dimensions::twoXZ, "2D XZ", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {5, Dimensions::twoYZ, "2D YZ", 9, {0, 3, 6, 9, 12, 15, 18, 21, 24}},
        {6, Dimensions::threeXYZ, "3D XYZ", 27, allCorners},
    };
    const auto table = dimensionsTable();
    ASSERT_EQ(table.size(), std::size(cases));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(dimensionsFromRaw(c.raw), c.dimensions);
        EXPECT_EQ(rawValue(c.dimensions), c.raw);
        EXPECT_EQ(title(c.dimensions), c.title);
        EXPECT_EQ(table[row].dimensions, c.dimensions);
        EXPECT_EQ(table[row].title, c.title);
        EXPECT_EQ(calibrationPointsNeeded(c.dimensions), c.calibrationPoints);
        const auto corners = indexSetRows(c.dimensions);
        // Compares the order as well as the members, because a caller that goes through the rows
        // meets the corners in this sequence.
        EXPECT_EQ(std::vector<int>(corners.begin(), corners.end()), c.corners);
        // A fit needs one point per grid node the dimensions use.
        EXPECT_EQ(corners.size(), static_cast<std::size_t>(c.calibrationPoints));
    }
}

TEST(ConversionKinds, RawValuesWithoutACaseGiveNoValue) {
    // The values just outside the range 0 to 6 on either side, and one far away, must come back
    // empty rather than as an invalid enum value.
    for (int raw : {-1, 7, 1000}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(conversionTypeFromRaw(raw), std::nullopt);
        EXPECT_EQ(dimensionsFromRaw(raw), std::nullopt);
    }
    // Here 2 is the gap between the known values and 4 is the first number past them.
    for (int raw : {-1, 2, 4}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(conversionTypeGroupFromRaw(raw), std::nullopt);
    }
}

}  // namespace
}  // namespace pelomar
