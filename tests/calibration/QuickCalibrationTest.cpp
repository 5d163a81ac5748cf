/*
 * Checks that fitting calibration points writes the right output corners of a conversion, and that
 * the reverse step turns a grid of corners back into points. Conversions start with their corners
 * at -1, so that a test can tell which ones a fit wrote. Points come either from the conversion
 * itself or from a list passed to the call, and the tests cover both ways. A refusal must leave
 * the corners as they were, and a grid turned into points and fitted again must come back the
 * same. The last test covers the message shown for several failed conversions.
 */
#include "calibration/QuickCalibration.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using Error = QuickCalibration::QuickCalibrationError;
using ::testing::ElementsAre;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not look into unnamed namespaces,
// so it stands in pelomar itself between two of them.
void PrintTo(const CalibrationPoint& p, std::ostream* out) {
    const auto axis = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("-"); };
    *out << "(" << axis(p.inputX) << ", " << axis(p.inputY) << ", " << axis(p.inputZ) << ") -> " << p.output;
}

namespace {

std::shared_ptr<CalibrationPoint> point(std::optional<double> x, std::optional<double> y, std::optional<double> z,
                                        double output) {
    auto p = std::make_shared<CalibrationPoint>();
    p->inputX = x;
    p->inputY = y;
    p->inputZ = z;
    p->output = output;
    return p;
}

// Integer output is off so that fitted values reach the corners without rounding. The -1 marks a
// corner as untouched, so a test that uses writtenCorners needs fitted values other than -1.
std::shared_ptr<Conversion> conversion(Dimensions dimensions, ConversionType type = ConversionType::array) {
    auto c = std::make_shared<Conversion>(false);
    c->setConversionType(type);
    c->setDimensions(dimensions);
    c->setIntegerOutput(false);
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) c->setOutputCorner(i, -1);  // "untouched"
    return c;
}

// The corners that differ from the untouched -1.
std::vector<int> writtenCorners(const Conversion& c) {
    std::vector<int> written;
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i)
        if (c.outputCorner(i) != -1) written.push_back(i);
    return written;
}

// The argument order is X, Z, Y, not X, Y, Z: corner(0, 1, 2) is minimum X, 50 % Z, maximum Y.
constexpr int corner(int x, int z, int y) { return Conversion::cornerIndex(x, z, y); }

