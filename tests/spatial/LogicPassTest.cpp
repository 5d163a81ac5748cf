/*
 * Drives the logic pass of CoordinateCache over a scene with one rule and checks what reaches the
 * rule, the editor, the conversion and the fade engine. A tracker position goes in through the
 * cache's queue, a pass evaluates the rule and may start a fade, and virtual time then turns that
 * fade into recorded values. The queues are manual and share one clock, so nothing moves until a
 * helper drains or advances them, and the order trackerAt, pass, runFades matters.
 */
#include "spatial/CoordinateCache.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "app/dispatch/Clock.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/FadeEngine.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the faded values in arrival order, so front() is a fade's first step and back() the
// latest. The list is not split by fade and must be cleared before looking at the next one.
class FirstValues final : public FadeEngineDelegate {
public:
    void fadeValue(const std::shared_ptr<Conversion>&, double value) override { values.push_back(value); }
    void fadeActivated(const std::shared_ptr<Conversion>&) override {}
    void fadeDeactivated(const std::shared_ptr<Conversion>&) override {}
    void fadeCompleted(const std::shared_ptr<Conversion>&) override { ++completions; }
    std::vector<double> values;
    int completions = 0;
};

// Coordinate 3 (tracker "1" of PosiStageNet 2) with zone A (0...10); a rule "Gate" that
// holds while the coordinate is in A; conversion "Dimmer" driven by coordinate 3 and gated
// by the rule.
struct LogicScene {
    // Members are built in this order and destroyed in reverse: the queues and the runtime take
    // the clock, and the fade engine takes its queues and the runtime, so those must stand above
    // it.
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"cache", clock};
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue fadeTick{"tick", clock};
    dispatch::ManualQueue fadeActions{"actions", clock};
    dispatch::ManualQueue fadeDelegate{"delegate", clock};
    test::FakeRuntime runtime{clock};
    Settings show;
    FadeEngine fades{fadeTick, fadeActions, fadeDelegate, runtime};
    std::shared_ptr<FirstValues> fadeValues = std::make_shared<FirstValues>();
    // Owned here because the runtime holds its delegate only weakly; without this pointer no
    // reload would be recorded.
    std::shared_ptr<test::RecordingDelegate> editor = std::make_shared<test::RecordingDelegate>();
    std::shared_ptr<Coordinate> coordinate = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> a = Zone::make(coordinate->rootZone(), 0, true, Dimensions::threeXYZ);
    std::shared_ptr<LogicAction> rule = std::make_shared<LogicAction>();
    std::shared_ptr<Conversion> conversion = std::make_shared<Conversion>(false);
    std::shared_ptr<CoordinateCache> cache;

    LogicScene() {
        coordinate->setIdentifier(3);
        coordinate->setRotationScheme(RotationScheme::xyz);
        // The three axes read the same variable, so one number moves the coordinate along the
        // diagonal: 5 gives (5, 5, 5), inside A, and 50 gives (50, 50, 50), outside it.
        for (CoordinateAxis axis : {CoordinateAxis::x, CoordinateAxis::y, CoordinateAxis::z}) {
            coordinate->setAxisSystem(axis, 5);
            coordinate->setAxisIdentifier(axis, "1");
            coordinate->setAxisVariableIdentifier(axis, "X");
        }
        const auto root = coordinate->rootZone();
        for (auto setter : {&Zone::setMaxX, &Zone::setMaxY, &Zone::setMaxZ})
            (void)((*a).*setter)(10, *root, Dimensions::threeXYZ);
        rule->setLabel("Gate");
        rule->setLeftCoordinate(coordinate);
        rule->setRightZone(a);
        conversion->setLabel("Dimmer");
        conversion->setEnabled(true);
        conversion->setCoordinateIdentifierRunning(3);
        // The fade time in seconds when no time controller input supplies one.
        conversion->setExitTime(2.0);
        conversion->setLogicAction(rule);
        setShowCoordinates(show, {coordinate});
        setShowLogicActions(show, {rule});
        show.setConversions({conversion});
        runtime.delegate = editor;
        fades.setDelegate(fadeValues);
        fades.start();
        cache = CoordinateCache::make({queue, main, show, runtime, fades}, {coordinate});
    }

    void trackerAt(double position) {
        Input input;
        input.identifier = "1";
        input.variables = {{"X", position}};
        cache->update({InputSystemTypeInput{InputSystemType::psn2, {input}}});
        // The update is handled on the cache's queue; without the drain the next pass would still
        // see the earlier position.
        queue.drain();
    }
    // Drains main before fadeActions, so that a fade requested by work on main is registered when
    // the call returns. fadeTick is left alone, so a new fade has produced no value yet.
    void pass() {
        cache->process();
        main.drain();
        fadeActions.drain();
    }
    // The cache's queue and main are left out, so no logic pass interferes while a fade runs.
    void runFades(dispatch::Duration d) { dispatch::runFor(clock, {&fadeTick, &fadeActions, &fadeDelegate}, d); }
};

