#include "engine/OutputPass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ReceivedLevels.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/MapPoint.h"

namespace pelomar {
namespace {

using Slots = std::vector<std::pair<std::int64_t, std::int64_t>>;  // universe, address

Slots writtenSlots(const SACNOutputFrame& frame) {
    Slots written;
    for (const SACNOutputFrame::Universe& u : frame.universes()) {
        for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot)
            if (u.wrote(slot)) written.emplace_back(u.universe, static_cast<std::int64_t>(slot) + 1);
    }
    return written;
}

// A 1D X array whose value equals x on 0...100000.
std::shared_ptr<Conversion> identityConversion(std::int64_t coordinate, OutputSystemType type = OutputSystemType::sAcn) {
    auto c = std::make_shared<Conversion>(false);
    c->setEnabled(true);
    c->setLinear(true);
    c->setInputMinX(0);
    c->setInputMaxX(100000);
    c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
    c->setCoordinateIdentifierRunning(coordinate);
    c->setOutputSystemType(type);
    c->setOutputUniverse(1);
    c->setOutputAddress(10);
    return c;
}

struct PassFixture {
    OutputPass pass;
    OutputPassInput input;
    OutputPassResult result;
    ReceivedLevels levels;

    explicit PassFixture(std::vector<std::shared_ptr<Conversion>> conversions) {
        input.conversions = std::make_shared<const std::vector<std::shared_ptr<Conversion>>>(std::move(conversions));
        input.coordinates = {{1, RotationScheme::zyx, Pose{0, 0, 0, 0, 0, 0}}};
        input.levels = &levels;
        input.writeSACN = true;
        input.feedCaches = true;
    }
    // The level written at the address of universe 1, if any.
    std::optional<int> level(std::int64_t address = 10, bool bit16 = true) const {
        return result.levels.level(1, address, bit16);
    }
    const OutputPassResult& run(double x) {
        input.coordinates[0].pose.x = x;
        result.clear();
        pass.run(input, result);
        return result;
    }
};

TEST(OutputPass, WritesTheValueOfEachBoundActiveConversionAsALevel) {
    auto bound = identityConversion(1);
    auto other = identityConversion(2);
    PassFixture f({bound, other});
    f.run(4660.4);
    EXPECT_EQ(writtenSlots(f.result.levels), (Slots{{1, 10}, {1, 11}}));
    EXPECT_EQ(f.level(), 4660);
}

TEST(OutputPass, AnEditAfterTheFirstPassReachesTheNextPass) {
    auto c = identityConversion(1);
    PassFixture f({c});
    f.run(100);
    c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 50000);  // now half of x
    c->setOutputAddress(20);
    f.run(100);
    EXPECT_EQ(writtenSlots(f.result.levels), (Slots{{1, 20}, {1, 21}}));
    EXPECT_EQ(f.level(20), 50);
}

TEST(OutputPass, ConversionsThatAreNotActiveForOutputWriteNothing) {
    struct Case {
        const char* name;
        void (*edit)(Conversion&);
    };
    const Case cases[] = {
        {"disabled", [](Conversion& c) { c.setEnabled(false); }},
        {"changes in progress", [](Conversion& c) { c.setChangesInProgress(true); }},
        {"desk controlled, not desk-enabled", [](Conversion& c) { c.setDeskControl(true); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = identityConversion(1);
        PassFixture f({c});
        EXPECT_FALSE(f.run(10).levels.empty());
        k.edit(*c);
        EXPECT_TRUE(f.run(10).levels.empty());
    }
}

TEST(OutputPass, SmoothsWithTheFilterAndTakesAResetFromOutside) {
    auto c = identityConversion(1);
    c->setLowPassFilter({0, 0.5});
    PassFixture f({c});
    f.run(100);
    EXPECT_EQ(f.level(), 50);
    f.run(100);
    EXPECT_EQ(f.level(), 75);
    c->setLowPassFilter({10, 0.5});  // the logic pass reset it
    f.run(10);
    EXPECT_EQ(f.level(), 10);
    f.pass.storeFilters();
    EXPECT_DOUBLE_EQ(c->lowPassFilter().value, 10);
}

// The smoothing popover changes the factor while output runs: the output goes on from where
// it stood instead of jumping back to the value stored when the loop last ended.
TEST(OutputPass, ANewFactorKeepsTheRunningValue) {
    auto c = identityConversion(1);
    PassFixture f({c});
    f.run(100);
    EXPECT_EQ(f.level(), 100);
    c->setFilterFactor(0.8);
    f.run(200);
    EXPECT_EQ(f.level(), 120);  // 100 × 0.8 + 200 × 0.2
    c->setFilterFactor(0.5);
    f.pass.storeFilters();
    EXPECT_EQ(c->lowPassFilter(), (LowPassFilter{120, 0.5}));
}

TEST(OutputPass, AnUnknownPositionGivesNoValue) {
    auto c = identityConversion(1);
    PassFixture f({c});
    EXPECT_TRUE(f.run(std::nan("")).levels.empty());
}

TEST(OutputPass, OSCAndUDPConversionsGoToTheCachesOnlyWhileThereAreCaches) {
    auto osc = identityConversion(1, OutputSystemType::osc);
    PassFixture f({osc});
    const auto& values = f.run(42).cacheValues;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].conversion, osc);
    EXPECT_DOUBLE_EQ(values[0].value, 42);
    EXPECT_TRUE(f.result.levels.empty());
    f.input.feedCaches = false;
    EXPECT_TRUE(f.run(42).cacheValues.empty());
}

