/*
 * Runs FadeEngine on a manual clock, so hours of waiting are not needed and tick times can be
 * checked exactly. A test adds a fade for a conversion and calls run to move time over the tick,
 * actions and delegate queues; the engine's callbacks land in RecordingFadeDelegate as timed
 * events. The checks then read either the faded values or the sequence of other callbacks. The
 * fixture sets the delegate and starts the engine before the test body runs, and nothing moves on
 * the clock until run is called.
 */
#include "spatial/FadeEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "app/dispatch/Clock.h"
#include "model/Conversion.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Completion = Fade::Completion;

struct Event {
    // Time since the recorder was made, not an absolute clock reading.
    dispatch::Duration at{};
    std::string kind;  // "value", "activated", "deactivated", "completed"
    // Stays 0 for events that carry no value, so read it only when kind is "value".
    double value = 0;
    std::string conversion;
};

// Puts the four callbacks into one list in the order they arrive. values() and kinds() split that
// list, so the many value events do not clutter checks on activation and completion.
class RecordingFadeDelegate final : public FadeEngineDelegate {
public:
    explicit RecordingFadeDelegate(const dispatch::Clock& clock) : clock_(clock), start_(clock.now()) {}
    void fadeValue(const std::shared_ptr<Conversion>& c, double value) override { record("value", *c, value); }
    void fadeActivated(const std::shared_ptr<Conversion>& c) override { record("activated", *c); }
    void fadeDeactivated(const std::shared_ptr<Conversion>& c) override { record("deactivated", *c); }
    void fadeCompleted(const std::shared_ptr<Conversion>& c) override { record("completed", *c); }

    std::vector<double> values() const {
        std::vector<double> result;
        for (const Event& e : events)
            if (e.kind == "value") result.push_back(e.value);
        return result;
    }
    std::vector<std::string> kinds() const {
        std::vector<std::string> result;
        for (const Event& e : events)
            if (e.kind != "value") result.push_back(e.kind);
        return result;
    }
    std::vector<Event> events;

private:
    void record(std::string kind, const Conversion& c, double value = 0) {
        events.push_back({clock_.now() - start_, std::move(kind), value, c.label()});
    }
    // Held by reference, so the clock must outlive the recorder.
    const dispatch::Clock& clock_;
    dispatch::TimePoint start_;
};

struct FadeFixture : ::testing::Test {
    // Declared first because the queues, the runtime and the recorder are built from it. Members
    // are destroyed in reverse order, so the engine goes before the queues and the clock it was
    // given.
    dispatch::ManualClock clock;
    dispatch::ManualQueue tick{"tick", clock};
    dispatch::ManualQueue actions{"actions", clock};
    dispatch::ManualQueue delegateQueue{"delegate", clock};
    test::FakeRuntime runtime{clock};
    std::shared_ptr<RecordingFadeDelegate> delegate = std::make_shared<RecordingFadeDelegate>(clock);
    FadeEngine engine{tick, actions, delegateQueue, runtime};
    std::shared_ptr<Conversion> conversion = std::make_shared<Conversion>(false);

    // The delegate is set before the start so that no callback can be missed.
    FadeFixture() {
        engine.setDelegate(delegate);
        engine.start();
    }
    // Moves the clock by d while running the three queues together, so ticks, actions and delegate
    // calls that fall due in that span are carried out.
    void run(dispatch::Duration d) { dispatch::runFor(clock, {&tick, &actions, &delegateQueue}, d); }
};

// One second holds 1 / 0.0227, about 44.05 ticks, so each tick adds about 5.79. The first tick
// already gives 5.79 and not the start value 0. After 44 ticks the fade stands near 254.69, and
// the 45th would overshoot, so it delivers the end value itself.
TEST_F(FadeFixture, AZeroTo255FadeOverOneSecondGives45RisingValuesEndingAt255) {
    engine.add(conversion, FadeSettings{0, 1.0, false, Completion::allowChanges}, 255);
    EXPECT_TRUE(conversion->changesInProgress()) << "set before add returns";
    run(3s);
    const std::vector<double> values = delegate->values();
    ASSERT_EQ(values.size(), 45u);
    const double step = 255.0 / (1.0 / 0.0227);
    // The last value is left out of the loop because it is the exact end and not a whole step.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) EXPECT_NEAR(values[i], step * static_cast<double>(i + 1), 1e-9);
    EXPECT_EQ(values.back(), 255.0);
    EXPECT_THAT(delegate->kinds(), ::testing::ElementsAre("activated", "completed"));
    // The tick runs every 22.7 ms: the 45th value comes at 44 intervals.
    EXPECT_EQ(delegate->events.back().at, 44 * FadeEngine::kTickInterval);
    EXPECT_FALSE(engine.hasFade(*conversion));
}