// Each test has a fresh scene as its own members. Tests that loop over a table build a further
// LogicScene per case, so neither the last result nor a running fade carries over.
struct LogicFixture : ::testing::Test, LogicScene {};

TEST_F(LogicFixture, TheEditorHearsOfEachChangedResultOnce) {
    trackerAt(50);
    pass();
    EXPECT_EQ(rule->lastResult(), false);
    EXPECT_THAT(editor->reloaded, ElementsAre("Gate")) << "the first evaluation always counts as a change";
    pass();
    EXPECT_THAT(editor->reloaded, ElementsAre("Gate"));
    trackerAt(5);
    pass();
    EXPECT_EQ(rule->lastResult(), true);
    EXPECT_THAT(editor->reloaded, ElementsAre("Gate", "Gate"));

    runtime.delegate.reset();
    trackerAt(50);
    pass();
    EXPECT_EQ(rule->lastResult(), false) << "stored without an editor";
}

TEST_F(LogicFixture, TheTargetIsTheResultUnderPermitAndTheFadeRunsFromTheOldStateToTheNew) {
    struct Case {
        const char* name;
        bool permit;
        double position;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"uninhibit while inside", true, 5, false, true},
        {"uninhibit, now outside", true, 50, true, false},
        {"inhibit while inside", false, 5, true, false},
        {"inhibit, now outside", false, 50, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogicScene f;
        f.rule->setPermit(c.permit);
        f.conversion->setLogicIntensityEnabled(c.before);
        f.trackerAt(c.position);
        f.pass();
        // The target is true exactly when the result equals permit: inside with permit false gives
        // false, outside with permit false gives true. The state switches at once, while the
        // output value still has to fade.
        EXPECT_EQ(f.conversion->logicIntensityEnabled(), c.after);
        EXPECT_TRUE(f.conversion->changesInProgress());
        EXPECT_EQ(f.fades.completion(*f.conversion), Fade::Completion::allowChanges);
        // No tick has run since the pass, so the fade is waiting and not yet active.
        EXPECT_FALSE(f.fades.hasActiveFade(*f.conversion));
        EXPECT_THAT(f.runtime.evaluations,
                    ElementsAre(test::FakeRuntime::Evaluation{"Dimmer", c.position, 3, true, c.after},
                                test::FakeRuntime::Evaluation{"Dimmer", c.position, 3, true, !c.after}))
            << "the end first, then the start, both bypassing smoothing";

        f.runFades(3s);
        const double start = c.after ? 20 : 200;
        const double end = c.after ? 200 : 20;
        // 2.0 / 0.0227 is about 88.1 steps, so the 89th tick ends the fade, well within the 3 s
        // run. The first value is already one step from the start: about 22.04 when rising from
        // 20, about 197.96 when falling from 200.
        ASSERT_EQ(f.fadeValues->values.size(), 89u) << "2 s at 22.7 ms a tick";
        EXPECT_NEAR(f.fadeValues->values.front(), start + (end - start) / (2.0 / 0.0227), 1e-9);
        EXPECT_EQ(f.fadeValues->values.back(), end);
        EXPECT_EQ(f.fadeValues->completions, 1);

        f.runtime.evaluations.clear();
        f.pass();
        EXPECT_THAT(f.runtime.evaluations, IsEmpty()) << "the target is reached";
    }
}

TEST_F(LogicFixture, AnInactiveConversionFollowsTheTargetWithoutAFade) {
    conversion->setEnabled(false);
    conversion->setLogicIntensityEnabled(false);
    trackerAt(5);
    pass();
    // Only the state changes: no end values are evaluated and no fade is added.
    EXPECT_TRUE(conversion->logicIntensityEnabled());
    EXPECT_FALSE(fades.hasFade(*conversion));
    EXPECT_THAT(runtime.evaluations, IsEmpty());
}

