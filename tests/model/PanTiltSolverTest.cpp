/*
 * Pins down how a target point becomes pan and tilt angles, and how angles become output values
 * and come back. Some tests go through a Conversion3D object, which remembers the last inputs, the
 * last result and the previous angles; others call free functions such as solveAngles, continuePan
 * and wrapDegrees directly. In the expected values pan 0 faces stage +Y, pan 90 faces -X, tilt 0
 * points straight down and tilt 90 is level. A solve can depend on the one before it, so the order
 * of calls on one object matters and fresh objects keep cases apart.
 */
#include "model/PanTiltSolver.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/Conversion3D.h"

namespace pelomar {
namespace {

// The expected angles in the table are rounded to two decimals (26.57 for 26.565), so a much
// tighter bound would reject correct results.
constexpr float kTolerance = 0.01f;  // degrees
// Straight up or down every pan reaches the target: the row does not check it.
const float kAnyPan = std::nanf("");

// One row of the table below. The rows are positional, so a new field belongs at the end with a
// default value; anywhere else it would shift the columns after it. Pan and tilt are the final
// angles, after offsets and limits.
struct SolveCase {
    std::string name;
    StagePoint target;
    Pose source{};
    RotationScheme scheme = RotationScheme::zyx;
    // Empty makes the row a first solve, which has a rule of its own: compare the two rows with
    // the target behind.
    std::optional<PanTilt> previous;
    float pan;
    float tilt;
    // Empty skips the distance check, as in the two offset rows.
    std::optional<double> distance;
    HangToFocus hang{};
    AngleRange tiltRange = Conversion3D::kDefaultTiltRange;
    float panOffset = 0;
    float tiltOffset = 0;
};

// A fixed source (no source coordinate): the pose is set on the object, the scheme too.
std::shared_ptr<Conversion3D> aimingFor(const SolveCase& c) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    aiming->setSourcePose(c.source);
    aiming->setRotationScheme(c.scheme);
    aiming->setSourceHangToFocus(c.hang);
    aiming->setTiltRange(c.tiltRange);
    aiming->setPanOffset(c.panOffset);
    aiming->setTiltOffset(c.tiltOffset);
    // A row without previous angles must not seed {0, 0} instead: the target behind would then
    // have a previous pan of 0 to flip towards, and give tilt -90 where the row expects 90.
    if (c.previous) aiming->seedPreviousPanTilt(*c.previous);
    return aiming;
}

TEST(PanTiltSolver, TargetAndRotationTable) {
    // Lets a tilt of 180 through. The default limits stop the same target at 135.
    const AngleRange wide{-180, 180};
    // Makes the turned rows ordinary solves, not first ones. Their alternative pans, 80.94 and
    // 80.24, are more than 20 from 0, so no flip takes place.
    const PanTilt ahead{0, 0};
    // With rY 0 the schemes fall into two groups, by whether y stands before x in the name. Under
    // xyz the Z turn is undone first, then the X turn: {1, 2, -1} becomes about {2.23, 0.13, -1}
    // and then {2.23, -0.38, -0.93}, which is pan -99.76 and tilt 67.61.
    const Pose turned{0, 0, 0, 30, 0, 60};
    // The length of {1, 2, -1}. Turning the source must not change it, so the six turned rows
    // share it.
    const double root6 = std::sqrt(6.0);
    // Offsets are subtracted: an offset of 10 takes pan 0 to -10 and tilt 45 to 35. The
    // hang-to-focus vector moves the point that is aimed from: -0.5 on Z leaves {0, 1, -1} to the
    // target, and the distance is measured from there too.
    std::vector<SolveCase> cases = {
        {"ahead and down", {0, 1, -1}, {}, RotationScheme::zyx, {}, 0, 45, std::sqrt(2.0)},
        {"towards +X", {1, 0, 0}, {}, RotationScheme::zyx, {}, -90, 90, 1},
        {"towards -X", {-1, 0, 0}, {}, RotationScheme::zyx, {}, 90, 90, 1},
        {"behind, with a previous pan/tilt", {0, -1, 0}, {}, RotationScheme::zyx, PanTilt{180, 90}, 180, 90, 1},
        {"behind, on the very first solve", {0, -1, 0}, {}, RotationScheme::zyx, {}, 0, 90, 1},
        {"straight below", {0, 0, -2}, {}, RotationScheme::zyx, {}, kAnyPan, 0, 2},
        {"straight above, before the limits", {0, 0, 1}, {}, RotationScheme::zyx, {}, kAnyPan, 180, 1, {}, wide},
        {"straight above, clamped by the default limits", {0, 0, 1}, {}, RotationScheme::zyx, {}, kAnyPan, 135, 1},
        {"rZ 90: stage -X is ahead", {-1, 0, 0}, {0, 0, 0, 0, 0, 90}, RotationScheme::zyx, {}, 0, 90, 1},
        {"rZ 90: stage +Y is to the right", {0, 1, 0}, {0, 0, 0, 0, 0, 90}, RotationScheme::zyx, {}, -90, 90, 1},
        {"rX 90: stage +Y is below", {0, 1, 0}, {0, 0, 0, 90, 0, 0}, RotationScheme::zyx, {}, kAnyPan, 0, 1},
        {"rY 90: stage +X is above", {1, 0, 0}, {0, 0, 0, 0, 90, 0}, RotationScheme::zyx, {}, kAnyPan, 180, 1, {}, wide},
        {"turned source under zyx", {1, 2, -1}, turned, RotationScheme::zyx, ahead, -99.06f, 40.38f, root6},
        {"turned source under yxz", {1, 2, -1}, turned, RotationScheme::yxz, ahead, -99.06f, 40.38f, root6},
        {"turned source under yzx", {1, 2, -1}, turned, RotationScheme::yzx, ahead, -99.06f, 40.38f, root6},
        {"turned source under xyz", {1, 2, -1}, turned, RotationScheme::xyz, ahead, -99.76f, 67.61f, root6},
        {"turned source under xzy", {1, 2, -1}, turned, RotationScheme::xzy, ahead, -99.76f, 67.61f, root6},
        {"turned source under zxy", {1, 2, -1}, turned, RotationScheme::zxy, ahead, -99.76f, 67.61f, root6},
        {"raised source", {1, 2, -1}, {1, 1, 1, 0, 0, 0}, RotationScheme::zyx, {}, 0, 26.57f, std::sqrt(5.0)},
        {"hang-to-focus below the source", {0, 1, -1.5}, {}, RotationScheme::zyx, {}, 0, 45, std::sqrt(2.0),
         {0, 0, -0.5}},
        {"pan offset", {0, 1, -1}, {}, RotationScheme::zyx, {}, -10, 45, {}, {}, Conversion3D::kDefaultTiltRange, 10},
        {"tilt offset", {0, 1, -1}, {}, RotationScheme::zyx, {}, 0, 35, {}, {}, Conversion3D::kDefaultTiltRange, 0,
         10},
    };
    for (const SolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // No pose or scheme is passed, so the ones set on the object count. A new object for each
        // row keeps the angles of one row from steering the next.
        const PanTilt solved = aimingFor(c)->solvePanTilt(std::nullopt, std::nullopt, c.target);
        // NaN is unequal even to itself, so only isnan can find the marker.
        if (!std::isnan(c.pan)) {
            EXPECT_NEAR(solved.pan, c.pan, kTolerance);
        }
        EXPECT_NEAR(solved.tilt, c.tilt, kTolerance);
        if (c.distance) {
            // Asked of a second object, so the distance is computed without a solve before it.
            EXPECT_NEAR(aimingFor(c)->distance(std::nullopt, std::nullopt, c.target), *c.distance, 1e-5);
        }
    }
}

TEST(PanTiltSolver, GivenSourcePoseAndSchemeServeASourceCoordinate) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    aiming->setSourceCoordinateIdentifier(3);
    aiming->setSourcePose({5, 5, 5, 0, 0, 0});  // ignored while a coordinate is the source
    aiming->seedPreviousPanTilt({0, 0});
    // The target first, from the cached source at the origin; then the source moves alone.
    const PanTilt first = aiming->solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 2, -1});
    // The target is sqrt(5) away on the level and 1 below: 90 - 24.09 = 65.91. Seen from the
    // ignored pose at 5, 5, 5 the tilt would be 39.81.
    EXPECT_NEAR(first.tilt, 90 - std::atan2(1, std::sqrt(5.0)) * 180 / M_PI, kTolerance);
    // An empty target means the last one given, {1, 2, -1}, now seen from the new pose. The
    // expected tilt also shows that the scheme argument counts: zyx would give 40.38.
    const PanTilt turned =
        aiming->solvePanTilt(Pose{0, 0, 0, 30, 0, 60}, RotationScheme::xyz, std::nullopt);
    EXPECT_NEAR(turned.pan, -99.76f, kTolerance);
    EXPECT_NEAR(turned.tilt, 67.61f, kTolerance);
}