TEST(OutputPass, AnIntensityConversionScalesTheLevelItReceivesOnItsOwnSlot) {
    auto c = identityConversion(1);
    c->setConversionType(ConversionType::arrayIntensity);
    c->setBit16(false);
    SACNLevels received{};
    received[9] = 200;
    PassFixture f({c});
    f.levels = ReceivedLevels(f.levels, 1, received);
    // The evaluation gives the percentage: 40 % of 200.
    f.run(40);
    EXPECT_EQ(f.level(10, false), 80);
    c->setLogicIntensityEnabled(false);
    c->setInhibitLevel(50);
    f.run(40);
    EXPECT_EQ(f.level(10, false), 100);  // half the level, whatever the pose
}

// Each fading conversion, active or not, ends its fade at its own completion's value; one
// with no fade gives none, whatever order the fades are listed in.
TEST(OutputPass, EachFadingConversionEndsAtItsOwnCompletion) {
    std::vector<std::shared_ptr<Conversion>> conversions;
    for (int k = 0; k < 4; ++k) {
        auto c = identityConversion(1);
        c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000.0 * (k + 1));  // (k + 1) × x
        c->setOutputAddress(10 + 2 * k);
        conversions.push_back(c);
    }
    conversions[1]->setChangesInProgress(true);
    conversions[2]->setChangesInProgress(true);
    SACNLevels received{};
    received[11] = 1;
    received[12] = 44;  // address 12, 16-bit: 300
    PassFixture f(conversions);
    f.levels = ReceivedLevels(f.levels, 1, received);
    f.input.fades = {{conversions[3].get(), Fade::Completion::activated},
                     {conversions[1].get(), Fade::Completion::delayedDeactivate},
                     {conversions[2].get(), Fade::Completion::allowChanges}};
    const auto& ends = f.run(10).fadeEnds;
    using End = std::pair<std::shared_ptr<Conversion>, double>;
    EXPECT_EQ(ends, (std::vector<End>{{conversions[1], 300}, {conversions[2], 30}, {conversions[3], 40}}));
    EXPECT_EQ(writtenSlots(f.result.levels), (Slots{{1, 10}, {1, 11}, {1, 16}, {1, 17}}));
}

// Poses go to the monitors that are watched, following observers as they come and go and
// the records as the pass lays them out again.
TEST(OutputPass, PublishesToTheMonitorsBeingWatched) {
    auto a = identityConversion(1);
    auto b = identityConversion(1);
    PassFixture f({a, b});
    f.run(5);
    const auto watchingA = a->monitor().addObserver([] {});
    f.run(6);
    ASSERT_TRUE(a->monitor().target());
    EXPECT_EQ(a->monitor().target()->x, 6);
    EXPECT_FALSE(b->monitor().target());
    a->monitor().removeObserver(watchingA);
    const auto watchingB = b->monitor().addObserver([] {});
    f.run(7);
    EXPECT_EQ(a->monitor().target()->x, 6);
    ASSERT_TRUE(b->monitor().target());
    EXPECT_EQ(b->monitor().target()->x, 7);
    // Another coordinate ahead of a's: the records are laid out again, b still watched.
    b->setCoordinateIdentifierRunning(2);
    f.input.coordinates.insert(f.input.coordinates.begin(), {2, RotationScheme::zyx, Pose{8, 0, 0, 0, 0, 0}});
    f.result.clear();
    f.pass.run(f.input, f.result);
    EXPECT_EQ(b->monitor().target()->x, 8);
    EXPECT_EQ(a->monitor().target()->x, 6);
    b->monitor().removeObserver(watchingB);
}