TEST(QuickCalibration, RefusesWithTheFirstFailingCheckAndChangesNothing) {
    struct Case {
        const char* name;
        CalibrationPointList points;
        Error error;
    };
    // Two points also hold too few X values, yet the plain count is reported first. Five points
    // are enough by count, but just the first and last carry X, which is too few for a parabola.
    // Three equal X values pass both counts and fail in the fit itself.
    const Case cases[] = {
        {"two points", {point(0, {}, {}, 1), point(1, {}, {}, 2)}, Error::notEnoughPoints},
        {"three of five lack X",
         {point(0, {}, {}, 1), point({}, 1, {}, 2), point({}, {}, 2, 3), point({}, {}, {}, 4), point(1, {}, {}, 5)},
         Error::notEnoughDataPoints},
        {"every X at 5", {point(5, {}, {}, 1), point(5, {}, {}, 2), point(5, {}, {}, 3)}, Error::couldNotInterpolate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = conversion(Dimensions::oneX);
        x->setCalibrationPoints(c.points);
        const auto result = QuickCalibration::calibrate(*x);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_THAT(writtenCorners(*x), ::testing::IsEmpty());
    }
}

TEST(QuickCalibration, FitsEachNodeAndWritesOnlyTheGridsCorners) {
    auto x = conversion(Dimensions::oneX);
    // The X values are the grid's nodes at 0, 50 and 100 % of the input range, and three points
    // determine a parabola, so each output must come back on its own corner.
    x->setCalibrationPoints({point(0, {}, {}, 10), point(500, {}, {}, 20), point(1000, {}, {}, 40)});
    ASSERT_TRUE(QuickCalibration::calibrate(*x).ok());
    EXPECT_THAT(writtenCorners(*x), ElementsAre(corner(0, 0, 0), corner(1, 0, 0), corner(2, 0, 0)));
    EXPECT_FLOAT_EQ(x->outputCorner(corner(0, 0, 0)), 10);
    EXPECT_FLOAT_EQ(x->outputCorner(corner(1, 0, 0)), 20);
    EXPECT_FLOAT_EQ(x->outputCorner(corner(2, 0, 0)), 40);

    // Y alone: the corners at minimum X and Z; the X and Z a point carries are ignored.
    auto y = conversion(Dimensions::oneY);
    y->setCalibrationPoints({point(7, 0, 0, 1), point(8, 500, {}, 2), point({}, 1000, 3, 3)});
    ASSERT_TRUE(QuickCalibration::calibrate(*y).ok());
    EXPECT_THAT(writtenCorners(*y), ElementsAre(corner(0, 0, 0), corner(0, 0, 1), corner(0, 0, 2)));
    EXPECT_FLOAT_EQ(y->outputCorner(corner(0, 0, 2)), 3);

    auto yz = conversion(Dimensions::twoYZ);
    CalibrationPointList yzPoints;
    for (int zl = 0; zl < 3; ++zl)
        for (int yl = 0; yl < 3; ++yl) yzPoints.push_back(point({}, yl * 500.0, zl * 500.0, 10 * yl + zl));
    yz->setCalibrationPoints(yzPoints);
    ASSERT_TRUE(QuickCalibration::calibrate(*yz).ok());
    std::vector<int> minX;
    // X is the lowest base-3 digit of a corner's index, so the multiples of 3 are the corners at
    // minimum X.
    for (int i = 0; i < 27; ++i)
        if (i % 3 == 0) minX.push_back(i);
    EXPECT_EQ(writtenCorners(*yz), minX);
    // Here zl = 1 and yl = 2, so the point held 10 * 2 + 1 = 21; with Y and Z swapped the corner
    // would hold 12.
    EXPECT_FLOAT_EQ(yz->outputCorner(corner(0, 1, 2)), 21);
}

TEST(QuickCalibration, AGridOfPointsLandsOnItsOwnCorners) {
    auto xy = conversion(Dimensions::twoXY);
    xy->setInputMinX(-200);
    xy->setInputMaxX(600);
    xy->setInputMinY(5000);
    xy->setInputMaxY(6000);
    CalibrationPointList points;
    // Minimum, midpoint and maximum of the input ranges set above, so the points sit on the nodes.
    // The Z of 99 they carry must not affect a fit in X and Y.
    const double xs[] = {-200, 200, 600};
    const double ys[] = {5000, 5500, 6000};
    for (int yl = 0; yl < 3; ++yl)
        for (int xl = 0; xl < 3; ++xl) points.push_back(point(xs[xl], ys[yl], 99, 17.0 * xl + 3.25 * yl * yl));
    ASSERT_TRUE(QuickCalibration::calibrate(*xy, &points).ok());
    for (int yl = 0; yl < 3; ++yl)
        for (int xl = 0; xl < 3; ++xl)
            EXPECT_NEAR(xy->outputCorner(corner(xl, 0, yl)), 17.0 * xl + 3.25 * yl * yl, 1e-4) << xl << yl;
    EXPECT_TRUE(xy->calibrationPoints()->empty()) << "given points are not stored";
}

TEST(QuickCalibration, GivenPointsLeaveTheConversionsOwnAlone) {
    auto x = conversion(Dimensions::oneX);
    // Three points at one X cannot be fitted, so success below proves that the given list was
    // used.
    const CalibrationPointList own = {point(5, {}, {}, 1), point(5, {}, {}, 2), point(5, {}, {}, 3)};
    x->setCalibrationPoints(own);
    const CalibrationPointList given = {point(0, {}, {}, 4), point(500, {}, {}, 4), point(1000, {}, {}, 4)};
    ASSERT_TRUE(QuickCalibration::calibrate(*x, &given).ok()) << "the own points would not fit";
    EXPECT_EQ(*x->calibrationPoints(), own);
    EXPECT_FLOAT_EQ(x->outputCorner(corner(2, 0, 0)), 4);
}

TEST(QuickCalibration, ClampsByType) {
    struct Case {
        ConversionType type;
        bool integerOutput;
        double fitted;
        double stored;
    };
    // A flat set of points fits to its own value, so the stored number shows the clamping alone.
    // An intensity array is held to 0 to 100 and keeps its fraction even with integer output:
    // 42.75 stays. An integer array rounds and is held to 0 to 65535, so 2.5 becomes 3 and -0.5
    // becomes 0. Without integer output an array keeps 70000, and a map keeps -2.5 even with it.
    const Case cases[] = {
        {ConversionType::arrayIntensity, true, 120, 100},
        {ConversionType::arrayIntensity, false, -3, 0},
        {ConversionType::arrayIntensity, true, 42.75, 42.75},
        {ConversionType::array, true, 2.5, 3},
        {ConversionType::array, true, -0.5, 0},
        {ConversionType::array, true, 70000, 65535},
        {ConversionType::array, false, 70000, 70000},
        {ConversionType::array, false, -2.5, -2.5},
        {ConversionType::map, true, -2.5, -2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.type) << " " << c.integerOutput << " " << c.fitted);
        auto x = conversion(Dimensions::oneX, c.type);
        x->setIntegerOutput(c.integerOutput);
        const CalibrationPointList flat = {point(0, {}, {}, c.fitted), point(1, {}, {}, c.fitted),
                                           point(2, {}, {}, c.fitted)};
        ASSERT_TRUE(QuickCalibration::calibrate(*x, &flat).ok());
        EXPECT_EQ(x->outputCorner(corner(1, 0, 0)), c.stored);
    }
}

