/*
 * Drives a timer with a hand-moved clock and a hand-drained queue, so that exact fire times can be
 * compared, and then once on a real serial queue. The fixture records each fire as an offset from
 * the clock reading taken at construction: advancing the clock queues a fire, draining the queue
 * runs it. The last test has eight threads race for one piece of guarded work.
 */
#include "app/dispatch/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace pelomar::dispatch;
using namespace std::chrono_literals;

namespace {

struct TimerFixture : ::testing::Test {
    ManualClock clock;
    ManualQueue queue{"timer", clock};
    TimePoint start = clock.now();
    std::vector<Duration> fires;
    // Declared last, so it is destroyed first, before the queue it uses and the members its
    // handler reads.
    Timer timer{queue, [this] { fires.push_back(clock.now() - start); }};

    void run(Duration d) { runFor(clock, {&queue}, d); }
};

TEST_F(TimerFixture, RepeatsOnAFixedGridAndStopsWhenCancelled) {
    timer.scheduleRepeating(100ms);
    run(350ms);
    EXPECT_EQ(fires, (std::vector<Duration>{100ms, 200ms, 300ms}));
    timer.cancel();
    EXPECT_FALSE(timer.isScheduled());
    run(1s);
    EXPECT_EQ(fires.size(), 3u);
}

TEST_F(TimerFixture, FirstDelayCanDifferFromTheInterval) {
    timer.scheduleRepeating(100ms, 0ms);
    run(250ms);
    EXPECT_EQ(fires, (std::vector<Duration>{0ms, 100ms, 200ms}));
}

TEST_F(TimerFixture, RestartWithinOneIntervalGivesOneLoop) {
    timer.scheduleRepeating(100ms);
    run(50ms);
    timer.cancel();
    timer.scheduleRepeating(100ms);
    // Ends at 1 s. A surviving first loop would add fires at 100, 200 and so on.
    run(1s - 50ms);
    // Only the second start's grid: 150, 250, ... 950.
    ASSERT_EQ(fires.size(), 9u);
    EXPECT_EQ(fires.front(), 150ms);
    EXPECT_EQ(fires.back(), 950ms);
}

TEST_F(TimerFixture, AFireAlreadyQueuedForAnEarlierStartDoesNotRun) {
    timer.scheduleRepeating(100ms);
    clock.advance(100ms);  // the fire is now on the queue, not yet run
    ASSERT_EQ(queue.pendingCount(), 1u);
    timer.cancel();
    timer.scheduleRepeating(100ms);
    queue.drain();
    EXPECT_TRUE(fires.empty());
    run(100ms);
    EXPECT_EQ(fires, (std::vector<Duration>{200ms}));
}

TEST_F(TimerFixture, LateQueueMergesMissedTicksIntoOneFire) {
    timer.scheduleRepeating(10ms);
    // Ticks at 10 to 50 collapse into one fire at 55; running on to 65 passes only the tick at 60.
    clock.advance(55ms);  // five wakeups while the queue is not served
    queue.drain();
    EXPECT_EQ(fires.size(), 1u);
    run(10ms);
    EXPECT_EQ(fires.size(), 2u);
}

TEST_F(TimerFixture, OnceFiresOnceAndCanBeRescheduled) {
    timer.scheduleOnce(30ms);
    run(100ms);
    EXPECT_EQ(fires, (std::vector<Duration>{30ms}));
    EXPECT_FALSE(timer.isScheduled());
    timer.scheduleOnce(30ms);
    timer.scheduleOnce(50ms);  // replaces the earlier one
    // Runs from 100 to 200, so 50 ms gives 150; the replaced start would have fired at 130.
    run(100ms);
    EXPECT_EQ(fires, (std::vector<Duration>{30ms, 150ms}));
}

TEST(Timer, CancelFromItsOwnHandlerStopsTheLoop) {
    ManualClock clock;
    ManualQueue queue("timer", clock);
    int count = 0;
    Timer* self = nullptr;
    Timer timer(queue, [&] {
        if (++count == 3) self->cancel();
    });
    self = &timer;
    timer.scheduleRepeating(10ms);
    runFor(clock, {&queue}, 1s);
    EXPECT_EQ(count, 3);
}

TEST(Timer, RunsOnTheSystemClockOnItsQueue) {
    SerialQueue queue("timer.real");
    std::atomic<int> count{0};
    std::atomic<bool> onQueue{true};
    std::promise<void> done;
    Timer timer(queue, [&] {
        onQueue = onQueue && queue.isCurrent();
        // Exactly 3, not at least 3: more fires may come before the cancel, and a second set_value
        // would throw.
        if (++count == 3) done.set_value();
    });
    timer.scheduleRepeating(2ms);
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    queue.sync([&] { timer.cancel(); });
    EXPECT_TRUE(onQueue);
}

TEST(Once, RunsItsWorkOnceFromManyThreads) {
    Once once;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once([&] { ++runs; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
