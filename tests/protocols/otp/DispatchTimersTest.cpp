/*
 * Checks repeating and one-shot timers against a hand-driven clock and queue. Each handler stores
 * the clock time since the start, so a test compares exact firing moments. Holding the TimerSource
 * keeps a timer going; resetting or replacing it stops it.
 */
#include "protocols/otp/DispatchTimers.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using dispatch::ManualClock;
using dispatch::ManualQueue;

struct DispatchTimers : ::testing::Test {
    // Declared first because the queue and start are both initialised from it.
    ManualClock clock;
    ManualQueue queue{"otp.test.timers", clock};
    const dispatch::TimePoint start = clock.now();
    std::vector<dispatch::Duration> fired;  // time since the start of the test

    std::function<void()> record() {
        return [this] { fired.push_back(clock.now() - start); };
    }
    void runFor(dispatch::Duration d) { dispatch::runFor(clock, {&queue}, d); }
};

TEST_F(DispatchTimers, RepeatingTimerFirstFiresOneIntervalAfterCreation) {
    TimerSource timer = makeRepeatingTimer(1000ms, queue, record());
    runFor(999ms);
    EXPECT_TRUE(fired.empty());
    // 3000 ms in all, so the third firing falls exactly on the end and still counts.
    runFor(2001ms);
    EXPECT_EQ(fired, (std::vector<dispatch::Duration>{1000ms, 2000ms, 3000ms}));
}

TEST_F(DispatchTimers, OneShotOfZeroFiresOnceSoonAfterCreation) {
    TimerSource timer = makeOneShotTimerSource(0ms, queue, record());
    EXPECT_TRUE(fired.empty()) << "never on the creating call";
    runFor(10s);
    EXPECT_EQ(fired, (std::vector<dispatch::Duration>{0ms}));
}

TEST_F(DispatchTimers, DroppingTheTimerBeforeItsDeadlineStopsIt) {
    TimerSource repeating = makeRepeatingTimer(100ms, queue, record());
    TimerSource oneShot = makeOneShotTimerSource(50ms, queue, record());
    // At 40 ms both timers are still short of their deadlines of 50 and 100 ms.
    runFor(40ms);
    repeating.reset();
    oneShot.reset();
    runFor(1s);
    EXPECT_TRUE(fired.empty());
}

TEST_F(DispatchTimers, AnEventAlreadyQueuedWhenTheTimerIsDroppedHasNoEffect) {
    TimerSource timer = makeOneShotTimerSource(10ms, queue, record());
    // Advances the clock directly, as runFor would also run the queue.
    clock.advance(10ms);  // the event waits on the queue, not yet drained
    timer.reset();
    queue.drain();
    EXPECT_TRUE(fired.empty());
}

TEST_F(DispatchTimers, ReplacingAOneShotLeavesOnlyTheNewOneToFire) {
    TimerSource timer = makeOneShotTimerSource(100ms, queue, record());
    runFor(50ms);
    // Made at 50 ms, so it is due at 150 ms; the old deadline of 100 ms must pass silently.
    timer = makeOneShotTimerSource(100ms, queue, record());
    runFor(1s);
    EXPECT_EQ(fired, (std::vector<dispatch::Duration>{150ms}));
}

}  // namespace
}  // namespace pelomar::otp