TEST_F(LogicFixture, AnSACNInputNamedByTheTimeControllerSetsTheFadeTime) {
    auto sACNInput = [](std::string identifier, std::vector<InputVariable> variables) {
        Input input;
        input.identifier = std::move(identifier);
        input.variables = std::move(variables);
        return input;
    };
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        double seconds;
    };
    const Case cases[] = {
        {"no such input", {sACNInput("11", {{"level", 9}})}, 2.0},
        {"its first variable", {sACNInput("11", {{"level", 9}}), sACNInput("12", {{"level", 3.5}, {"x", 1}})}, 3.5},
        // An input without variables carries no time: the next one named 12 does.
        {"a record without variables is passed over", {sACNInput("12", {}), sACNInput("12", {{"level", 1.0}})}, 1.0},
        {"only a record without variables", {sACNInput("12", {})}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogicScene f;
        f.conversion->setTimeController(12);
        f.conversion->setLogicIntensityEnabled(false);
        f.runtime.sACN = c.inputs;
        f.trackerAt(5);
        f.pass();
        f.runFades(5s);
        ASSERT_FALSE(f.fadeValues->values.empty());
        // The first step reveals the time used: 3.5 s gives about 21.17, 2.0 s about 22.04 and 1.0
        // s about 24.09. Taking the 9 of input 11 would give about 20.45.
        EXPECT_NEAR(f.fadeValues->values.front(), 20 + 180 / (c.seconds / 0.0227), 1e-9);
    }
}

TEST_F(LogicFixture, AConversionHeldByAnActiveFadeIsLeftAlone) {
    conversion->setLogicIntensityEnabled(false);
    trackerAt(5);
    // With the coordinate inside A the target is true, so a pass that ignored this fade would
    // switch the state.
    fades.add(conversion, FadeSettings{0, 10, true, Fade::Completion::nativeActivated}, 100);
    pass();
    EXPECT_FALSE(conversion->logicIntensityEnabled());
    EXPECT_EQ(fades.completion(*conversion), Fade::Completion::nativeActivated);

    // An allowChanges fade does not hold it: the new fade replaces it from its current value.
    fades.add(conversion, FadeSettings{0, 10, true, Fade::Completion::allowChanges}, 100);
    runFades(FadeEngine::kTickInterval * 3 + 1ms);
    const double reached = fadeValues->values.back();
    pass();
    EXPECT_TRUE(conversion->logicIntensityEnabled());
    // Cleared so that the one value left is the new fade's first step, measured from the value
    // reached and not from the 20 the runtime returns for the inhibited state.
    fadeValues->values.clear();
    runFades(FadeEngine::kTickInterval);
    ASSERT_EQ(fadeValues->values.size(), 1u);
    EXPECT_NEAR(fadeValues->values.front(), reached + (200 - reached) / (2.0 / 0.0227), 1e-9);
}

TEST_F(LogicFixture, ControlRulesAreOnlyTrackedAndInvalidOnesNeverEvaluated) {
    rule->setLogicType(LogicActionType::control);
    conversion->setLogicIntensityEnabled(false);
    trackerAt(5);
    pass();
    EXPECT_EQ(rule->lastResult(), true);
    EXPECT_THAT(editor->reloaded, ElementsAre("Gate"));
    EXPECT_FALSE(conversion->logicIntensityEnabled());
    EXPECT_FALSE(fades.hasFade(*conversion));

    rule->setRightZone(nullptr);
    ASSERT_EQ(rule->state(), LogicAction::State::invalid);
    // Outside A the rule would turn false if it were evaluated, so an unchanged true shows that it
    // was skipped.
    trackerAt(50);
    pass();
    EXPECT_EQ(rule->lastResult(), true) << "the last result stays";
    EXPECT_THAT(editor->reloaded, ElementsAre("Gate"));
}

TEST_F(LogicFixture, AConversionWhoseCoordinateHasNoRecordWaits) {
    conversion->setCoordinateIdentifierRunning(99);
    conversion->setLogicIntensityEnabled(false);
    trackerAt(5);
    pass();
    EXPECT_FALSE(conversion->logicIntensityEnabled());
    // The rule's result does not change between the two passes, yet the second one switches the
    // conversion: a pass compares the target with the conversion's own state and does not wait for
    // a new result.
    conversion->setCoordinateIdentifierRunning(3);
    pass();
    EXPECT_TRUE(conversion->logicIntensityEnabled());
}

}  // namespace
}  // namespace pelomar
