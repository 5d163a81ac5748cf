/*
 * Drives a coordinate cache with made-up tracker inputs and checks the pose record it keeps for
 * each coordinate. Values handed to the cache are worked through on a manually run queue, so a
 * test feeds an update, drains the queue and then reads the records. Coordinates are built with
 * their position axes already bound, and the tests add rotations, worlds, offsets or orders on
 * top. Besides the poses, the checks cover three ways a reader learns of change: dirty marks on
 * records and cache, a separate display flag, and a generation number.
 */
#include "spatial/CoordinateCache.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "app/dispatch/Clock.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/FadeEngine.h"
#include "spatial/Zone.h"

namespace pelomar {
namespace {

// The same system in its two forms: inputs carry the enum value, while coordinate axes store the
// raw number. The two must agree, or no axis bound with the raw number would match an update sent
// with the enum.
constexpr auto kPSN2 = InputSystemType::psn2;
constexpr std::int64_t kPSN2Raw = 5;

// Leaving out the world keeps it unset, which is different from giving it a string: the world test
// relies on an unset world never matching for the types that look at worlds.
Input tracker(std::string identifier, std::vector<InputVariable> variables, std::optional<std::string> world = {}) {
    Input input;
    input.identifier = std::move(identifier);
    input.world = std::move(world);
    input.variables = std::move(variables);
    return input;
}

// A coordinate whose position axes read variables "X", "Y", "Z" of one tracker.
std::shared_ptr<Coordinate> boundCoordinate(std::int64_t system, std::string identifier, std::int64_t number = 1) {
    auto c = std::make_shared<Coordinate>();
    c->setIdentifier(number);
    // Rotation axes stay unbound here, so a test that needs one sets its system, identifier and
    // variable itself.
    for (auto [axis, variable] :
         {std::pair{CoordinateAxis::x, "X"}, std::pair{CoordinateAxis::y, "Y"}, std::pair{CoordinateAxis::z, "Z"}}) {
        c->setAxisSystem(axis, system);
        c->setAxisIdentifier(axis, identifier);
        c->setAxisVariableIdentifier(axis, variable);
    }
    return c;
}

// Members are initialised in declaration order, so the clock has to stand before the queues and
// the runtime, and the queues and runtime before the fade engine built from them. The tests run
// only the queue named "cache"; the others are there to satisfy the constructors.
struct CacheFixture : ::testing::Test {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"cache", clock};
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue fadeTick{"tick", clock};
    dispatch::ManualQueue fadeActions{"actions", clock};
    dispatch::ManualQueue fadeDelegate{"delegate", clock};
    test::FakeRuntime runtime{clock};
    Settings show;
    FadeEngine fades{fadeTick, fadeActions, fadeDelegate, runtime};

    // Each call builds a separate cache, but all caches of one test share the fixture's queue,
    // settings and fade engine.
    std::shared_ptr<CoordinateCache> makeCache(const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
        return CoordinateCache::make({queue, main, show, runtime, fades}, coordinates);
    }
    // Sends one update and returns the pose of the first record only. The cache must hold at least
    // one coordinate, since front() on an empty list is undefined. The drain has to come before
    // the read, because the update is merely queued until then.
    Pose poseAfter(CoordinateCache& cache, InputSystemType type, std::vector<Input> inputs) {
        cache.update({InputSystemTypeInput{type, std::move(inputs)}});
        queue.drain();
        return cache.coordinateInputs().front().pose;
    }
};

TEST_F(CacheFixture, ANewRecordHoldsTheOffsetsAsStoredAndTheRootZone) {
    auto c = boundCoordinate(kPSN2Raw, "1");
    c->setXOffset(5);
    c->setZRotOffset(400);
    auto cache = makeCache({c});
    const auto records = cache->coordinateInputs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pose, (Pose{5, 0, 0, 0, 0, 400})) << "no conversion and no wrapping";
    EXPECT_TRUE(records[0].dirty);
    EXPECT_THAT(records[0].zones, ::testing::ElementsAre(c->rootZone()));
    EXPECT_TRUE(cache->dirty());
    EXPECT_TRUE(cache->dirtyDisplay());
    EXPECT_TRUE(makeCache({})->coordinateInputs().empty());
}

TEST_F(CacheFixture, EachAxisIsMultiplierTimesValuePlusOffsetAndAMissingValueKeepsTheLast) {
    auto c = boundCoordinate(kPSN2Raw, "1");
    c->setXMultiplier(2);
    c->setXOffset(1);
    c->setYOffset(-4);
    auto cache = makeCache({c});
    // X is 2 * 3 + 1 = 7. Y has no value yet and stays at its offset of -4. Z has neither
    // multiplier nor offset set, so 9 comes through as it is.
    EXPECT_EQ(poseAfter(*cache, kPSN2, {tracker("1", {{"X", 3}, {"Z", 9}})}), (Pose{7, -4, 9, 0, 0, 0}));
    // Only Y arrives: 1 - 4 = -3, while X and Z hold their results from the update before. The
    // next update names a tracker the coordinate does not follow, so the whole pose stays.
    EXPECT_EQ(poseAfter(*cache, kPSN2, {tracker("1", {{"Y", 1}})}), (Pose{7, -3, 9, 0, 0, 0}));
    EXPECT_EQ(poseAfter(*cache, kPSN2, {tracker("2", {{"X", 100}})}), (Pose{7, -3, 9, 0, 0, 0}));
}

