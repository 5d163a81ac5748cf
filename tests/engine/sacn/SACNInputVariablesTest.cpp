#include "engine/sacn/SACNInputVariables.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Settings.h"
#include "sacn_service/SACNEngine.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

const bool kAdded = (addInputShowClasses(), true);

std::shared_ptr<InputSystemVariable_SACN> variable(std::int64_t identifier, std::int64_t universe,
                                                   std::int64_t address, bool bit16 = false, double minimum = 0,
                                                   double maximum = 100) {
    auto made = std::make_shared<InputSystemVariable_SACN>();
    made->setIdentifier(identifier);
    made->setUniverse(universe);
    made->setAddress(address);
    made->setBit16(bit16);
    made->setMinValue(minimum);
    made->setMaxValue(maximum);
    return made;
}

// A show whose first sACN input system holds `variables`, a later one that must be
// ignored, and the input caches built from them on a hand-drained queue.
struct Fixture {
    explicit Fixture(std::vector<std::shared_ptr<InputSystemVariable>> variables) {
        auto first = std::make_shared<InputSystem_SACN>();
        first->setVariables(std::move(variables));
        auto later = std::make_shared<InputSystem_SACN>();
        later->setVariables({variable(99, 1, 1)});
        show.setInputSystems({first, later});
        caches = std::make_unique<InputCaches>(
            std::vector<std::shared_ptr<InputSystem>>{first, later}, std::vector<std::shared_ptr<UserInputSystem>>{},
            [this](std::string label) -> std::unique_ptr<dispatch::Queue> {
                return std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
            });
    }

    // (identifier, value) of the sACN cache's inputs; the cache lists the configured
    // variables from the start, at 0.
    std::vector<std::pair<std::string, double>> received(std::uint16_t universe) {
        handler.cacheInputs(InputSystemType::sAcn, universe, levels, show, caches.get());
        std::vector<std::pair<std::string, double>> result;
        for (const Input& input : caches->cache(InputSystemType::sAcn)->inputs()) {
            result.emplace_back(input.identifier, input.variables.empty() ? -1.0 : input.variables.front().value);
        }
        return result;
    }

    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    Settings show;
    std::unique_ptr<InputCaches> caches;
    SACNInputVariables handler;
    SACNLevels levels{};
};

TEST(SACNInputVariables, ScaleTheSlotsTheyRead) {
    Fixture f({variable(1, 4, 1), variable(2, 4, 2), variable(3, 4, 3), variable(4, 4, 10, true, 0, 65535),
               variable(5, 4, 511, true, 0, 65535), variable(6, 4, 512, true, 0, 255),
               variable(7, 4, 3, false, 100, 0), variable(12, 4, 3)});
    f.levels[0] = 255;
    f.levels[1] = 0;
    f.levels[2] = 128;
    f.levels[9] = 1;  // 16-bit at 10: coarse 1, fine 0
    f.levels[10] = 0;
    f.levels[510] = 2;
    f.levels[511] = 3;
    const std::vector<std::pair<std::string, double>> expected{
        {"1", 100.0},
        {"2", 0.0},
        {"3", 50.19607843137255},
        {"4", 256.0},
        {"5", 2 * 256.0 + 3},
        // 16-bit at the last slot is read as 8-bit.
        {"6", 3.0},
        // A reversed range falls as the level rises.
        {"7", 100.0 - 50.19607843137255},
        {"12", 50.19607843137255},
    };
    const auto received = f.received(4);
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(received[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(received[i].second, expected[i].second);
    }
}

TEST(SACNInputVariables, LeaveTheCachesAloneForUniversesNoVariableReads) {
    Fixture f({variable(1, 4, 1)});
    // Only the first sACN input system counts: universe 1 belongs to the later one.
    f.handler.cacheInputs(InputSystemType::sAcn, 1, f.levels, f.show, f.caches.get());
    EXPECT_FALSE(f.caches->cache(InputSystemType::sAcn)->lastIn().has_value());
    f.handler.cacheInputs(InputSystemType::otp, 4, f.levels, f.show, f.caches.get());
    EXPECT_FALSE(f.caches->cache(InputSystemType::sAcn)->lastIn().has_value());
    // Without caches (networking stopped) nothing happens.
    f.handler.cacheInputs(InputSystemType::sAcn, 4, f.levels, f.show, nullptr);
    f.levels[0] = 51;
    EXPECT_EQ(f.received(4), (std::vector<std::pair<std::string, double>>{{"1", 20.0}}));
    EXPECT_TRUE(f.caches->cache(InputSystemType::sAcn)->lastIn().has_value());
}

TEST(SACNInputVariables, SkipAddressesOutsideTheUniverseWithOneLogLine) {
    Fixture f({variable(1, 4, 0), variable(2, 4, 513), variable(3, 4, 5)});
    f.levels[4] = 255;
    // The two without a slot keep the value they started with.
    EXPECT_EQ(f.received(4), (std::vector<std::pair<std::string, double>>{{"1", 0.0}, {"2", 0.0}, {"3", 100.0}}));
    f.received(4);
    int lines = 0;
    for (const std::string& message : f.log.messages()) {
        if (message.find("[Network] sACN input variable") != std::string::npos &&
            message.find("is outside 1...512, not read") != std::string::npos)
            ++lines;
    }
    EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace pelomar
