/*
 * Runs Display on a hand-driven clock and two manual queues, so its 100 ms ticks fall at exact
 * times without real waiting. run() moves the clock on and works off both queues; a RecordingView
 * notes the time and both flags of each call, and the tests compare the complete list. The ticks
 * are counted from the moment start() takes effect, so a start at 270 ms leads to ticks at 370 and
 * 470 ms.
 */
#include "app/Display.h"

#include <gtest/gtest.h>

#include "app/dispatch/Clock.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using dispatch::Duration;

struct Tick {
    Duration at;  // since the test began
    bool fullRefresh;
    bool openedShow;
    friend bool operator==(const Tick&, const Tick&) = default;
};

struct RecordingView : DisplayDelegate {
    RecordingView(dispatch::ManualClock& c, dispatch::TimePoint s) : clock(c), start(s) {}
    void displayRefresh(bool fullRefresh, bool openedShow) override {
        // The clock stands at the moment of the call while run() is working, so this is the tick's
        // own time.
        ticks.push_back({clock.now() - start, fullRefresh, openedShow});
    }
    dispatch::ManualClock& clock;
    dispatch::TimePoint start;
    std::vector<Tick> ticks;
};

class DisplayTest : public ::testing::Test {
protected:
    void run(Duration d) { dispatch::runFor(clock, {&queue, &delegateQueue}, d); }
    // The caller must hold on to the returned pointer: the display does not keep a view alive.
    std::shared_ptr<RecordingView> addView() {
        auto view = std::make_shared<RecordingView>(clock, begin);
        display.addDelegate(view);
        return view;
    }
    static std::vector<Duration> times(const std::vector<Tick>& ticks) {
        std::vector<Duration> result;
        for (const Tick& t : ticks) result.push_back(t.at);
        return result;
    }

    // The order of these members matters: begin and the queues need the clock, and the display
    // needs the queues. Destruction runs the other way, so the display goes first.
    dispatch::ManualClock clock;
    dispatch::TimePoint begin = clock.now();
    dispatch::ManualQueue queue{"com.brenholt.Pelomar.mainDisplayQueue", clock};
    dispatch::ManualQueue delegateQueue{"com.brenholt.Pelomar.mainDisplayDelegateQueue", clock};
    Display display{queue, delegateQueue};
};

TEST_F(DisplayTest, TicksAtStartAndEveryHundredMilliseconds) {
    auto view = addView();
    display.start();
    run(450ms);
    EXPECT_EQ(times(view->ticks), (std::vector<Duration>{0ms, 100ms, 200ms, 300ms, 400ms}));
}

TEST_F(DisplayTest, RequestsAreReportedByExactlyOneTick) {
    auto view = addView();
    display.start();
    run(50ms);
    display.requestFullRefresh();
    display.requestFullRefresh();
    run(100ms);
    // Made at 150 ms and reported at 200 ms. The expected tick has both flags set: a refresh for
    // an opened show is also a full refresh.
    display.requestOpenedShowRefresh();
    run(200ms);
    EXPECT_EQ(view->ticks, (std::vector<Tick>{
                               {0ms, false, false},
                               {100ms, true, false},  // both requests, once
                               {200ms, true, true},
                               {300ms, false, false},
                           }));
}

TEST_F(DisplayTest, WithoutViewsTheLoopStillClearsTheFlags) {
    display.start();
    display.requestOpenedShowRefresh();
    run(150ms);  // ticks at 0 and 100 ms, nobody listening
    auto view = addView();
    run(100ms);
    // The request was used up while no view was listening, so a view that joins later is not given
    // an old one.
    EXPECT_EQ(view->ticks, (std::vector<Tick>{{200ms, false, false}}));
}

// With no view the ticker arms no timer; a view that joins is ticked on the start's grid,
// and the ticker sleeps again once the last view has gone.
TEST_F(DisplayTest, WithoutViewsTheTickerSleepsUntilAViewJoins) {
    display.start();
    run(1s);
    // No deadline means that nothing is waiting on the clock.
    EXPECT_EQ(clock.nextDeadline(), std::nullopt);

    run(50ms);
    // Joins at 1050 ms. The grid counts from the start at 0, so the first tick comes at 1100 ms
    // and not at once or at 1150 ms.
    auto view = addView();
    run(160ms);
    // Made at 1210 ms, so the tick at 1300 ms reports it.
    display.requestFullRefresh();
    run(100ms);
    EXPECT_EQ(view->ticks, (std::vector<Tick>{{1100ms, false, false}, {1200ms, false, false}, {1300ms, true, false}}));

    display.removeDelegate(view);  // at 1310 ms; the tick at 1400 ms finds no view
    run(190ms);
    EXPECT_EQ(clock.nextDeadline(), std::nullopt);
    auto late = addView();  // exactly on the grid: ticked at once
    run(0ms);
    EXPECT_EQ(times(late->ticks), (std::vector<Duration>{1500ms}));
    run(100ms);
    EXPECT_EQ(times(late->ticks), (std::vector<Duration>{1500ms, 1600ms}));
}