TEST_F(CacheFixture, RotationsTurnRadiansIntoDegreesAndWrapIntoAFullTurn) {
    struct Case {
        double input;
        RotationFormat format;
        double offset;
        double expected;
    };
    const double pi = std::numbers::pi;
    // Results lie from 0 up to but not including 360: 725 loses two turns and gives 5, -90 gains
    // one and gives 270, and 360 itself becomes 0. The offset is in the unit of the format, as the
    // last case shows: pi / 2 + pi radians is 270 degrees.
    const Case cases[] = {
        {-90, RotationFormat::degrees, 0, 270},     {360, RotationFormat::degrees, 0, 0},
        {725, RotationFormat::degrees, 0, 5},       {-720, RotationFormat::degrees, 0, 0},
        {30, RotationFormat::degrees, 10, 40},      {pi / 2, RotationFormat::radians, 0, 90},
        {pi / 2, RotationFormat::radians, pi, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << caseName(c.format));
        auto coordinate = boundCoordinate(kPSN2Raw, "1");
        coordinate->setUsesRotation(true);
        coordinate->setYRotSystem(kPSN2Raw);
        coordinate->setYRotIdentifier("1");
        coordinate->setYRotVariableIdentifier("Tilt");
        coordinate->setYRotFormat(c.format);
        coordinate->setYRotOffset(c.offset);
        auto cache = makeCache({coordinate});
        // The radian cases go through a rounded pi, so the comparison allows a small tolerance
        // instead of demanding equality.
        EXPECT_NEAR(poseAfter(*cache, kPSN2, {tracker("1", {{"Tilt", c.input}})}).rY, c.expected, 1e-9);
    }
}

TEST_F(CacheFixture, NotANumberPassesThroughAndAnInfiniteAngleWrapsToNotANumber) {
    auto c = boundCoordinate(kPSN2Raw, "1");
    c->setUsesRotation(true);
    c->setZRotSystem(kPSN2Raw);
    c->setZRotIdentifier("1");
    c->setZRotVariableIdentifier("Pan");
    auto cache = makeCache({c});
    const Pose pose = poseAfter(*cache, kPSN2,
                                {tracker("1", {{"X", std::numeric_limits<double>::quiet_NaN()},
                                               {"Pan", std::numeric_limits<double>::infinity()}})});
    // NaN compares unequal even to itself, so these two fields are tested with isnan and not by
    // comparing whole poses.
    EXPECT_TRUE(std::isnan(pose.x));
    EXPECT_TRUE(std::isnan(pose.rZ));
}

TEST_F(CacheFixture, OnlyCoordinatesWhosePositionAxesTheTypeFeedsTakePart) {
    auto position = boundCoordinate(kPSN2Raw, "1", 1);
    auto rotationOnly = boundCoordinate(1, "1", 2);  // positions fed by EN-NET14
    rotationOnly->setUsesRotation(true);
    rotationOnly->setXRotSystem(kPSN2Raw);
    rotationOnly->setXRotIdentifier("1");
    rotationOnly->setXRotVariableIdentifier("X");
    rotationOnly->setXRotOffset(15);
    auto mixed = boundCoordinate(kPSN2Raw, "1", 3);
    mixed->setUsesRotation(true);
    mixed->setYRotSystem(1);
    mixed->setYRotIdentifier("1");
    mixed->setYRotVariableIdentifier("X");
    mixed->setYRotOffset(25);
    auto cache = makeCache({position, rotationOnly, mixed});
    (void)cache->takeCoordinateInputs();

    // The records have just been taken, which clears their marks, so a dirty record seen below
    // owes its mark to this update. The tracker's X would suit the X rotation of the second
    // coordinate, yet that coordinate is skipped because its position axes belong to another
    // system.
    cache->update({InputSystemTypeInput{kPSN2, {tracker("1", {{"X", 4}})}}});
    queue.drain();
    const auto records = cache->takeCoordinateInputs();
    EXPECT_EQ(records[0].pose.x, 4);
    EXPECT_TRUE(records[0].dirty);
    EXPECT_EQ(records[1].pose, (Pose{0, 0, 0, 15, 0, 0})) << "untouched, rotation bound to the type all the same";
    EXPECT_FALSE(records[1].dirty);
    EXPECT_EQ(records[2].pose.rY, 25) << "a rotation bound to another type keeps its offset";
    EXPECT_EQ(records[2].pose.x, 4);
}