// The relative vector that gives these angles before offsets (the inverse of step 6).
Vector3F towards(float pan, float tilt) {
    // The x and z parts together have length 1, so y alone sets the tilt: pan 0 and tilt 45 give
    // about {0, -1, -1}. The tilt must lie strictly between 0 and 180, because the tangent grows
    // without bound towards both ends.
    const double panRaw = (180.0 - pan) * M_PI / 180.0;
    const double tiltRaw = (tilt - 90.0) * M_PI / 180.0;
    return {static_cast<float>(-std::sin(panRaw)), static_cast<float>(std::tan(tiltRaw)),
            static_cast<float>(std::cos(panRaw))};
}

// Both offsets are 0, so the angles given to towards() can be compared directly with the solved
// ones.
AngleSettings defaults(MoveOptions options = MoveOptions::shortest) {
    return {0, 0, Conversion3D::kDefaultPanRange, Conversion3D::kDefaultTiltRange, options};
}

TEST(PanTiltSolver, ShortestFlipsToTheAlternativeNearThePreviousPan) {
    // The same direction is also reached with the pan half a turn away and the tilt negated: -15
    // and 45 become 165 and -45. That pan is only 5 from the previous 170, so the alternative
    // wins.
    const PanTilt flipped = solveAngles(towards(-15, 45), defaults(), PanTilt{170, 30});
    EXPECT_NEAR(flipped.pan, 165, kTolerance);
    EXPECT_NEAR(flipped.tilt, -45, kTolerance);

    // Alternative 120 is more than 20 from 170: no flip; continued to 300 only where allowed.
    AngleSettings wide = defaults();
    // 300 lies beyond the default pan limit of 270, which is why the same input stays at -60 under
    // the defaults below.
    wide.panLimits = {-360, 360};
    EXPECT_NEAR(solveAngles(towards(-60, 45), wide, PanTilt{170, 30}).pan, 300, kTolerance);
    const PanTilt kept = solveAngles(towards(-60, 45), defaults(), PanTilt{170, 30});
    EXPECT_NEAR(kept.pan, -60, kTolerance);
    EXPECT_NEAR(kept.tilt, 45, kTolerance);

    // The window continues across +-180: alternative 175 is 15 from -170; the flipped pan is
    // then continued towards -170.
    EXPECT_NEAR(solveAngles(towards(-5, 45), defaults(), PanTilt{-170, 30}).pan, -185, kTolerance);
}