TEST(QuickCalibration, AThreeDimensionalFitLogsOneLinePerCornerInNodeOrder) {
    // Created before the conversion so that the lines of its set-up are caught too and can be
    // counted off below.
    test::LogFolderFixture log;
    auto xyz = conversion(Dimensions::threeXYZ);
    const CalibrationPointList points = gridCalibrationPoints(*xyz);
    ASSERT_EQ(points.size(), 27u);
    ASSERT_TRUE(QuickCalibration::calibrate(*xyz, &points).ok());
    std::vector<std::string> keys;
    const std::string prefix = "[Settings] [Conversion] " + xyz->logContext() + " : ";
    for (const std::string& message : log.messages()) {
        if (message.rfind(prefix, 0) != 0) continue;
        keys.push_back(message.substr(prefix.size(), message.find(" : ", prefix.size()) - prefix.size()));
    }
    // The conversion's own set-up wrote 27 lines first.
    ASSERT_EQ(keys.size(), 54u);
    keys.erase(keys.begin(), keys.begin() + 27);
    // Nodes run X fastest, then Y, then Z, although the keys name Z before Y. Node 13 = 1 + 3 + 9
    // is therefore the centre of the grid.
    EXPECT_EQ(keys[0], "OutputMinXMinZMinY");
    EXPECT_EQ(keys[1], "Output50XMinZMinY");
    EXPECT_EQ(keys[3], "OutputMinXMinZ50Y");
    EXPECT_EQ(keys[9], "OutputMinX50ZMinY");
    EXPECT_EQ(keys[13], "Output50X50Z50Y");
    EXPECT_EQ(keys[26], "OutputMaxXMaxZMaxY");
    EXPECT_FLOAT_EQ(xyz->outputCorner(corner(2, 2, 2)), -1) << "a flat grid fits flat";
}