TEST_F(CacheFixture, WorldsCountOnlyForTheTwoTypesThatCarryThem) {
    for (auto [type, raw, matchesWithoutWorld] :
         {std::tuple{InputSystemType::psn1, 4, false}, std::tuple{InputSystemType::stageTech, 3, false},
          std::tuple{InputSystemType::psn2, 5, true}}) {
        SCOPED_TRACE(raw);
        auto c = boundCoordinate(raw, "1");
        c->setXWorld("");
        auto cache = makeCache({c});
        const Pose noWorld = poseAfter(*cache, type, {tracker("1", {{"X", 1}})});
        // With no match X stays at its starting value of 0. The type that ignores worlds matches
        // on the identifier alone and gets 1.
        EXPECT_EQ(noWorld.x, matchesWithoutWorld ? 1 : 0) << "an input without a world never matches";
        // Both inputs share the identifier "1". Where worlds are ignored the first one wins with
        // 2; the other two types pass over world "9" and take 3 from the second.
        const Pose otherWorld = poseAfter(*cache, type, {tracker("1", {{"X", 2}}, "9"), tracker("1", {{"X", 3}}, "")});
        EXPECT_EQ(otherWorld.x, matchesWithoutWorld ? 2 : 3);
    }
}

TEST_F(CacheFixture, TheFirstMatchingInputAndVariableWinInShortAndLongLists) {
    // The lists hold 2 and 202 inputs, and the outcome must be the same for both. The padding
    // carries X = -1 under other identifiers, so a wrong match would show up in the result.
    for (std::size_t padding : {std::size_t{0}, std::size_t{200}}) {
        SCOPED_TRACE(padding);
        std::vector<Input> inputs;
        for (std::size_t i = 0; i < padding; ++i) inputs.push_back(tracker("pad" + std::to_string(i), {{"X", -1}}));
        // The repeated X checks that the earlier variable wins, giving 10 and not 11. The input
        // after it has the same identifier but another world, which matters only to the coordinate
        // fed by psn1.
        inputs.push_back(tracker("7", {{"Y", 1}, {"X", 10}, {"X", 11}}, "a"));
        inputs.push_back(tracker("7", {{"X", 20}}, "b"));
        auto psn2 = boundCoordinate(kPSN2Raw, "7");
        auto psn1 = boundCoordinate(4, "7");
        psn1->setXWorld("b");
        auto cache = makeCache({psn2, psn1});
        cache->update({InputSystemTypeInput{kPSN2, inputs}, InputSystemTypeInput{InputSystemType::psn1, inputs}});
        queue.drain();
        const auto records = cache->coordinateInputs();
        EXPECT_EQ(records[0].pose.x, 10);
        EXPECT_EQ(records[1].pose.x, 20) << "the first input of that world";
    }
}

TEST_F(CacheFixture, AFoundValueMarksTheRecordAndTheCacheEvenWhenUnchanged) {
    auto c = boundCoordinate(kPSN2Raw, "1");
    auto cache = makeCache({c});
    (void)cache->takeCoordinateInputs();
    // Taking the records does not clear the display flag, so it is cleared separately to give both
    // flags a known start.
    cache->setDirtyDisplay(false);
    EXPECT_FALSE(cache->dirty());
    (void)poseAfter(*cache, kPSN2, {tracker("1", {{"X", 0}})});
    EXPECT_TRUE(cache->dirty());
    EXPECT_TRUE(cache->dirtyDisplay());
    // The first take hands out the records with their marks still set and clears them afterwards,
    // so the second take finds them clean.
    const auto first = cache->takeCoordinateInputs();
    const auto second = cache->takeCoordinateInputs();
    EXPECT_TRUE(first[0].dirty);
    EXPECT_FALSE(second[0].dirty);
    EXPECT_FALSE(cache->dirty());
    EXPECT_TRUE(cache->dirtyDisplay()) << "taking the records leaves the display flag";
}

TEST_F(CacheFixture, TakingTheDisplayFlagClearsItAndAPoseAfterwardsMarksItAgain) {
    auto cache = makeCache({boundCoordinate(kPSN2Raw, "1")});
    // A new cache starts with the display flag set, so the first take returns true and the second
    // false.
    EXPECT_TRUE(cache->takeDirtyDisplay());
    EXPECT_FALSE(cache->takeDirtyDisplay());
    (void)poseAfter(*cache, kPSN2, {tracker("1", {{"X", 2}})});
    EXPECT_TRUE(cache->takeDirtyDisplay());
    EXPECT_FALSE(cache->dirtyDisplay());
}