TEST(OutputPass, ANewConversionListIsTakenWhole) {
    auto first = identityConversion(1);
    PassFixture f({first});
    f.run(5);
    auto second = identityConversion(1);
    second->setOutputAddress(30);
    f.input.conversions = std::make_shared<const std::vector<std::shared_ptr<Conversion>>>(
        std::vector<std::shared_ptr<Conversion>>{first, second});
    f.run(5);
    EXPECT_EQ(f.level(10), 5);
    EXPECT_EQ(f.level(30), 5);
}

// The pass keeps its records in its own visiting order; what it writes keeps the order the
// loop promises (coordinate by coordinate in cache order, show order within, a later write
// to a slot winning), through a change of binding and a curve that outgrows its room.
TEST(OutputPass, WritesCoordinateByCoordinateInShowOrderAcrossRebindings) {
    auto a = identityConversion(1);
    auto b = identityConversion(2);
    auto c = identityConversion(1);
    auto d = identityConversion(2);
    auto early = identityConversion(2);
    auto late = identityConversion(1);
    c->setConversionType(ConversionType::map);
    c->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 0), std::make_shared<MapPoint>(1000, 0, 0, 500)});
    a->setLowPassFilter({0, 0.5});
    std::int64_t address = 1;
    for (auto* k : {a.get(), b.get(), c.get(), d.get()}) {
        k->setOutputAddress(address);
        address += 2;
    }
    // Same slot: the one of the coordinate visited last writes it, whatever the show order.
    late->setOutputAddress(9);
    early->setOutputAddress(9);
    PassFixture f({a, b, c, d, late, early});
    f.input.coordinates = {{2, RotationScheme::zyx, Pose{200, 0, 0, 0, 0, 0}},
                           {1, RotationScheme::zyx, Pose{100, 0, 0, 0, 0, 0}}};
    auto pass = [&] {
        f.result.clear();
        f.pass.run(f.input, f.result);
        std::vector<std::optional<int>> levels;
        for (std::int64_t at : {1, 3, 5, 7, 9}) levels.push_back(f.level(at));
        return levels;
    };
    using Levels = std::vector<std::optional<int>>;
    EXPECT_EQ(pass(), (Levels{50, 200, 50, 200, 100}));

    MapPointList longer;
    for (int i = 0; i < 12; ++i) longer.push_back(std::make_shared<MapPoint>(i * 100.0, 0, 0, i * 300.0));
    c->setMapPoints(std::move(longer));
    EXPECT_EQ(pass(), (Levels{75, 200, 300, 200, 100}));

    // The running smoothing value goes along: 75 × 0.5 + 200 × 0.5.
    a->setCoordinateIdentifierRunning(2);
    late->setCoordinateIdentifierRunning(2);
    EXPECT_EQ(pass(), (Levels{138, 200, 300, 200, 200}));
}

}  // namespace
}  // namespace pelomar