TEST(PanTiltSolver, MoveOptionsTiltAlwaysPositiveAndNegative) {
    // Continuing -15 by a turn gives 345, which the default limits would refuse.
    AngleSettings positiveWide = defaults(MoveOptions::tiltAlwaysPositive);
    positiveWide.panLimits = {-360, 360};
    const PanTilt positive = solveAngles(towards(-15, 45), positiveWide, PanTilt{170, 30});
    EXPECT_NEAR(positive.pan, -15 + 360, kTolerance);  // not flipped, but continued towards 170
    EXPECT_NEAR(positive.tilt, 45, kTolerance);

    // Without a previous pan nothing is continued, so the result is the plain alternative: -15 +
    // 180 = 165 here and 40 - 180 = -140 below.
    const PanTilt negative = solveAngles(towards(-15, 45), defaults(MoveOptions::tiltAlwaysNegative), std::nullopt);
    EXPECT_NEAR(negative.pan, 165, kTolerance);
    EXPECT_NEAR(negative.tilt, -45, kTolerance);
    const PanTilt other = solveAngles(towards(40, 20), defaults(MoveOptions::tiltAlwaysNegative), std::nullopt);
    EXPECT_NEAR(other.pan, -140, kTolerance);
    EXPECT_NEAR(other.tilt, -20, kTolerance);
    // Negated, then clamped to the tilt limits.
    AngleSettings narrow = defaults(MoveOptions::tiltAlwaysNegative);
    // The negated tilt is -20, below this lower limit, so it comes out as -10.
    narrow.tiltLimits = {-10, 135};
    EXPECT_NEAR(solveAngles(towards(40, 20), narrow, std::nullopt).tilt, -10, kTolerance);
}

