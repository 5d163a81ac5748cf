#include "engine/OutputPass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ReceivedLevels.h"
#include "model/Conversion.h"

namespace pelomar {
namespace {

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
    const auto& levels = f.run(4660.4).levels;
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].universe, 1);
    EXPECT_EQ(levels[0].address, 10);
    EXPECT_DOUBLE_EQ(levels[0].value, 4660.4);
    EXPECT_TRUE(levels[0].bit16);
}

TEST(OutputPass, AnEditAfterTheFirstPassReachesTheNextPass) {
    auto c = identityConversion(1);
    PassFixture f({c});
    f.run(100);
    c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 50000);  // now half of x
    c->setOutputAddress(20);
    const auto& levels = f.run(100).levels;
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_DOUBLE_EQ(levels[0].value, 50);
    EXPECT_EQ(levels[0].address, 20);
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
        EXPECT_EQ(f.run(10).levels.size(), 1u);
        k.edit(*c);
        EXPECT_TRUE(f.run(10).levels.empty());
    }
}

TEST(OutputPass, SmoothsWithTheFilterAndTakesAResetFromOutside) {
    auto c = identityConversion(1);
    c->setLowPassFilter({0, 0.5});
    PassFixture f({c});
    EXPECT_DOUBLE_EQ(f.run(100).levels.at(0).value, 50);
    EXPECT_DOUBLE_EQ(f.run(100).levels.at(0).value, 75);
    c->setLowPassFilter({10, 0.5});  // the logic pass reset it
    EXPECT_DOUBLE_EQ(f.run(10).levels.at(0).value, 10);
    f.pass.storeFilters();
    EXPECT_DOUBLE_EQ(c->lowPassFilter().value, 10);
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
    EXPECT_DOUBLE_EQ(f.run(40).levels.at(0).value, 80);
    c->setLogicIntensityEnabled(false);
    c->setInhibitLevel(50);
    EXPECT_DOUBLE_EQ(f.run(40).levels.at(0).value, 100);  // half the level, whatever the pose
}

TEST(OutputPass, ANewConversionListIsTakenWhole) {
    auto first = identityConversion(1);
    PassFixture f({first});
    f.run(5);
    auto second = identityConversion(1);
    second->setOutputAddress(30);
    f.input.conversions = std::make_shared<const std::vector<std::shared_ptr<Conversion>>>(
        std::vector<std::shared_ptr<Conversion>>{first, second});
    const auto& levels = f.run(5).levels;
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[1].address, 30);
}

}  // namespace
}  // namespace pelomar
