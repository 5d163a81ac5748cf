/*
 * Checks the timer against a clock moved by hand, so expiry is tested to the millisecond without
 * sleeping, then the repeating and one-shot makers, whose handlers run while runFor drives the
 * queue.
 */
#include "protocols/sacn/MonotonicTimer.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"

using namespace pelomar::sacn;
using namespace pelomar::dispatch;
using namespace std::chrono_literals;

TEST(MonotonicTimer, ExpiresStrictlyAfterItsInterval) {
    ManualClock clock;
    MonotonicTimer timer(clock);
    EXPECT_TRUE(timer.isExpired());  // a new timer is stopped
    timer.start(2500);
    clock.advance(2500ms);
    EXPECT_FALSE(timer.isExpired());
    clock.advance(1ms);
    EXPECT_TRUE(timer.isExpired());
    timer.reset();
    EXPECT_FALSE(timer.isExpired());
    EXPECT_EQ(timer.interval(), 2500u);
    timer.start(0);
    EXPECT_TRUE(timer.isExpired());
}

TEST(MonotonicTimer, MakersRunTheirHandlerOnTheQueue) {
    ManualClock clock;
    ManualQueue queue("timers", clock);
    int repeats = 0;
    int once = 0;
    auto repeating = makeRepeatingTimer(100ms, queue, [&] { ++repeats; });
    auto oneShot = makeOneShotTimer(150ms, queue, [&] { ++once; });
    runFor(clock, {&queue}, 99ms);
    EXPECT_EQ(repeats, 0);
    // Brings the total to 550 ms: the repeating timer has fired at 100, 200, 300, 400 and 500, the
    // one-shot once at 150.
    runFor(clock, {&queue}, 451ms);
    EXPECT_EQ(repeats, 5);
    EXPECT_EQ(once, 1);
    repeating->cancel();
    runFor(clock, {&queue}, 1s);
    EXPECT_EQ(repeats, 5);
}