TEST(PanTiltSolver, PanContinuation) {
    // In the rows that use this range the limits do not interfere, and the turn arithmetic alone
    // decides.
    const AngleRange continuous{-kContinuousLimit, kContinuousLimit};
    struct Case {
        const char* name;
        float pan;
        float previous;
        AngleRange limits;
        float expected;
    };
    const Case cases[] = {
        {"a turn up", 10, 350, continuous, 370},
        {"half-way rounds away from zero", 0, 180, continuous, 360},
        {"negative pan after a large positive one", -170, 260, Conversion3D::kDefaultPanRange, 190},
        {"the candidate outside the limits, the retry inside", -170, 260, {-180, 180}, -170},
        {"no rule for a negative pan after 90 or less", -10, 80, continuous, -10},
        {"a previous pan of 0 keeps the pan", 10, 0, continuous, 10},
        {"a turn down", -10, -350, continuous, -370},
        {"positive pan after a large negative one", 170, -260, Conversion3D::kDefaultPanRange, -190},
        {"no rule for a positive pan after -90 or more", 10, -80, continuous, 10},
        {"neither candidate inside the limits", 100, 800, {-200, 200}, 100},
    };
    // The expected values follow pan + 360 * round((previous - pan) / 360), as far as the limits
    // allow. For 10 after 350 the quotient is 0.94, one turn, so 370. For -170 after 260 it gives
    // 190, which limits of 180 refuse, leaving -170. For 100 after 800 it gives 820, far outside
    // 200, and the pan stays 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(continuePan(c.pan, c.previous, c.limits), c.expected);
    }
}

// Each turn as the unit-quaternion rotation v + 2w(q x v) + q x 2(q x v), one component
// at a time in that order of operations.
Vector3F turnedByFormula(Vector3F point, Vector3F source, const SourceRotation& rotation) {
    auto cross = [](float ax, float ay, float az, Vector3F b) -> Vector3F {
        return {ay * b.z - az * b.y, az * b.x - ax * b.z, ax * b.y - ay * b.x};
    };
    Vector3F p = point;
    // The turns are applied in their stored order, each to the result of the one before and each
    // about the source point, so swapping two of them changes the result.
    for (const auto& [qx, qy, qz, qw] : rotation.turns) {
        const Vector3F v{p.x - source.x, p.y - source.y, p.z - source.z};
        Vector3F uv = cross(qx, qy, qz, v);
        // The doubled product is used twice below: scaled by qw, and crossed with the quaternion's
        // vector part again.
        uv = {uv.x + uv.x, uv.y + uv.y, uv.z + uv.z};
        const Vector3F t = cross(qx, qy, qz, uv);
        // The parentheses fix the order of the float additions. Regrouping them can change the
        // last bit, which the test below would count as a difference.
        p = {source.x + (v.x + qw * uv.x + t.x), source.y + (v.y + qw * uv.y + t.y), source.z + (v.z + qw * uv.z + t.z)};
    }
    return p;
}

