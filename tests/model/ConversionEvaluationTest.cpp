/*
 * Checks how a Conversion turns a target position into one output number: by interpolating over a
 * 3 x 3 x 3 grid of corners, by following a list of map points, or by aiming or measuring from a
 * source. Helpers fill a fresh conversion and a table of cases sends it through evaluate. Further
 * tests follow what evaluate leaves in the monitor and the last target it keeps between calls. The
 * rest cover offsets, corner access and the curve arithmetic, with results worked out by hand or
 * compared bit for bit with a second way of computing them.
 */
#include "model/Conversion.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionShape.h"
#include "model/Lagrange.h"

namespace pelomar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The last three members are offsets added to the position, so zeros make x, y and z the effective
// input. The offset case in the table fills the fourth member itself: 200 + 50 reads as 250.
EvaluationTarget at(double x, double y = 0, double z = 0) { return {x, y, z, 0, 0, 0}; }

// The two ends are set as given, without ordering them. A minimum above the maximum makes a
// reversed axis and two equal ends make an axis without width; the table uses both.
void extentsX(Conversion& c, double min, double max) {
    c.setInputMinX(min);
    c.setInputMaxX(max);
}
void extentsY(Conversion& c, double min, double max) {
    c.setInputMinY(min);
    c.setInputMaxY(max);
}
void extentsZ(Conversion& c, double min, double max) {
    c.setInputMinZ(min);
    c.setInputMaxZ(max);
}

// One dimension along X: corners 0 / 100 / 1000 over 0 / 500 / 1000.
void parabolaX(Conversion& c) {
    // The middle corner lies off the straight line from 0 to 1000, which would pass through 500.
    // That keeps the linear and the curved evaluator apart: at input 250 they give 250 and -50.
    c.setOutputCorner(0, 0);
    c.setOutputCorner(1, 100);
    c.setOutputCorner(2, 1000);
}

// Every corner holds its own index, so a result names the corner it came from.
void indexedCorners(Conversion& c) {
    // The index is x + 3z + 9y with levels 0, 1 and 2. A result of 21 therefore means X at its
    // minimum, Z in the middle and Y at its maximum: 0 + 3 + 18.
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) c.setOutputCorner(i, i);
}

// Corners of f(x, y, z) = x + 10y + 100z at the levels 0 / 1 / 2 of each axis: a linear
// function, which every evaluator reproduces exactly at any point of the grid.
void linearFunctionCorners(Conversion& c) {
    // cornerIndex takes z before y, unlike the coordinates elsewhere, so the arguments must stay
    // in this order. Levels x = 1, y = 2, z = 0 go to index 1 + 18 = 19 and store 1 + 20 = 21.
    for (int y = 0; y < 3; ++y)
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 3; ++x) c.setOutputCorner(Conversion::cornerIndex(x, z, y), x + 10.0 * y + 100.0 * z);
}

// Fills only the X input of each point, which suits maps along X and distance curves. A map along
// another axis has to build its points itself, as the oneY case does.
void mapPoints(Conversion& c, std::vector<std::pair<double, double>> points) {
    MapPointList list;
    for (auto [input, output] : points) list.push_back(std::make_shared<MapPoint>(input, 0, 0, output));
    c.setMapPoints(std::move(list));
}

// A distance conversion whose fixed source sits at the stage origin.
void distanceFromOrigin(Conversion& c) {
    c.setConversionType(ConversionType::sourceTargetDistance);
    c.setDimensions(Dimensions::threeXYZ);
    // Source-target types need these settings for their source; the pan/tilt case in the table
    // leaves them out and gets 0.
    c.setConversion3D(std::make_shared<Conversion3D>(c.identifier()));
}

// One row of the table. The setup is stored as a function, so that each row can be applied to a
// conversion of its own and no state carries over from the row before.
struct EvaluationCase {
    std::string name;
    std::function<void(Conversion&)> setup;
    // Empty means there is no target at all, which gives 0. That differs from a target holding a
    // NaN, which gives no output.
    std::optional<EvaluationTarget> target;
    std::optional<double> expected;  // none: no output this tick
};