TEST_F(CacheFixture, AnOffsetChangeResetsOneAxisUntilTheNextValue) {
    auto c = boundCoordinate(kPSN2Raw, "1");
    auto cache = makeCache({c});
    (void)poseAfter(*cache, kPSN2, {tracker("1", {{"X", 3}, {"Y", 3}})});
    c->setXOffset(-2);
    c->setXRotOffset(400);
    // X falls back to the bare offset, -2, and is not recomputed from the last value, which would
    // give 3 - 2 = 1. The rotation takes 400 unwrapped, Y keeps its 3, and the axis name "w"
    // changes nothing.
    cache->xOffsetChanged(c);
    cache->xRotOffsetChanged(c);
    cache->offsetChanged(c, "w");
    queue.drain();
    EXPECT_EQ(cache->coordinateInputs()[0].pose, (Pose{-2, 3, 0, 400, 0, 0}));
}

TEST_F(CacheFixture, RecordsFollowAddedRemovedAndReorderedCoordinates) {
    auto first = boundCoordinate(kPSN2Raw, "1", 1);
    auto second = boundCoordinate(kPSN2Raw, "2", 2);
    auto third = boundCoordinate(kPSN2Raw, "3", 3);
    first->setOrder(2);
    second->setOrder(1);
    third->setOrder(1);
    auto cache = makeCache({first, second});
    // Adding, removing and sorting show in the records without a drain, unlike updates and offset
    // changes. Removing a coordinate the cache does not hold leaves all three in place.
    cache->addCoordinate(third);
    cache->removeCoordinate(Coordinate());
    cache->sortByOrder();
    auto records = cache->coordinateInputs();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].coordinate, second);
    EXPECT_EQ(records[1].coordinate, third) << "equal orders keep their places";
    EXPECT_EQ(records[2].coordinate, first);
    cache->removeCoordinate(*third);
    EXPECT_EQ(cache->coordinateInputs().size(), 2u);

    Conversion conversion(false);
    // The lookup goes by the number given to boundCoordinate: 1 finds the first coordinate, while
    // 3 finds nothing because that coordinate was removed above.
    conversion.setCoordinateIdentifierRunning(1);
    ASSERT_TRUE(cache->coordinateInput(conversion));
    EXPECT_EQ(cache->coordinateInput(conversion)->coordinate, first);
    conversion.setCoordinateIdentifierRunning(3);
    EXPECT_FALSE(cache->coordinateInput(conversion));
}

TEST_F(CacheFixture, TheGenerationMovesOnWithEveryChangeToTheRecordsAndOnlyThen) {
    auto c = boundCoordinate(kPSN2Raw, "1", 1);
    auto other = boundCoordinate(kPSN2Raw, "2", 2);
    auto cache = makeCache({c});
    struct Step {
        const char* name;
        std::function<void()> act;
        bool moves;
    };
    // The steps run in this order on one cache and build on each other: the repeated value needs
    // the one before it, and the second removal needs the first. Unlike the dirty marks, which any
    // found value sets, the generation stays put when the value is unchanged.
    const Step steps[] = {
        {"a new value", [&] { (void)poseAfter(*cache, kPSN2, {tracker("1", {{"X", 4}})}); }, true},
        {"the same value again", [&] { (void)poseAfter(*cache, kPSN2, {tracker("1", {{"X", 4}})}); }, false},
        {"a tracker nobody follows", [&] { (void)poseAfter(*cache, kPSN2, {tracker("9", {{"X", 1}})}); }, false},
        {"taking the records", [&] { (void)cache->takeCoordinateInputs(); }, false},
        {"an offset", [&] { c->setYOffset(5); cache->yOffsetChanged(c); queue.drain(); }, true},
        {"an added coordinate", [&] { cache->addCoordinate(other); }, true},
        {"a reorder", [&] { cache->sortByOrder(); }, true},
        {"a removal", [&] { cache->removeCoordinate(*other); }, true},
        {"removing one not there", [&] { cache->removeCoordinate(*other); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint64_t before = cache->generation();
        step.act();
        // Only a difference is checked, not its size, so a step may advance the generation more
        // than once.
        EXPECT_EQ(cache->generation() != before, step.moves);
    }

    // Handed in and not yet built: a reader must take the records to wait for them.
    cache->update({InputSystemTypeInput{kPSN2, {tracker("1", {{"X", 8}})}}, InputSystemTypeInput{kPSN2, {}}});
    EXPECT_TRUE(cache->updatesPending());
    queue.runPending();
    EXPECT_TRUE(cache->updatesPending()) << "the poses are queued, not built";
    queue.drain();
    EXPECT_FALSE(cache->updatesPending());
    // An update with no inputs must also be settled after a drain, or a reader would go on waiting
    // for poses that never come.
    cache->update({});
    queue.drain();
    EXPECT_FALSE(cache->updatesPending());
}

}  // namespace
}  // namespace pelomar