TEST(PanTiltSolver, TheTurnIntoTheSourceFrameIsTheQuaternionFormulaToTheBit) {
    // Shows store results of this arithmetic: however it is computed, not one bit may move.
    std::mt19937 random(7);
    // Four kinds in fifty are special values. With nine draws in a round, about 47 percent of the
    // rounds (0.92 to the ninth) have none, so ordinary and special inputs are both well covered.
    auto any = [&](float range) {
        const int kind = static_cast<int>(random() % 50);
        if (kind == 0) return std::nanf("");
        if (kind == 1) return std::numeric_limits<float>::infinity();
        if (kind == 2) return -0.0f;
        if (kind == 3) return 1e-40f;  // subnormal
        return std::uniform_real_distribution<float>(-range, range)(random);
    };
    // Comparing bits tells -0.0 from 0.0, which == does not. NaN is the exception: it matches
    // another NaN whatever its bits are.
    auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    const RotationScheme schemes[] = {RotationScheme::xyz, RotationScheme::xzy, RotationScheme::yxz,
                                      RotationScheme::yzx, RotationScheme::zxy, RotationScheme::zyx};
    // Counted here and expected once after the loop, so a wrong formula gives one failure and not
    // up to 200000.
    int differing = 0;
    for (int i = 0; i < 200000; ++i) {
        const SourceRotation rotation = sourceRotation({any(7), any(7), any(7)}, schemes[i % 6]);
        const Vector3F point{any(2000), any(2000), any(2000)};
        const Vector3F source{any(2000), any(2000), any(2000)};
        const Vector3F turned = rotateIntoSourceFrame(point, source, rotation);
        const Vector3F expected = turnedByFormula(point, source, rotation);
        if (!same(turned.x, expected.x) || !same(turned.y, expected.y) || !same(turned.z, expected.z)) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

TEST(PanTiltSolver, WrapDegrees) {
    // The result range includes 180 but not -180, so both inputs give 180. An input several turns
    // away is brought back in one call: -725 + 720 = -5.
    EXPECT_FLOAT_EQ(wrapDegrees(180), 180);
    EXPECT_FLOAT_EQ(wrapDegrees(-180), 180);
    EXPECT_FLOAT_EQ(wrapDegrees(181), -179);
    EXPECT_FLOAT_EQ(wrapDegrees(-725), -5);
    EXPECT_FLOAT_EQ(wrapDegrees(360), 0);
}

TEST(PanTiltSolver, AngleToOutputValue) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    // Two straight pieces meet at the zero value: 32768 units cover -270 to 0, and 32767 cover 0
    // to 270. A single line would put angle 0 at 32767.5.
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(-270), 0);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(0), 32768);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(270), 65535);
    // 45 is a third of the way to 135: 32768 + 10922.33 = 43690.33.
    EXPECT_NEAR(aiming->outputValueForTilt(45), 32768 + 32767 * 45.0 / 135.0, 1e-9);
    // Not clamped.
    EXPECT_GT(aiming->outputValueForPan(300), 65535);

    // Inversion swaps the two ends, while angle 0 keeps its output value.
    aiming->setPanOutputRangeInverted(true);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(-270), 65535);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(0), 32768);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(270), 0);

    // A range without 0 maps linearly from its low end; the zero is not used.
    aiming->setTiltRange({10, 100});
    EXPECT_DOUBLE_EQ(aiming->outputValueForTilt(10), 0);
    EXPECT_DOUBLE_EQ(aiming->outputValueForTilt(55), 32767.5);
    EXPECT_DOUBLE_EQ(aiming->outputValueForTilt(100), 65535);

    // A continuous pan gives one output unit per degree, counted from the zero value, and is not
    // wrapped: 725 stays 725. The inversion set above is still on and does not reverse the
    // direction here.
    aiming->setPanContinous(true);
    aiming->setPanOutputZero(0);
    EXPECT_NEAR(aiming->outputValueForPan(725), 725, 1e-6);
    EXPECT_NEAR(aiming->outputValueForPan(-30), -30, 1e-6);
    aiming->setPanOutputZero(32768);
    EXPECT_DOUBLE_EQ(aiming->outputValueForPan(0), 32768);
}