// A fade of at most one tick, with no distance to cover, or with an unusable duration delivers its
// end value once and completes. That includes 7 to 7 over two seconds, which does not wait out its
// duration.
TEST_F(FadeFixture, ShortOrEmptyFadesEndOnTheirFirstTick) {
    struct Case {
        const char* name;
        double start, end, duration;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"start equals end", 7, 7, 2.0},   {"one tick long", 0, 100, 0.0227}, {"zero duration", 0, 100, 0},
        {"negative duration", 0, 100, -5}, {"NaN duration", 0, 100, nan},     {"infinite duration", 0, 100, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine and the recorder are shared by the cases, so old events must go before each
        // one.
        delegate->events.clear();
        engine.add(conversion, FadeSettings{c.start, c.duration, true, Completion::activated}, c.end);
        // 100 ms spans four further tick intervals, so a second value would be caught.
        run(100ms);
        EXPECT_THAT(delegate->values(), ::testing::ElementsAre(c.end));
        EXPECT_THAT(delegate->kinds(), ::testing::ElementsAre("completed"));
    }
}

// Non-finite input must not leave a fade running for good: its last value is the end as given, and
// it still completes. In the huge span both ends are finite, but their difference, 3.4e308,
// overflows to infinity.
TEST_F(FadeFixture, AFadeWithANonFiniteValueFinishesWithItsEndAndCompletes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double start, end;
    };
    for (const Case& c : {Case{"NaN start", nan, 100}, Case{"NaN end", 0, nan}, Case{"infinite start", -inf, 100},
                          Case{"infinite end", 0, inf}, Case{"huge span", -1.7e308, 1.7e308}}) {
        SCOPED_TRACE(c.name);
        delegate->events.clear();
        engine.add(conversion, FadeSettings{c.start, 1.0, false, Completion::allowChanges}, c.end);
        run(2s);
        const std::vector<double> values = delegate->values();
        ASSERT_FALSE(values.empty());
        // NaN does not equal itself, so a NaN end needs its own test.
        EXPECT_TRUE(values.back() == c.end || (std::isnan(c.end) && std::isnan(values.back())));
        EXPECT_THAT(delegate->kinds(), ::testing::ElementsAre("activated", "completed"));
        EXPECT_FALSE(engine.hasFade(*conversion));
    }
}

