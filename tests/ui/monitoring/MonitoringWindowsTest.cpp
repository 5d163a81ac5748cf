/*
 * Checks the router that opens monitoring windows on request and reuses them. A recording engine
 * hands out prepared caches and counts the reads, which shows when a window fetches them: on
 * coming on screen, not when it is asked for again while visible. The second test follows a button
 * click through the window to the engine. After a request or a close the tests settle the queues
 * before looking at the result.
 */
#include "ui/monitoring/MonitoringWindows.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "engine/outputs/OutputCaches.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/EngineTestSupport.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/RecordingMonitoringEngine.h"
#include "support/TemporaryFolder.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/MonitoringWindowFixture.h"
#include "ui/monitoring/OutputCacheWindow.h"

namespace pelomar {
namespace {

class MonitoringWindowsTest : public test::MonitoringWindowFixture {
protected:
    // The base destructor drains as well, but by then the router and engine of this class are
    // destroyed, so work that refers to them has to run here.
    ~MonitoringWindowsTest() override { main.drain(); }  // while the router's windows are there

    Settings show;
    testing::HubHarness hub;
    test::RecordingMonitoringEngine engine{*hub.hub};
    // Declared last because it is built on the engine, which in turn needs the hub; it is
    // therefore also the first to be destroyed.
    MonitoringWindows router{{.engine = engine,
                              .device = device,
                              .display = display,
                              .main = main,
                              .show = [this]() -> Settings& { return show; },
                              .selectedConversions = {}}};
};

std::shared_ptr<OutputSystem> outputSystem(OutputSystemType type) {
    auto made = std::make_shared<OutputSystem>();
    made->setType(type);
    return made;
}

TEST_F(MonitoringWindowsTest, AWindowIsMadeOnceAndTakesTheEngineCachesOnlyWhenItComesOnScreen) {
    // The caches cover two output systems, so the second request can switch from osc to udp inside
    // the same window.
    engine.output = std::make_shared<OutputCaches>(
        OutputCaches::OutputSystemList{outputSystem(OutputSystemType::osc), outputSystem(OutputSystemType::udp)},
        OutputCache::ConversionList{}, OutputCaches::serialQueues(), [] {});
    router.showOutputMonitoring(OutputSystemType::osc, MonitoringOpening::command);
    settle();
    OutputCacheWindow* window = router.outputCacheWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(engine.outputCacheReads, 1);

    // On screen it keeps its caches and only selects the asked one.
    router.showOutputMonitoring(OutputSystemType::udp, MonitoringOpening::command);
    settle();
    EXPECT_EQ(router.outputCacheWindow(), window);
    EXPECT_EQ(engine.outputCacheReads, 1);

    // Closing takes the window off screen but the router keeps the object, so the next request
    // returns the same pointer and reads the engine's caches a second time.
    window->close();
    settle();
    router.showOutputMonitoring(OutputSystemType::osc, MonitoringOpening::command);
    settle();
    EXPECT_EQ(router.outputCacheWindow(), window);
    EXPECT_EQ(engine.outputCacheReads, 2);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
    window->close();
}

TEST_F(MonitoringWindowsTest, TheInputWindowAsksTheEngineForTheOTPNames) {
    auto otp = std::make_shared<InputSystem_OTP>();
    show.setInputSystems({otp});
    // The same OTP system goes into both the show and the caches, so the window's selection and
    // the engine's data refer to one object.
    engine.input = std::make_shared<InputCaches>(std::vector<std::shared_ptr<InputSystem>>{otp},
                                                 std::vector<std::shared_ptr<UserInputSystem>>{},
                                                 InputCaches::serialQueues());
    router.showInputMonitoring(InputSystemType::otp, MonitoringOpening::command);
    settle();
    InputCacheWindow* window = router.inputCacheWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(engine.inputCacheReads, 1);
    // A disabled Qt button ignores click(), so this stops the test here rather than letting it
    // fail later on a missing request.
    ASSERT_TRUE(window->getNames().isEnabled());
    window->getNames().click();
    // One request is expected, carrying index 0, as the OTP system is the sole entry in the list.
    EXPECT_EQ(engine.nameRequests, (std::vector<std::size_t>{0}));
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
    window->close();
}

}  // namespace
}  // namespace pelomar