TEST(PanTiltSolver, OutputValueToAngleAndBack) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    EXPECT_EQ(aiming->panTiltForOutputValues(32768, 32768), (PanTilt{0, 0}));

    struct Setup {
        const char* name;
        void (*apply)(Conversion3D&);
    };
    // The custom zero leaves 19000 units below angle 0 and 40000 above it, so the way back needs a
    // different scale on each side.
    const Setup setups[] = {
        {"defaults", [](Conversion3D&) {}},
        {"inverted", [](Conversion3D& a) {
             a.setPanOutputRangeInverted(true);
             a.setTiltOutputRangeInverted(true);
         }},
        {"ranges without 0", [](Conversion3D& a) {
             a.setPanRange({20, 200});
             a.setTiltRange({-100, -5});
             a.setTiltOutputRangeInverted(true);
         }},
        {"custom zero and output range", [](Conversion3D& a) {
             a.setPanOutputRange(ClosedRange{1000, 60000});
             a.setPanOutputZero(20000);
         }},
        {"continuous", [](Conversion3D& a) {
             a.setPanContinous(true);
             a.setTiltContinous(true);
         }},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        auto a = std::make_shared<Conversion3D>(Uuid::generate());
        setup.apply(*a);
        // A continuous axis is sampled over two turns each way, so an angle that came back wrapped
        // into one turn would fail.
        const AngleRange pan = a->panContinous() ? AngleRange{-720, 720} : a->panRange();
        const AngleRange tilt = a->tiltContinous() ? AngleRange{-720, 720} : a->tiltRange();
        // 21 angles, both ends included. For the default ranges step 10 is angle 0, where the two
        // pieces of the mapping meet.
        for (int step = 0; step <= 20; ++step) {
            const float p = pan.lower + (pan.upper - pan.lower) * static_cast<float>(step) / 20;
            const float t = tilt.lower + (tilt.upper - tilt.lower) * static_cast<float>(step) / 20;
            const PanTilt back = a->panTiltForOutputValues(a->outputValueForPan(p), a->outputValueForTilt(t));
            EXPECT_NEAR(back.pan, p, 1e-3);
            EXPECT_NEAR(back.tilt, t, 1e-3);
        }
    }
}

TEST(PanTiltSolver, UnchangedInputsReturnTheStoredResultUntilAMarkedSettingChanges) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    const StagePoint behind{0, -1, 0};
    // The first solve faces pan 0 by the first-solve rule; a computing second solve would
    // now have a previous pan/tilt and flip to the other solution, tilt -90.
    const PanTilt first = aiming->solvePanTilt(std::nullopt, std::nullopt, behind);
    EXPECT_NEAR(first.tilt, 90, kTolerance);
    EXPECT_FALSE(aiming->configRequiresCalculation());
    // Exact equality, since the stored result itself is expected, both for the same target and for
    // none.
    EXPECT_EQ(aiming->solvePanTilt(std::nullopt, std::nullopt, behind), first);
    EXPECT_EQ(aiming->solvePanTilt(std::nullopt, std::nullopt, std::nullopt), first);

    aiming->setSourceCoordinateIdentifier(0);  // not marked: still the stored result
    EXPECT_EQ(aiming->solvePanTilt(std::nullopt, std::nullopt, behind), first);

    aiming->setPanOffset(0);  // marked, even with the same value
    EXPECT_TRUE(aiming->configRequiresCalculation());
    // The previous pan is now 0. The target behind solves to pan 180, whose alternative is 0, so
    // the solve flips and the tilt becomes -90.
    const PanTilt again = aiming->solvePanTilt(std::nullopt, std::nullopt, behind);
    EXPECT_NEAR(again.tilt, -90, kTolerance);
    EXPECT_NEAR(again.pan, 0, kTolerance);
}