TEST(GridCalibrationPoints, OnePointPerNodeWithOnlyTheUsedAxes) {
    auto y = conversion(Dimensions::oneY);
    y->setInputMinY(10);
    y->setInputMaxY(30);
    y->setOutputCorner(corner(0, 0, 0), 1);
    y->setOutputCorner(corner(0, 0, 1), 7);
    y->setOutputCorner(corner(0, 0, 2), 3);
    CalibrationPointList points = gridCalibrationPoints(*y);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(*points[0], *point({}, 10, {}, 1));
    EXPECT_EQ(*points[1], *point({}, 20, {}, 7));
    EXPECT_EQ(*points[2], *point({}, 30, {}, 3));
    y->setLinear(true);
    points = gridCalibrationPoints(*y);
    EXPECT_EQ(points[1]->output, 2) << "a linear grid's 50 % node is the midpoint";

    // A linear XZ grid: 150 at the centre whatever its stored 50 % corner holds.
    auto xz = conversion(Dimensions::twoXZ);
    xz->setLinear(true);
    // The four outer corners decide the rest: 50 % Z at minimum X is (0 + 200) / 2 = 100, at
    // maximum X (100 + 300) / 2 = 200, and the centre is the mean of the four, 150.
    xz->setOutputCorner(corner(0, 0, 0), 0);
    xz->setOutputCorner(corner(2, 0, 0), 100);
    xz->setOutputCorner(corner(0, 2, 0), 200);
    xz->setOutputCorner(corner(2, 2, 0), 300);
    xz->setOutputCorner(corner(1, 1, 0), 999);
    points = gridCalibrationPoints(*xz);
    // These points do not run X fastest throughout: (0, 500) is number 3, but (500, 500) is number
    // 5, after (0, 1000). Take a point's place from its coordinates, not from its index.
    ASSERT_EQ(points.size(), 9u);
    // Min, 50 % X, max X, 50 % Z, max Z, then the inner nodes of the XZ plane.
    EXPECT_EQ(*points[3], *point(0, {}, 500, 100));
    EXPECT_EQ(*points[5], *point(500, {}, 500, 150));
    EXPECT_EQ(*points[6], *point(1000, {}, 500, 200));
    EXPECT_TRUE(std::none_of(points.begin(), points.end(), [](const auto& p) { return p->inputY.has_value(); }));

    // Not linear, or three axes: the stored corners.
    xz->setLinear(false);
    EXPECT_EQ(gridCalibrationPoints(*xz)[5]->output, 999);
    auto xyz = conversion(Dimensions::threeXYZ);
    // With three axes the linear setting has no effect: the stored 42 comes back.
    xyz->setLinear(true);
    xyz->setOutputCorner(corner(1, 0, 0), 42);
    points = gridCalibrationPoints(*xyz);
    EXPECT_EQ(points[1]->output, 42);
    EXPECT_EQ(*points[26], *point(1000, 1000, 1000, -1));
}

TEST(GridCalibrationPoints, RefittingAGridAtItsOwnExtentsKeepsIt) {
    auto xyz = conversion(Dimensions::threeXYZ);
    // 37 and 256 share no factor, so the 27 values differ, and they jump about: 6 gives 222 and 7
    // gives 3. A fit with too few terms could not reproduce them.
    for (int i = 0; i < 27; ++i) xyz->setOutputCorner(i, (i * 37) % 256);
    // A copy, since calibrate overwrites the corners that are compared with it.
    const Conversion::OutputCorners before = xyz->outputCorners();
    const CalibrationPointList points = gridCalibrationPoints(*xyz);
    ASSERT_TRUE(QuickCalibration::calibrate(*xyz, &points).ok());
    for (int i = 0; i < 27; ++i) EXPECT_NEAR(xyz->outputCorner(i), before[static_cast<std::size_t>(i)], 1e-3) << i;
}

TEST(CalibrationFailureAlert, ListsEachFailureOnALineOfItsOwn) {
    const Alert alert = calibrationFailureAlert(
        {{"A", Error::notEnoughPoints}, {"B", Error::notEnoughDataPoints}, {"C", Error::couldNotInterpolate}});
    EXPECT_EQ(alert.title, "Failed to interpolate points for some conversions");
    EXPECT_EQ(alert.text,
              "Details\n\nA: Not enough points\nB: Points do not contain correct data\nC: Ambiguous or bad points");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace pelomar