// The completion decides which callbacks follow the last value. With none there are no callbacks
// besides values; delayedDeactivate reports the deactivation and then the completion. "activated"
// comes first only in the case whose settings say the conversion is not yet activated.
TEST_F(FadeFixture, EachCompletionEndsItsOwnWay) {
    struct Case {
        Completion completion;
        bool activated;
        std::vector<std::string> kinds;
    };
    const Case cases[] = {
        {Completion::none, true, {}},
        {Completion::activated, false, {"activated", "completed"}},
        {Completion::nativeActivated, true, {"completed"}},
        {Completion::allowChanges, true, {"completed"}},
        {Completion::delayedDeactivate, true, {"deactivated", "completed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.completion));
        delegate->events.clear();
        engine.add(conversion, FadeSettings{0, 0.1, c.activated, c.completion}, 10);
        // Long enough for the 0.1 s fade plus the one-second delay before a delayed completion.
        run(3s);
        EXPECT_EQ(delegate->kinds(), c.kinds);
        EXPECT_EQ(delegate->values().back(), 10.0);
        if (c.completion == Completion::delayedDeactivate) {
            const Event& deactivated = delegate->events[delegate->events.size() - 2];
            const Event& completed = delegate->events.back();
            EXPECT_EQ(completed.at - deactivated.at, 1s) << "the completion follows one second later";
        }
    }
}

TEST_F(FadeFixture, AddingToARunningFadeContinuesFromItsCurrentValue) {
    engine.add(conversion, FadeSettings{0, 1.0, true, Completion::activated}, 100);
    // Ticks fall at 0 and at each interval after it, so nine intervals contain ten ticks. The
    // extra millisecond steps just past the tenth.
    run(FadeEngine::kTickInterval * 9 + 1ms);  // ten ticks
    ASSERT_EQ(delegate->values().size(), 10u);
    const double reached = delegate->values().back();

    // New settings: their start value is ignored, the fade goes on from where it is.
    engine.add(conversion, FadeSettings{-500, 0.0227 * 2, true, Completion::allowChanges}, 0);
    EXPECT_EQ(engine.completion(*conversion), Completion::allowChanges);
    run(1s);
    const std::vector<double> values = delegate->values();
    ASSERT_EQ(values.size(), 12u);
    // Ten ticks of 2.27 reached 22.7. The new fade lasts two ticks, so it goes to 11.35 and then
    // to 0, making twelve values.
    EXPECT_NEAR(values[10], reached / 2, 1e-9);
    EXPECT_EQ(values[11], 0.0);
}

// Without settings, add only moves the end of a running fade: the time left is spread over the new
// distance, and the completion stays as it was.
TEST_F(FadeFixture, MovingTheEndKeepsTheRemainingTimeAndTheCompletion) {
    engine.add(conversion, FadeSettings{0, 1.0, true, Completion::activated}, 100);
    run(FadeEngine::kTickInterval * 4 + 1ms);  // five ticks, 0.8865 s left
    const double reached = delegate->values().back();
    engine.add(conversion, std::nullopt, 100);  // the same end: nothing changes
    engine.add(conversion, std::nullopt, 0);
    EXPECT_EQ(engine.completion(*conversion), Completion::activated);
    EXPECT_TRUE(engine.hasActiveFade(*conversion));
    run(3s);
    const std::vector<double> values = delegate->values();
    // 0.8865 s is about 39.05 ticks. The fade stands at 11.35, so it falls by about 0.29 per tick,
    // and the part tick at the end rounds the count up to 40 more values.
    const double remainingTicks = (1.0 - 5 * 0.0227) / 0.0227;
    EXPECT_NEAR(values[5], reached - reached / remainingTicks, 1e-9) << "falling now";
    EXPECT_EQ(values.back(), 0.0);
    EXPECT_EQ(values.size(), 5u + 40u);
    EXPECT_THAT(delegate->kinds(), ::testing::ElementsAre("completed"));
}

// Moving an end needs a fade to move. With none, the call must not mark the conversion as changing
// or create anything.
TEST_F(FadeFixture, MovingTheEndOfNoFadeDoesNothing) {
    engine.add(conversion, std::nullopt, 50);
    run(100ms);
    EXPECT_FALSE(conversion->changesInProgress());
    EXPECT_FALSE(engine.hasFade(*conversion));
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(FadeFixture, OnlyFadesThatHoldTheSlotsCountAsActive) {
    for (auto [completion, active] :
         {std::pair{Completion::none, false}, std::pair{Completion::allowChanges, false},
          std::pair{Completion::activated, true}, std::pair{Completion::nativeActivated, true},
          std::pair{Completion::delayedDeactivate, true}}) {
        // The fade lasts ten seconds and run is not called, so the answers come straight from add.
        // Adding again for the same conversion replaces the completion each time.
        engine.add(conversion, FadeSettings{0, 10, true, completion}, 1);
        EXPECT_TRUE(engine.hasFade(*conversion));
        EXPECT_EQ(engine.hasActiveFade(*conversion), active);
    }
    Conversion other(false);
    EXPECT_FALSE(engine.hasFade(other));
    EXPECT_EQ(engine.completion(other), std::nullopt);
}

TEST_F(FadeFixture, FadesStandStillWhileNetworkingIsStoppedAndStartCompletesThem) {
    engine.add(conversion, FadeSettings{0, 1.0, true, Completion::activated}, 100);
    // Covers the ticks at 0 and 22.7 ms.
    run(FadeEngine::kTickInterval + 1ms);
    runtime.started = false;
    run(FadeEngine::kTickInterval);  // this tick still advances, and schedules no further one
    const std::size_t valuesSoFar = delegate->values().size();
    run(1s);
    EXPECT_EQ(delegate->values().size(), valuesSoFar);
    EXPECT_TRUE(engine.hasFade(*conversion));

    // The flag goes up before start, which then finishes the waiting fade itself instead of
    // resuming it. No run stands between start and the checks.
    runtime.started = true;
    engine.start();
    EXPECT_THAT(delegate->kinds(), ::testing::ElementsAre("completed")) << "on the actions queue, at once";
    EXPECT_FALSE(engine.hasFade(*conversion));
}

// However often it is started, and even when stopped and started again within one tick,
// the engine runs one tick chain: a one-second fade still takes 45 ticks.
TEST_F(FadeFixture, StartingAgainRunsOneChainNotTwo) {
    struct Case {
        std::string_view name;
        std::function<void(FadeFixture&)> restart;
    };
    const Case cases[] = {
        {"started twice", [](FadeFixture& f) { f.engine.start(); }},
        {"stopped and started within one tick",
         [](FadeFixture& f) {
             // Half an interval places the restart between two tick times. start is called while
             // the runtime reports stopped, and the flag is raised again afterwards.
             f.run(FadeEngine::kTickInterval / 2);
             f.runtime.started = false;
             f.engine.start();
             f.runtime.started = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(1s);  // the fixture's chain is running
        delegate->events.clear();
        c.restart(*this);
        engine.add(conversion, FadeSettings{0, 1.0, false, Completion::allowChanges}, 255);
        run(500ms);
        // 500 ms holds 22 full intervals, so with the tick at 0 there are 23 values. A second
        // chain would add to that count.
        EXPECT_EQ(delegate->values().size(), 23u) << "one value per tick: at 0 and every 22.7 ms after";
        run(3s);
        ASSERT_EQ(delegate->values().size(), 45u);
        EXPECT_EQ(delegate->values().back(), 255);
    }
}

// With no fade the tick chain arms no timer; a fade handed in wakes it for a tick at once,
// and it sleeps again once the fade has ended.
TEST_F(FadeFixture, WithoutFadesTheTickSleepsAndAFadeWakesItAtOnce) {
    run(1s);
    EXPECT_EQ(clock.nextDeadline(), std::nullopt);
    engine.add(conversion, FadeSettings{0, 1.0, false, Completion::allowChanges}, 255);
    // Runs what is already due without moving time, so a value here proves that the fade did not
    // have to wait for an interval.
    run(0ms);
    EXPECT_EQ(delegate->values().size(), 1u);
    run(3s);
    EXPECT_EQ(delegate->values().size(), 45u);
    EXPECT_EQ(clock.nextDeadline(), std::nullopt);
}

// Stopped, the engine ticks no more, even when a fade is handed in; destroyed, what it
// left queued or waiting for its time (its next tick, a delayed completion) reaches
// neither it nor its delegate.
TEST_F(FadeFixture, AStoppedOrDestroyedEngineRunsNothingMore) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        // A separate engine on the same queues, held by pointer so that it can be destroyed while
        // they still hold its work. It has its own recorder, which keeps the fixture's engine out
        // of the counts.
        auto other = std::make_unique<FadeEngine>(tick, actions, delegateQueue, runtime);
        auto heard = std::make_shared<RecordingFadeDelegate>(clock);
        other->setDelegate(heard);
        other->start();
        other->add(conversion, FadeSettings{0, 0.2, true, Completion::delayedDeactivate}, 255);
        other->add(std::make_shared<Conversion>(false), FadeSettings{0, 5.0, true, Completion::allowChanges}, 255);
        // The 0.2 s fade ends on its ninth tick, at about 182 ms, so its completion is due near
        // 1.18 s, after the stop or the destruction.
        run(500ms);  // the first has ended, its completion a second away; the second runs
        ASSERT_THAT(heard->kinds(), ::testing::Not(::testing::Contains("completed")));
        if (destroy) {
            other.reset();
        } else {
            other->stop();
            other->add(std::make_shared<Conversion>(false), FadeSettings{0, 1.0, false, Completion::allowChanges}, 9);
        }
        // Counted before time moves on, so any later tick would raise it. The five-second fade is
        // still unfinished and would deliver more if ticks went on.
        const std::size_t values = heard->values().size();
        run(3s);
        EXPECT_EQ(heard->values().size(), values);
        const std::vector<std::string> kinds = heard->kinds();
        EXPECT_EQ(destroy ? 0 : 1, std::count(kinds.begin(), kinds.end(), "completed"))
            << "a stopped engine still delivers what it had scheduled";
    }
}

TEST_F(FadeFixture, WithoutADelegateFadesStillRunAndEnd) {
    // The engine lets go of the recorder, but the fixture still holds it, so its empty event list
    // can be checked.
    engine.setDelegate({});
    engine.add(conversion, FadeSettings{0, 0.1, false, Completion::activated}, 10);
    run(1s);
    EXPECT_FALSE(engine.hasFade(*conversion));
    EXPECT_TRUE(delegate->events.empty());
}

}  // namespace
}  // namespace pelomar