TEST(PanTiltSolver, SeedingMakesTheNextSolveComputeWithThoseAngles) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    const StagePoint target{1, 0, -1};  // pan -90
    aiming->setPanContinous(true);
    EXPECT_NEAR(aiming->solvePanTilt(std::nullopt, std::nullopt, target).pan, -90, kTolerance);
    // Desk control hands over where the light stands, two turns up: the same target is now
    // reached two turns up as well.
    aiming->seedPreviousPanTilt({720, 45});
    // The target does not change, so without this mark the next solve would return the stored pan
    // of -90.
    EXPECT_TRUE(aiming->configRequiresCalculation());
    EXPECT_EQ(aiming->previousPanTilt(), (PanTilt{720, 45}));
    // (720 + 90) / 360 = 2.25 rounds to two turns, and -90 + 720 = 630.
    EXPECT_NEAR(aiming->solvePanTilt(std::nullopt, std::nullopt, target).pan, 630, kTolerance);
}

TEST(PanTiltSolver, DistanceKeepsItsOwnStoredResult) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    EXPECT_NEAR(aiming->distance(std::nullopt, std::nullopt, StagePoint{3, 4, 0}), 5, 1e-6);
    EXPECT_EQ(aiming->previousDistance(), aiming->distance(std::nullopt, std::nullopt, std::nullopt));
    // Asking for a distance must not leave previous angles behind, or the next solve would no
    // longer count as the first.
    EXPECT_FALSE(aiming->previousPanTilt().has_value());
    // Before any target has been given the target is the origin.
    auto fresh = std::make_shared<Conversion3D>(Uuid::generate());
    fresh->setSourcePose({0, 0, 2, 0, 0, 0});
    EXPECT_NEAR(fresh->distance(std::nullopt, std::nullopt, std::nullopt), 2, 1e-6);
}

// The output loop solves while the desk-control handling seeds and an editor changes a
// setting: every solve must see whole working state (run under the thread sanitizer too).
TEST(PanTiltSolver, SolvesSeedingsAndSettingChangesDoNotInterleave) {
    auto aiming = std::make_shared<Conversion3D>(Uuid::generate());
    aiming->setPanContinous(true);
    constexpr int kRounds = 2000;
    // The seeds are whole turns (0, 360 and 720), so whichever one a solve meets, its pan lies
    // whole turns from -90. The alternative pan of 90 is a quarter turn from them, too far for a
    // flip, so the tilt stays 45.
    std::thread seeding([&] {
        for (int i = 0; i < kRounds; ++i) aiming->seedPreviousPanTilt({static_cast<float>(360 * (i % 3)), 45});
    });
    std::thread editing([&] {
        // The offset keeps its value, so the expected angles hold while the setter runs against
        // the solves.
        for (int i = 0; i < kRounds; ++i) aiming->setTiltOffset(0);
    });
    for (int i = 0; i < kRounds; ++i) {
        const PanTilt solved = aiming->solvePanTilt(std::nullopt, std::nullopt, StagePoint{1, 0, -1});
        // Pan -90 continued by whole turns towards whichever previous pan it saw.
        const float turns = (solved.pan + 90) / 360;
        ASSERT_NEAR(turns, std::round(turns), 1e-3) << solved.pan;
        ASSERT_NEAR(solved.tilt, 45, kTolerance);
    }
    seeding.join();
    editing.join();
}

}  // namespace
}  // namespace pelomar