namespace pelomar {
namespace {

// An aimed conversion of each kind, hung at a fixed pose and aimed at coordinate 1.
std::shared_ptr<Conversion> aimedConversion(ConversionType type, bool primary) {
    auto c = Conversion::make(type, false, 3);
    c->conversion3D()->setSourcePose({100, -200, 800, 10, 5, 30});
    if (primary) c->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());
    c->setEnabled(true);
    c->setCoordinateIdentifierRunning(1);
    c->setOutputUniverse(1);
    c->setOutputAddress(1);
    return c;
}

// The same conversion as a twin evaluated through the model's locked path, as the level
// it becomes.
int modelLevel(Conversion& c, const Pose& target) {
    const double value =
        c.evaluate(EvaluationTarget{target.x, target.y, target.z, 0, 0, 0}, std::nullopt, std::nullopt).value();
    const SACNOutputBytes bytes = outputBytes(value, c.bit16());
    return c.bit16() ? bytes.coarse * 256 + *bytes.fine : bytes.coarse;
}

// Edits that change how much of a shape the pass keeps (its used axes, its corners, its
// map points) move it to new room or leave it in its own; the conversion beside it keeps
// its values either way.
TEST(OutputPass, ShapeEditsKeepEachConversionsOwnValue) {
    auto edited = identityConversion(1);
    auto beside = identityConversion(1);
    beside->setDimensions(Dimensions::twoXY);
    beside->setInputMaxY(100);
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) beside->setOutputCorner(i, 37.0 * i);
    beside->setOutputAddress(20);
    PassFixture f({edited, beside});
    const Pose at{300, 40, 5, 0, 0, 0};
    f.input.coordinates[0].pose = at;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        f.result.clear();
        f.pass.run(f.input, f.result);
        EXPECT_EQ(f.level(10), modelLevel(*edited, at));
        EXPECT_EQ(f.level(20), modelLevel(*beside, at));
    };
    check("one axis");
    edited->setDimensions(Dimensions::threeXYZ);
    edited->setInputMaxY(100);
    edited->setInputMaxZ(10);
    for (int i = 0; i < Conversion::kOutputCornerCount; ++i) edited->setOutputCorner(i, 1000.0 + 91.0 * i);
    check("three axes");
    edited->setConversionType(ConversionType::map);
    edited->setDimensions(Dimensions::oneX);
    edited->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 0), std::make_shared<MapPoint>(200, 0, 0, 900),
                          std::make_shared<MapPoint>(1000, 0, 0, 4000)});
    check("a map");
    edited->setConversionType(ConversionType::array);
    edited->setDimensions(Dimensions::twoYZ);
    check("two axes beside map points");
}

TEST(OutputPass, AimedConversionsGiveTheModelsValuesAndFollowTheirSettings) {
    struct Case {
        const char* what;
        ConversionType type;
        bool primary;
    };
    const Case kCases[] = {{"pan of a pair", ConversionType::sourceTargetPanTilt, true},
                           {"tilt of a pair", ConversionType::sourceTargetPanTilt, false},
                           {"distance", ConversionType::sourceTargetDistance, false}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        auto passed = aimedConversion(k.type, k.primary);
        auto twin = aimedConversion(k.type, k.primary);
        PassFixture f({passed});
        for (const Pose target : {Pose{300, 400, 0, 0, 0, 0}, Pose{-500, 50, 120, 0, 0, 0}, Pose{0, 900, 0, 0, 0, 0}}) {
            f.input.coordinates[0].pose = target;
            f.result.clear();
            f.pass.run(f.input, f.result);
            EXPECT_EQ(f.level(1, passed->bit16()), modelLevel(*twin, target));
        }
        // Settings changed after the first passes reach the next one: the light moves and turns.
        for (auto* c : {passed.get(), twin.get()}) {
            c->conversion3D()->setSourcePose({-300, 250, 600, 0, 40, -90});
            c->conversion3D()->setPanOffset(12.5f);
        }
        const Pose target{200, 100, 50, 0, 0, 0};
        f.input.coordinates[0].pose = target;
        f.result.clear();
        f.pass.run(f.input, f.result);
        EXPECT_EQ(f.level(1, passed->bit16()), modelLevel(*twin, target));
    }
}

TEST(OutputPass, ASeededPanTiltTakesPartInTheNextSolve) {
    // A continuous pan goes on from where the desk left the light, whole turns away.
    auto passed = aimedConversion(ConversionType::sourceTargetPanTilt, true);
    auto twin = aimedConversion(ConversionType::sourceTargetPanTilt, true);
    for (auto* c : {passed.get(), twin.get()}) c->conversion3D()->setPanContinous(true);
    PassFixture f({passed});
    const Pose target{300, 400, 0, 0, 0, 0};
    f.input.coordinates[0].pose = target;
    f.pass.run(f.input, f.result);
    const int before = f.level(1, passed->bit16()).value();
    for (auto* c : {passed.get(), twin.get()}) c->conversion3D()->seedPreviousPanTilt({720, 0});
    f.result.clear();
    f.pass.run(f.input, f.result);
    const int after = f.level(1, passed->bit16()).value();
    EXPECT_EQ(after, modelLevel(*twin, target));
    EXPECT_GT(std::abs(after - before), 300);
}

}  // namespace
}  // namespace pelomar