TEST(ConversionEvaluation, EdgeCaseTable) {
    // These factories return a lambda that runs long after the factory call has ended, so it
    // captures the arguments by value; a reference to them would dangle.
    auto oneX = [](bool linear) {
        return [linear](Conversion& c) {
            parabolaX(c);
            c.setLinear(linear);
        };
    };
    // With indexed corners the expected value can be read off as a corner number. Only the axes
    // that the dimensions name take part: 1D Y at (900, 500) gives 9 whatever X holds.
    auto grid = [](Dimensions dimensions, bool linear) {
        return [dimensions, linear](Conversion& c) {
            c.setDimensions(dimensions);
            c.setLinear(linear);
            indexedCorners(c);
        };
    };
    auto map = [](bool linear, std::vector<std::pair<double, double>> points) {
        return [linear, points](Conversion& c) {
            c.setConversionType(ConversionType::map);
            c.setLinear(linear);
            mapPoints(c, points);
        };
    };
    // An empty point list is a case of its own here: the distance itself becomes the output,
    // whereas a plain map without points gives 0.
    auto distance = [](bool linear, std::vector<std::pair<double, double>> points) {
        return [linear, points](Conversion& c) {
            distanceFromOrigin(c);
            c.setLinear(linear);
            mapPoints(c, points);
        };
    };

    // The rows rely on the default extents of 0 to 1000 unless they set others. The curved results
    // come from the parabola through all three corners: at 250 the corners weigh 0.375, 0.75 and
    // -0.125, so 0.75 * 100 - 0.125 * 1000 = -50. At 750 the weights run the other way, and 75 +
    // 375 = 450.
    const std::vector<EvaluationCase> cases = {
        // One dimension over 0 / 500 / 1000 with corners 0 / 100 / 1000.
        {"linear ignores the 50 % corner", oneX(true), at(250), 250},
        {"curved follows the parabola below 50 %", oneX(false), at(250), -50},
        {"curved follows the parabola above 50 %", oneX(false), at(750), 450},
        {"at the minimum gives the minimum corner", oneX(false), at(0), 0},
        {"below the minimum holds the minimum corner", oneX(false), at(-300), 0},
        {"above the maximum holds the maximum corner", oneX(true), at(5000), 1000},
        {"offsets add to the input", oneX(true), EvaluationTarget{200, 0, 0, 50, 0, 0}, 250},
        {"no target gives 0", oneX(true), std::nullopt, 0},
        {"equal extents: at or below gives the maximum corner",
         [&](Conversion& c) {
             oneX(true)(c);
             // With both ends equal there is no width to divide by, so the result jumps from one
             // end corner to the other. An input of exactly 400 still counts as the maximum side
             // and gives 1000.
             extentsX(c, 400, 400);
         }, at(400), 1000},
        {"equal extents: above gives the minimum corner",
         [&](Conversion& c) {
             oneX(true)(c);
             // The same setup as the row before, with the input one unit higher, pins which side
             // of the jump the equal value belongs to.
             extentsX(c, 400, 400);
         }, at(401), 0},
        {"reversed extents: at the minimum and beyond gives the minimum corner",
         [&](Conversion& c) {
             oneX(true)(c);
             // On a reversed axis, inputs above the minimum of 1000 lie before its start, so 1200
             // holds the minimum corner instead of extrapolating.
             extentsX(c, 1000, 0);
         }, at(1200), 0},
        {"reversed extents: at the maximum and beyond gives the maximum corner",
         [&](Conversion& c) {
             oneX(true)(c);
             // The far end of the reversed axis is 0, so -5 lies beyond the maximum.
             extentsX(c, 1000, 0);
         }, at(-5), 1000},
        {"reversed extents interpolate from the minimum",
         [&](Conversion& c) {
             oneX(true)(c);
             // The fraction is counted from the minimum in the direction of the axis: (250 - 1000)
             // / (0 - 1000) = 0.75, hence 750.
             extentsX(c, 1000, 0);
         }, at(250), 750},
        {"1D Y reads Y and the corners 0, 9, 18",
         [&](Conversion& c) { grid(Dimensions::oneY, true)(c); }, at(900, 500), 9},
        {"1D Z reads Z and the corners 0, 3, 6",
         [&](Conversion& c) { grid(Dimensions::oneZ, false)(c); }, at(900, 900, 500), 3},

        // Two and three dimensions.
        {"2D linear at the midpoint is the mean of its four end corners",
         grid(Dimensions::twoXY, true), at(500, 500), (0 + 2 + 18 + 20) / 4.0},
        {"2D curved passes through the 50 % corner", grid(Dimensions::twoXZ, false), at(500, 0, 500), 4},
        {"2D YZ reads Y then Z", grid(Dimensions::twoYZ, false), at(0, 1000, 500), 21},
        {"2D: an axis outside its extents is clamped, the other interpolates",
         grid(Dimensions::twoXY, false), at(-400, 500), 9},
        {"2D: every axis at its maximum gives the maximum corner", grid(Dimensions::twoXY, false), at(1000, 9999),
         20},
        {"2D: every axis at its minimum gives the minimum corner", grid(Dimensions::twoXY, false), at(-1, -1), 0},
        {"2D with equal Y extents tests every axis the second way: always the maximum corner",
         [&](Conversion& c) {
             grid(Dimensions::twoXY, false)(c);
             // X at 250 is well inside its range and Y at 700 is above the equal extents, which in
             // one dimension would give the minimum corner. Here the equal extents decide for both
             // axes and corner 20 results.
             extentsY(c, 300, 300);
         }, at(250, 700), 20},
        {"3D passes through the centre corner", grid(Dimensions::threeXYZ, false), at(500, 500, 500), 13},
        {"3D reproduces a linear function between the corners",
         [](Conversion& c) {
             c.setDimensions(Dimensions::threeXYZ);
             // The expected value is the function at the grid levels of the target: 250 is level
             // 0.5, 750 is level 1.5 and 100 is level 0.2, so 0.5 + 15 + 20 = 35.5.
             linearFunctionCorners(c);
         },
         at(250, 750, 100), 0.5 + 10 * 1.5 + 100 * 0.2},
        {"3D with linear set evaluates curved all the same",
         [](Conversion& c) {
             c.setDimensions(Dimensions::threeXYZ);
             c.setLinear(true);
             // Corner 13 is the centre and the other corners stay 0. At X = 250 the middle level
             // weighs 0.75, with Y and Z exactly on it, so 750 results. An evaluator that skipped
             // the middle corners would give 0.
             c.setOutputCorner(13, 1000);
         },
         at(250, 500, 500), 750},
        {"3D: X and Z decreasing, Y increasing, all at their maximum: the maximum corner",
         [&](Conversion& c) {
             grid(Dimensions::threeXYZ, false)(c);
             extentsX(c, 1000, 0);
             // The input 0 is the maximum on both reversed axes while Y reaches its maximum at
             // 1000, so an end test that assumed one direction for all axes would miss corner 26.
             extentsZ(c, 1000, 0);
         },
         at(0, 1000, 0), 26},
        {"3D: the same with Y inside its range interpolates along Y",
         [&](Conversion& c) {
             grid(Dimensions::threeXYZ, false)(c);
             extentsX(c, 1000, 0);
             // X and Z sit at their maximum and Y in the middle: 2 + 6 + 9 = 17. Reaching the
             // maximum on two axes must not be enough to return corner 26.
             extentsZ(c, 1000, 0);
         },
         at(0, 500, 0), 17},
        {"a map type in two dimensions evaluates the grid and ignores its points",
         [&](Conversion& c) {
             grid(Dimensions::twoXY, false)(c);
             c.setConversionType(ConversionType::mapIntensity);
             // Both points output 77, a value no indexed corner holds, so any use of the points
             // would show in the result.
             mapPoints(c, {{0, 77}, {1000, 77}});
         },
         at(1000, 1000), 20},

        // Map types along one axis.
        {"map with one point gives its output below it", map(true, {{10, 42}}), at(-100), 42},
        {"map with one point gives its output above it", map(false, {{10, 42}}), at(100), 42},
        {"map linear between neighbours", map(true, {{0, 0}, {100, 50}, {200, 200}}), at(150), 125},
        {"map curved through every point", map(false, {{0, 0}, {100, 50}, {200, 200}}), at(150), 112.5},
        {"map below the first point holds its output", map(false, {{0, 5}, {100, 50}, {200, 200}}), at(-1), 5},
        {"map without points gives 0", map(true, {}), at(150), 0},
        {"map linear with two points at one input brackets from the later one",
         map(true, {{0, 0}, {100, 10}, {100, 20}, {200, 30}}), at(150), 25},
        {"map oneY reads inputY of the points and Y of the target",
         [](Conversion& c) {
             c.setConversionType(ConversionType::map);
             c.setDimensions(Dimensions::oneY);
             c.setLinear(true);
             // The X inputs are equal and far from the target, so reading them by mistake could
             // not give 50. Along Y, 5 lies halfway between 0 and 10, which yields half of 100.
             c.setMapPoints({std::make_shared<MapPoint>(999, 0, 0, 0), std::make_shared<MapPoint>(999, 10, 0, 100)});
         },
         at(0, 5), 50},

        // Source-target types.
        {"distance without map points is the distance itself", distance(true, {}), at(0, 3, 0), 3},
        {"distance through the map: between the points", distance(true, {{1, 0}, {5, 100}}), at(0, 3, 0), 50},
        {"distance through the map: below the first point", distance(true, {{1, 0}, {5, 100}}), at(0, 0.5, 0), 0},
        {"distance through the map: above the last point", distance(true, {{1, 0}, {5, 100}}), at(9, 0, 0), 100},
        {"pan/tilt without 3D settings gives 0",
         [](Conversion& c) { c.setConversionType(ConversionType::sourceTargetPanTilt); }, at(1, 2, 3), 0},

        // No number never becomes an output value.
        {"a target that is not a number gives no output", oneX(true), at(kNaN), std::nullopt},
        {"2D: a target axis that is not a number gives no output", grid(Dimensions::twoXY, true), at(500, kNaN),
         std::nullopt},
        {"map: a target that is not a number gives no output", map(true, {{0, 0}, {100, 50}}), at(kNaN),
         std::nullopt},
        {"an infinite corner gives no output",
         [&](Conversion& c) {
             oneX(true)(c);
             // The target is at 250, short of the infinite corner, yet that corner still enters
             // the interpolation and makes the result infinite.
             c.setOutputCorner(2, kInfinity);
         }, at(250), std::nullopt},
        {"a result that overflows gives no output",
         [&](Conversion& c) {
             oneX(true)(c);
             // Both corners are finite, but their difference of 3.4e308 is above the largest
             // double of about 1.8e308. The check therefore has to look at the result and not just
             // at the inputs.
             c.setOutputCorner(0, -1.7e308);
             c.setOutputCorner(2, 1.7e308);
         },
         at(250),
         std::nullopt},
        {"a distance to a target that is not a number gives no output", distance(true, {{1, 0}, {5, 100}}),
         at(kNaN, 0, 0), std::nullopt},
    };

    // Each row gets a new conversion, so the order of the rows does not matter.
    for (const EvaluationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Conversion conversion(false);
        c.setup(conversion);
        const std::optional<double> result = conversion.evaluate(c.target, std::nullopt, std::nullopt);
        // This has to be an ASSERT, because the value is dereferenced below. A mismatch ends the
        // whole test at that row, while a wrong number only marks the row and goes on.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(*result, *c.expected, 1e-9);
        }
    }
}

