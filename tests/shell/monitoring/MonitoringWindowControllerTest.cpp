/*
 * Checks what monitoring windows have in common: the stored list of open windows, closing when a
 * show is opened, the log line on appearing and the mirrored table selection. Controllers work on
 * a main queue that is drained by hand, so a close takes effect only at a drain, and the stored
 * list is always read back through a freshly loaded device.
 */
#include "shell/monitoring/MonitoringWindowController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

struct RecordingWindow : MonitoringWindowView {
    int closes = 0;
    void closeWithoutForgetting() override { ++closes; }
};

class MonitoringWindowControllerTest : public ::testing::Test {
protected:
    MonitoringWindowControllerTest() {
        System::setUserDataFolder(data.path());
        // Also makes the manual queue the global main queue, so work sent there waits for a drain
        // as well.
        dispatch::setMainQueue(&main);
    }
    // Queued work runs first, while the window is alive. The global pointer is cleared before the
    // queue it points to is destroyed.
    ~MonitoringWindowControllerTest() override {
        main.drain();
        dispatch::setMainQueue(nullptr);
        System::setUserDataFolder(std::nullopt);
    }

    // All controllers share one identity text and one recording window; only the display tells
    // them apart. Closes from several controllers therefore add up in a single counter.
    std::shared_ptr<MonitoringWindowController> make(MonitoringDisplay display, Device& on) {
        auto controller = std::make_shared<MonitoringWindowController>(
            MonitoringWindowController::Identity{display, "outputCacheViewController", "Output Monitoring",
                                                 "OutputCacheWindow"},
            on, main);
        controller->setView(&window);
        return controller;
    }
    // What the next launch reads.
    static std::vector<std::int64_t> stored() { return Device::load()->monitoringDisplays(); }

    test::TemporaryFolder data;
    test::LogFolderFixture log;
    // Declared before the queue, which is constructed with it.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    RecordingWindow window;
};

TEST_F(MonitoringWindowControllerTest, QueueIsLabelledAfterTheController) {
    Device device;
    auto controller = make(MonitoringDisplay::outputCache, device);
    EXPECT_EQ(controller->queue().label(), "com.brenholt.Pelomar.outputCacheViewControllerQueue");
}

// The stored list of open windows over three launches: what the operator opens is listed
// once, what the operator closes goes, what a new show closes stays, and a window reopened
// at launch does not list itself again.
TEST_F(MonitoringWindowControllerTest, StoredListOfOpenWindowsStaysExactAcrossLaunches) {
    {
        Device device;
        auto output = make(MonitoringDisplay::outputCache, device);
        auto input = make(MonitoringDisplay::inputCache, device);
        output->viewWillAppear(MonitoringOpening::command);
        input->viewWillAppear(MonitoringOpening::command);
        input->viewWillAppear(MonitoringOpening::command);  // shown again while listed
        // The numbers follow the order of opening: 2 is the output window, 0 the input window.
        // Showing the input window twice adds no second entry.
        EXPECT_EQ(stored(), (std::vector<std::int64_t>{2, 0}));
        EXPECT_TRUE(input->windowShouldClose());
        EXPECT_EQ(stored(), (std::vector<std::int64_t>{2}));
        input->viewWillAppear(MonitoringOpening::command);
        // Reopened by the operator, the input window is listed again, at the end.
        EXPECT_EQ(stored(), (std::vector<std::int64_t>{2, 0}));
        // A new show: both close without forgetting.
        EXPECT_TRUE(output->closeOnOpenedShow(true));
        EXPECT_TRUE(input->closeOnOpenedShow(true));
        main.drain();
        // Both controllers count on the same window, hence two.
        EXPECT_EQ(window.closes, 2);
        EXPECT_EQ(stored(), (std::vector<std::int64_t>{2, 0}));
    }
    {
        // The second launch starts from what the first one stored and reopens the windows in that
        // order.
        auto device = Device::load();
        auto output = make(MonitoringDisplay::outputCache, *device);
        auto input = make(MonitoringDisplay::inputCache, *device);
        for (std::int64_t number : device->monitoringDisplays()) {
            (number == 2 ? output : input)->viewWillAppear(MonitoringOpening::reopenAtLaunch);
        }
        EXPECT_EQ(stored(), (std::vector<std::int64_t>{2, 0}));
        output->windowShouldClose();
        output->windowShouldClose();  // a second close finds nothing to remove
    }
    EXPECT_EQ(stored(), (std::vector<std::int64_t>{0}));
}

TEST_F(MonitoringWindowControllerTest, OrdinaryTickDoesNotClose) {
    Device device;
    auto controller = make(MonitoringDisplay::outputCache, device);
    EXPECT_FALSE(controller->closeOnOpenedShow(false));
    main.drain();
    EXPECT_EQ(window.closes, 0);
}

TEST_F(MonitoringWindowControllerTest, CloseQueuedForAWindowThatIsGoneDoesNothing) {
    Device device;
    auto controller = make(MonitoringDisplay::outputCache, device);
    // The close is queued but not yet run when the controller is released, so the queued work must
    // neither keep the controller alive nor use it afterwards.
    controller->closeOnOpenedShow(true);
    controller.reset();
    main.drain();
    EXPECT_EQ(window.closes, 0);
}

TEST_F(MonitoringWindowControllerTest, AppearingLogsTheDisplayLine) {
    Device device;
    make(MonitoringDisplay::outputCache, device)->viewDidAppear();
    Log::shared().waitForAddedLines();
    EXPECT_EQ(log.messages().back(), "[System] [Display] Output Monitoring");
}

TEST(SelectionMirror, TickReadsTheRowsTheTableLastSelected) {
    dispatch::SerialQueue queue("mirror");
    SelectionMirror mirror(queue);
    EXPECT_EQ(mirror.first(), std::nullopt);
    // Rows are given unsorted and come back ascending, so the first one is the lowest row, 1, and
    // not the one named first.
    mirror.set({3, 1});
    EXPECT_EQ(mirror.rows(), (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(mirror.first(), 1u);
    mirror.set({});
    EXPECT_EQ(mirror.first(), std::nullopt);
}

}  // namespace
}  // namespace pelomar