TEST_F(DisplayTest, RequestsWhileIdleWaitForTheFirstTickAfterStart) {
    auto view = addView();
    // Kept although nothing is running yet; the tick made by start() at 1000 ms reports it, and
    // the next one no longer does.
    display.requestFullRefresh();
    run(1s);
    EXPECT_TRUE(view->ticks.empty());
    display.start();
    run(150ms);
    EXPECT_EQ(view->ticks, (std::vector<Tick>{{1000ms, true, false}, {1100ms, false, false}}));
}

TEST_F(DisplayTest, StopEndsTheLoopWithinOneInterval) {
    auto view = addView();
    display.start();
    run(250ms);
    display.stop();
    run(1s);
    // The turn due at 300 ms calls no view.
    EXPECT_EQ(times(view->ticks), (std::vector<Duration>{0ms, 100ms, 200ms}));
}

TEST_F(DisplayTest, StopAndStartWithinOneIntervalLeaveOneLoop) {
    auto view = addView();
    display.start();
    run(250ms);
    display.stop();
    run(20ms);
    display.start();  // at 270 ms, while the first loop's next turn is still due at 300 ms
    run(330ms);
    // A surviving first loop would show up as extra ticks at 300, 400 and 500 ms. The new grid
    // begins at 270 ms.
    EXPECT_EQ(times(view->ticks), (std::vector<Duration>{0ms, 100ms, 200ms, 270ms, 370ms, 470ms, 570ms}));
}

TEST_F(DisplayTest, StopAndStartQueuedTogetherLeaveOneLoop) {
    auto view = addView();
    display.start();
    run(250ms);
    // Neither call has run when the other is queued, so both take effect at 250 ms, with the old
    // loop's turn still due at 300 ms.
    display.stop();
    display.start();
    run(250ms);
    EXPECT_EQ(times(view->ticks), (std::vector<Duration>{0ms, 100ms, 200ms, 250ms, 350ms, 450ms}));
}

TEST_F(DisplayTest, ASecondStartWhileRunningChangesNothing) {
    auto view = addView();
    display.start();
    run(50ms);
    display.start();
    run(300ms);
    // A second loop would have added ticks at 50, 150 and 250 ms.
    EXPECT_EQ(times(view->ticks), (std::vector<Duration>{0ms, 100ms, 200ms, 300ms}));
}

TEST_F(DisplayTest, AFreedViewIsSkippedAndARemovedOneIsNotCalled) {
    auto kept = addView();
    auto freed = addView();
    auto removed = addView();
    display.start();
    run(50ms);
    std::weak_ptr<RecordingView> weak = freed;
    freed.reset();
    display.removeDelegate(removed);
    run(100ms);
    // Shows that the display held no owning reference; the tick at 100 ms had to pass over the
    // dead entry and still reach the kept view.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(times(kept->ticks), (std::vector<Duration>{0ms, 100ms}));
    EXPECT_EQ(times(removed->ticks), (std::vector<Duration>{0ms}));
}

TEST_F(DisplayTest, ViewsAreCalledOnTheDelegateQueue) {
    struct QueueCheckingView : DisplayDelegate {
        explicit QueueCheckingView(dispatch::Queue& q) : queue(q) {}
        void displayRefresh(bool, bool) override { onDelegateQueue.push_back(queue.isCurrent()); }
        dispatch::Queue& queue;
        std::vector<bool> onDelegateQueue;
    };
    auto view = std::make_shared<QueueCheckingView>(delegateQueue);
    display.addDelegate(view);
    display.start();
    run(150ms);
    // Two entries for the ticks at 0 and 100 ms, so a missing call fails the test as well as one
    // on the wrong queue.
    EXPECT_EQ(view->onDelegateQueue, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace pelomar