TEST(ConversionEvaluation, DistanceIsPostedToTheMonitorAndPanTiltCleared) {
    Conversion conversion(false);
    distanceFromOrigin(conversion);
    mapPoints(conversion, {{1, 0}, {5, 100}});
    // The target is 4 units away, and on the curve from 1 to 5 that is (4 - 1) / (5 - 1) * 100 =
    // 75. The monitor receives the distance before the map is applied, hence 4 and not 75.
    ASSERT_EQ(conversion.evaluate(at(0, 4, 0), std::nullopt, std::nullopt), 75);
    EXPECT_EQ(conversion.monitor().distance(), 4.0);

    // Changing the type is enough to drop the old distance; no evaluation is needed in between.
    conversion.setConversionType(ConversionType::sourceTargetPanTilt);
    EXPECT_EQ(conversion.monitor().distance(), std::nullopt);
    // Neither target nor source: pan/tilt gives 0 and clears the monitor's angles.
    conversion.monitor().setPanTilt(PanTilt{1, 2});
    // The angles set by hand just before make the clearing visible; without them the monitor could
    // have been empty all along.
    EXPECT_EQ(conversion.evaluate(std::nullopt, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(conversion.monitor().panTilt(), std::nullopt);
}

TEST(ConversionEvaluation, PrimaryOutputsPanAndShadowOutputsTilt) {
    // Target one unit along +Y and one down: pan 0, tilt 45.
    auto aimed = [](bool primary) {
        // The constructor flag is true for the shadow and false for the primary. The two
        // conversions otherwise get the same type and the same kind of 3D settings, so the
        // differing outputs come from their roles.
        auto c = std::make_shared<Conversion>(!primary);
        c->setConversionType(ConversionType::sourceTargetPanTilt);
        c->setConversion3D(std::make_shared<Conversion3D>(c->identifier()));
        if (primary) c->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());
        return c;
    };
    auto primary = aimed(true);
    auto shadow = aimed(false);
    // Pan 0 is the middle of the output range, 32768. The shadow's tilt of 45 degrees moves a
    // third of the way from there to the end, as 45 / 135 shows: about 43690.
    EXPECT_NEAR(*primary->evaluate(at(0, 1, -1), std::nullopt, std::nullopt), 32768, 1e-6);
    EXPECT_NEAR(*shadow->evaluate(at(0, 1, -1), std::nullopt, std::nullopt), 32768 + 32767 * 45.0 / 135.0, 0.05);
    ASSERT_TRUE(shadow->monitor().panTilt().has_value());
    EXPECT_NEAR(shadow->monitor().panTilt()->tilt, 45, 0.01);

    // A source update alone re-aims at the last target from the new source position.
    shadow->conversion3D()->setSourceCoordinateIdentifier(4);
    // The shadow must have been evaluated with a target before this call, since none is passed
    // here. From z = -1 the remembered target is level with the source, so the tilt is 90 degrees
    // and the output about 54613.
    EXPECT_NEAR(*shadow->evaluate(std::nullopt, Pose{0, 0, -1, 0, 0, 0}, RotationScheme::zyx),
                32768 + 32767 * 90.0 / 135.0, 0.05);
}

TEST(Lagrange, CoincidingNodesReplaceTheSumInsteadOfDividingByZero) {
    const double nodes[] = {0, 0, 10};
    const double values[] = {1, 2, 3};
    // The first two nodes coincide, so the later value 2 stands for both. The third node adds 3 *
    // (5 / 10) * (5 / 10) = 0.75, which makes 2.75.
    EXPECT_DOUBLE_EQ(lagrange(nodes, values, 5), 2.75);

    const double equal[] = {4, 4, 4};
    // When every node coincides, the last value remains, whatever x is. Without any nodes the
    // result is 0.
    EXPECT_DOUBLE_EQ(lagrange(equal, values, 1), 3);
    EXPECT_DOUBLE_EQ(lagrange({}, {}, 1), 0);

    const double distinct[] = {0, 500, 1000};
    const double parabola[] = {0, 100, 1000};
    EXPECT_DOUBLE_EQ(lagrange(distinct, parabola, 250), -50);
}

TEST(Lagrange, KeptDenominatorsGiveTheSameSumToTheBit) {
    // Curves of every length up to past the short form, coinciding nodes and odd values among them.
    std::mt19937_64 random(11);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    // Compares bits, so that even a rounding difference or a zero of the other sign counts. NaN
    // results only have to be NaN on both sides, because their payload bits may differ.
    auto same = [](double a, double b) {
        return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    int differing = 0;
    for (int round = 0; round < 100000; ++round) {
        // Lengths run from 0 to 20, so the empty curve is drawn as well.
        const std::size_t n = random() % 21;
        std::vector<double> nodes(n), values(n), denominators(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int kind = static_cast<int>(random() % 40);
            // About one node in forty repeats its neighbour, which leads into the branch for
            // coinciding nodes. The first node has no predecessor and is always drawn.
            nodes[i] = kind == 0 && i > 0 ? nodes[i - 1] : uniform(-2000, 2000);
            values[i] = kind == 1 ? std::numeric_limits<double>::infinity() : kind == 2 ? std::nan("") : uniform(0, 65535);
        }
        lagrangeDenominators(nodes, denominators);
        // Sometimes x falls exactly on a node, where one factor of the products becomes 0. The
        // empty check is needed because front() on an empty vector is undefined.
        const double x = random() % 50 == 0 ? nodes.empty() ? 0 : nodes.front() : uniform(-2500, 2500);
        // Counting the differences leaves a single message at the end instead of up to 100000.
        if (!same(lagrange(nodes, values, denominators, x), lagrange(nodes, values, x))) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

struct InputVariable {
    std::string identifier;
    double value;
};
// A plain local type is enough for currentOffsets, which finds what it needs through these member
// names.
struct Input {
    std::string identifier;
    std::vector<InputVariable> variables;
};

TEST(ConversionEvaluation, CurrentOffsets) {
    Conversion conversion(false);
    conversion.setInputXOffset(1);
    conversion.setInputYOffset(2);
    conversion.setInputZOffset(3);
    const std::vector<Input> inputs = {{"5", {{"1", 1.5}, {"2", 9}}}, {"7", {}}, {"6", {}}, {"6", {{"1", 8}}}};
    // Without desk control the fixed offsets apply and the records are ignored, though they hold
    // values.
    EXPECT_EQ(conversion.currentOffsets(inputs), (Pose{1, 2, 3, 0, 0, 0}));

    conversion.setDeskControl(true);
    conversion.setInputXOffsetController(5);
    conversion.setInputYOffsetController(6);
    conversion.setInputZOffsetController(7);
    // The first record of an identifier decides, even without a variable.
    EXPECT_EQ(conversion.currentOffsets(inputs), (Pose{1.5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(conversion.currentOffsets(std::vector<Input>{}), Pose{});
}

TEST(ConversionEvaluation, SetOutputCornerByGridIndex) {
    Conversion conversion(false);
    EXPECT_TRUE(conversion.setOutputCorner(13, 5.5));
    // Index 13 is the centre of the grid, 1 + 3 + 9, so both ways of addressing must meet there.
    // The key names the axes in the order X, Z, Y.
    EXPECT_EQ(conversion.outputCorner(Conversion::cornerIndex(1, 1, 1)), 5.5);
    EXPECT_EQ(Conversion::outputCornerKey(13), "Output50X50Z50Y");
    EXPECT_EQ(Conversion::outputCornerKey(Conversion::cornerIndex(2, 0, 1)), "OutputMaxXMinZ50Y");
    // Valid indexes are 0 to 26. The refused calls must also leave the corners alone, which the
    // comparison of the whole array below confirms.
    EXPECT_FALSE(conversion.setOutputCorner(27, 1));
    EXPECT_FALSE(conversion.setOutputCorner(-1, 1));
    Conversion::OutputCorners expected{};
    expected[13] = 5.5;
    EXPECT_EQ(conversion.outputCorners(), expected);
}

// The packed form the output pass keeps gives the shape's own value, to the bit, for every
// dimension setting: a corner taken from the wrong place of the grid shows as another value.
TEST(ConversionEvaluation, PackedShapesGiveTheShapesOwnValues) {
    constexpr Dimensions kAll[] = {Dimensions::oneX,  Dimensions::oneY,  Dimensions::oneZ,    Dimensions::twoXY,
                                   Dimensions::twoXZ, Dimensions::twoYZ, Dimensions::threeXYZ};
    // The positions cover points at the ends, inside and beyond the extents, and then a NaN on
    // each axis in turn. As Y decreases from 80, the value 85 lies before its minimum.
    const double positions[][3] = {{0, 0, 0},  {250, 40, 7},    {1000, 80, 9}, {-5, 85, -1},
                                   {700, 10, 3}, {kNaN, 20, 5}, {300, kNaN, 5}, {300, 20, kNaN}};
    const std::vector<double> nodes{0, 400, 1000};
    const std::vector<double> values{0, 30, 100};
    const MapCurve curve{nodes, values, {}};
    for (ConversionType type : {ConversionType::array, ConversionType::map}) {
        for (Dimensions dims : kAll) {
            for (bool linear : {false, true}) {
                ConversionShape shape;
                shape.type = type;
                shape.dimensions = dims;
                shape.linear = linear;
                shape.x = {0, 400, 1000};
                shape.y = {80, 30, 0};  // decreasing
                shape.z = {0, 2, 9};
                // These values grow with i and not linearly (0, 1.5, 5, 10.5), so no two corners
                // are alike and a swapped pair cannot cancel out.
                for (int i = 0; i < Conversion::kOutputCornerCount; ++i) shape.corners[i] = i * i + 0.5 * i;
                const PackedShapeSize size = packedShapeSize(type, dims);
                // packShape writes through bare pointers, so both vectors must have their full
                // size before it runs. The packed shape then refers to the same storage, which has
                // to stay alive and unresized while it is evaluated.
                std::vector<ConversionExtents> axes(size.axes);
                std::vector<double> corners(size.corners);
                packShape(shape, axes.data(), corners.data());
                const PackedShape packed{type, dims, linear, axes.data(), corners.data()};
                for (const auto& p : positions) {
                    const double expected = shapeValue(shape, p[0], p[1], p[2], curve);
                    const double got = shapeValue(packed, p[0], p[1], p[2], curve);
                    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << " dims "
                                                    << static_cast<int>(dims) << " linear " << linear << " at "
                                                    << p[0] << ", " << p[1] << ", " << p[2]);
                    // A NaN never compares equal to itself, so it needs its own branch; other
                    // results must match in every bit.
                    if (std::isnan(expected)) {
                        EXPECT_TRUE(std::isnan(got));
                    } else {
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace pelomar
