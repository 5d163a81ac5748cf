/*
 * Checks that tasks given to the main queue run on Qt's event loop and count as running on the
 * queue. The fixture ties the queue to a manual clock, so delayed work needs the clock moved as
 * well as the loop pumped. Tests queue tasks, pump events, then look at what the tasks recorded.
 */
#include "ui/QtMainQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace pelomar {
namespace {

// Runs the event loop until `done` holds, failing instead of hanging.
template <typename Done>
bool processEventsUntil(Done done) {
    // Real time, not the fixture's manual clock, which stands still while this loop spins.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class QtMainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApplication(); }
    // Declared before the queue, which is built on it and destroyed first.
    dispatch::ManualClock clock;
    QtMainQueue queue{clock};
};

TEST_F(QtMainQueueTest, RunsTasksOnTheEventLoopInOrderAsTheQueue) {
    std::vector<int> order;
    std::vector<bool> current;
    for (int i = 0; i < 3; ++i) {
        // i is copied because the tasks run after the for loop has ended.
        queue.async([&, i] {
            order.push_back(i);
            current.push_back(queue.isCurrent());
        });
    }
    EXPECT_TRUE(order.empty());  // not before the loop runs
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(current, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(queue.isCurrent());
}

TEST_F(QtMainQueueTest, OtherThreadsHandInWorkAndWaitForIt) {
    std::atomic<bool> finished{false};
    int result = 0;
    std::thread worker([&] {
        queue.async([&] { result += 1; });
        result = queue.sync([&] { return result + 10; });
        finished = true;
    });
    // The main thread has to pump here: the worker's sync waits for a task that this loop runs, so
    // joining first would deadlock. The async task makes result 1, then the sync task returns 1 +
    // 10 = 11.
    ASSERT_TRUE(processEventsUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(result, 11);
}

TEST_F(QtMainQueueTest, TheWindowsOwnHandlersRunAsTasksOfTheQueue) {
    bool current = false;
    queue.perform([&] { current = queue.isCurrent(); });
    EXPECT_TRUE(current);
    // A sync from the main thread outside any task runs in place instead of waiting.
    EXPECT_EQ(queue.sync([&] { return queue.isCurrent() ? 1 : 2; }), 1);
}

TEST_F(QtMainQueueTest, DelayedWorkArrivesOnTheLoopAtItsTime) {
    bool ran = false;
    queue.asyncAfter(std::chrono::seconds(6), [&] { ran = true; });
    clock.advance(std::chrono::milliseconds(5999));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    // The 6000th millisecond makes the task due, but it still needs the loop to run it.
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));
}

TEST_F(QtMainQueueTest, AfterShutDownTasksAreDropped) {
    bool ran = false;
    queue.async([&] { ran = true; });
    // One task is queued before the shutdown and one after; either of them running would set the
    // flag.
    queue.shutDown();
    queue.async([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pelomar
