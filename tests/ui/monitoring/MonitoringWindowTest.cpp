/*
 * Tests the behaviour a monitoring window has whatever its content: being recorded on the device,
 * coming on screen and remembering its frame. A bare window with a counter is presented and closed
 * in the two available ways, and the device's list of displays shows which close forgets it.
 * Frames are stored in a temporary user data folder, so nothing carries over between tests.
 */
#include "ui/monitoring/MonitoringWindow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

// Counts how often the window comes on screen, which visibility alone cannot tell from being
// brought forward.
class CountingWindow : public MonitoringWindow {
public:
    using MonitoringWindow::MonitoringWindow;
    int appearances = 0;

protected:
    void viewWillAppear() override { ++appearances; }
};

class MonitoringWindowTest : public ::testing::Test {
protected:
    MonitoringWindowTest() { System::setUserDataFolder(data.path()); }
    ~MonitoringWindowTest() override { System::setUserDataFolder(std::nullopt); }

    // Each call builds a new controller with the same identity, so a second window can pick up the
    // frame stored by the first. The controller keeps working with the fixture's device and queue,
    // so the window must not outlive the fixture.
    std::unique_ptr<CountingWindow> make() {
        auto base = std::make_shared<MonitoringWindowController>(
            MonitoringWindowController::Identity{MonitoringDisplay::outputCache, "outputCacheViewController",
                                                 "Output Monitoring", "OutputCacheWindow"},
            device, main);
        return std::make_unique<CountingWindow>(base);
    }

    QApplication& application = test::qtApplication();
    test::TemporaryFolder data;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    Device device;
    test::QtWarnings warnings;
};

TEST_F(MonitoringWindowTest, OperatorCloseForgetsTheWindowAndShowCloseKeepsIt) {
    auto window = make();
    window->present(MonitoringOpening::command);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{2}));

    window->closeWithoutForgetting();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{2}));

    window->present(MonitoringOpening::reopenAtLaunch);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(device.monitoringDisplays().empty());
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(MonitoringWindowTest, PresentingAWindowOnScreenOnlyBringsItForward) {
    auto window = make();
    window->present(MonitoringOpening::command);
    window->present(MonitoringOpening::command);
    // The second present found the window visible and so did not run the appearance hook again;
    // after a close, the next present does.
    EXPECT_EQ(window->appearances, 1);
    window->close();
    window->present(MonitoringOpening::command);
    EXPECT_EQ(window->appearances, 2);
}

TEST_F(MonitoringWindowTest, FrameSavedOnCloseIsRestoredByTheNextWindowOfThatName) {
    {
        auto window = make();
        window->present(MonitoringOpening::command);
        window->setGeometry(40, 50, 520, 310);
        // This close stores the frame, and the scope then destroys the window, so the size found
        // by the next one can only come from storage.
        window->closeWithoutForgetting();
    }
    auto window = make();
    window->present(MonitoringOpening::command);
    EXPECT_EQ(window->size(), QSize(520, 310));
    EXPECT_TRUE(std::filesystem::exists(data / "com.ostvale.Pelomar" / "WindowFrames.ini"));
}

}  // namespace
}  // namespace pelomar
