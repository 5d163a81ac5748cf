/*
 * Runs a CoordinateCache against a scripted tracker and checks which zone actions are sent, in
 * what order and at which millisecond. A tracker position goes into the cache, which works out the
 * path of zones holding the coordinate, compares it with the stored path and queues the messages
 * of the actions concerned; FakeRuntime records what is sent. Time moves only when a test moves
 * the manual clock, so offsets can be compared exactly. Sending depends on several conditions,
 * called the gate here, and the tests close them one by one to show that the path is tracked
 * regardless.
 */
#include "spatial/CoordinateCache.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SpatialFakes.h"
#include "SpatialTestSupport.h"
#include "app/General/Log.h"
#include "app/dispatch/Clock.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/FadeEngine.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using test::SentMessage;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr Dimensions kXYZ = Dimensions::threeXYZ;

std::shared_ptr<ZoneAction> action(std::string command, ZoneActionDirection direction, std::int64_t count) {
    auto made = std::make_shared<ZoneAction>();
    made->setCommand(std::move(command));
    made->setDirection(direction);
    made->setSendCount(count);
    return made;
}

// Zone::make already appends the zone to its parent, so the caller gets a zone that is part of the
// tree.
std::shared_ptr<Zone> cubeIn(const std::shared_ptr<Zone>& parent, double min, double max, std::string label) {
    auto zone = Zone::make(parent, 0, true, kXYZ);
    zone->setLabel(std::move(label));
    // The setters validate against the parent they are given. An unbounded root without children
    // lets the bounds be stored one at a time, so the flags left here do not reflect the real
    // parent and siblings; ZoneScene validates the tree afterwards.
    const auto anywhere = Zone::makeRoot();
    // The maximum goes first because a new zone has 0 for each bound: setting min 20 before max 30
    // would pass through a reversed range.
    for (auto setter : {&Zone::setMaxX, &Zone::setMaxY, &Zone::setMaxZ}) (void)((*zone).*setter)(max, *anywhere, kXYZ);
    for (auto setter : {&Zone::setMinX, &Zone::setMinY, &Zone::setMinZ}) (void)((*zone).*setter)(min, *anywhere, kXYZ);
    return zone;
}

// The time is on the same scale as trackerAt and runTo, counted from the start of the scene.
SentMessage at(std::chrono::milliseconds time, std::string address, std::optional<double> number = {},
               std::optional<std::string> text = {}) {
    return SentMessage{time, std::move(address), number, std::move(text)};
}

// One coordinate fed by tracker "1" of PosiStageNet 2, with zone A (0...10) holding A1
// (1...2), a sibling B (20...30), and actions on the root, A, A1 and B.
struct ZoneScene {
    // The clock is declared first because the queues and the runtime are built on it; members are
    // destroyed in reverse order, so it also outlives them.
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"cache", clock};
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue fadeQueue{"fades", clock};
    test::FakeRuntime runtime{clock};
    const dispatch::TimePoint start = clock.now();
    Settings show;
    FadeEngine fades{fadeQueue, fadeQueue, fadeQueue, runtime};
    std::shared_ptr<Coordinate> coordinate = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> root = coordinate->rootZone();
    std::shared_ptr<Zone> a = cubeIn(root, 0, 10, "A");
    std::shared_ptr<Zone> a1 = cubeIn(a, 1, 2, "A1");
    std::shared_ptr<Zone> b = cubeIn(root, 20, 30, "B");
    // Built last, in the constructor body, once the coordinate, its zones and the output are set
    // up.
    std::shared_ptr<CoordinateCache> cache;

    ZoneScene() {
        dispatch::setMainQueue(&main);
        // The three axes follow the same tracker, so one input moves x, y and z together. The
        // variable names set below must match those that trackerAt delivers.
        for (CoordinateAxis axis : {CoordinateAxis::x, CoordinateAxis::y, CoordinateAxis::z}) {
            coordinate->setAxisSystem(axis, 5);
            coordinate->setAxisIdentifier(axis, "1");
        }
        coordinate->setXVariableIdentifier("X");
        coordinate->setYVariableIdentifier("Y");
        coordinate->setZVariableIdentifier("Z");
        root->setActions({action("/root/enter", ZoneActionDirection::enter, 1)});
        using enum ZoneActionDirection;
        a->setActions({action("/a/enter", enter, 2), action("/a/exit=1", exit, 1)});
        a1->setActions({action("/a1/exit", exit, 2), action("/a1/enter=go", enter, 3)});
        b->setActions({action("/b/exit", exit, 1), action("/b/enter", enter, 1)});
        // Replaces the flags left by cubeIn with ones checked against the real parents and
        // siblings.
        root->updateValidity(kXYZ);
        // An enabled first OSC output is one of the gate's conditions. This relies on a default
        // Settings holding such a system, as firstOSCSystem would otherwise return null.
        firstOSCSystem()->setEnabled(true);
        cache = CoordinateCache::make({queue, main, show, runtime, fades}, {coordinate});
    }
    ~ZoneScene() {
        Log::shared().waitForAddedLines();  // the console lines of the actions sent are on `main`
        // The global pointer must be cleared here, since the queue it points to is destroyed with
        // the members right after this body.
        dispatch::setMainQueue(nullptr);
    }

    std::shared_ptr<OutputSystem> firstOSCSystem() const {
        for (const auto& system : show.outputSystems())
            if (system->type() == OutputSystemType::osc) return system;
        return nullptr;
    }

    // The time is absolute from the start of the scene, not a step. Only the cache's queue is run,
    // so tests that need work queued on main drain it themselves.
    void runTo(std::chrono::milliseconds time) { dispatch::runUntil(clock, {&queue}, start + time); }
    void trackerAt(std::chrono::milliseconds time, double x, double y, double z) {
        // The clock moves before the update, so repeats still waiting from an earlier transition
        // go out at their own times first.
        runTo(time);
        Input input;
        input.identifier = "1";
        input.variables = {{"X", x}, {"Y", y}, {"Z", z}};
        cache->update({InputSystemTypeInput{InputSystemType::psn2, {input}}});
        queue.drain();
    }
    // Outside, into A, into A1, a move inside A, back to A, outside again.
    void runScript() {
        trackerAt(0ms, 50, 50, 50);
        trackerAt(100ms, 5, 5, 5);
        trackerAt(200ms, 1.5, 1.5, 1.5);
        trackerAt(300ms, 5, 5, 5);
        trackerAt(350ms, 6, 6, 6);
        trackerAt(400ms, 50, 50, 50);
        runTo(1000ms);
    }
    // The path runs from the root inwards, for example root, A, A1.
    Zone::ZoneList storedPath() { return cache->coordinateInputs().front().zones; }
};

struct ZonePassFixture : ::testing::Test, ZoneScene {};

// Only the innermost zone counts for a transition: going from A into A1 sends A's exit action
// although the position is still within A. Repeats of one action are 10 ms apart. The first
// position lies outside A and B and sends no "/root/enter", while returning there at 400 ms does.
TEST_F(ZonePassFixture, AScriptedTrackerSendsExactlyTheTransitionsActionsAtTheirOffsets) {
    runScript();
    const SentMessage expected[] = {
        // 100 ms, into A: A's enter action twice, 10 ms apart.
        at(100ms, "/a/enter"),
        at(110ms, "/a/enter"),
        // 200 ms, into A1: A's exit action, then A1's enter action three times.
        at(200ms, "/a/exit", 1.0),
        at(200ms, "/a1/enter", {}, "go"),
        at(210ms, "/a1/enter", {}, "go"),
        at(220ms, "/a1/enter", {}, "go"),
        // 300 ms, back to A: the two actions interleave by deadline.
        at(300ms, "/a1/exit"),
        at(300ms, "/a/enter"),
        at(310ms, "/a1/exit"),
        at(310ms, "/a/enter"),
        // 400 ms, outside again: the root zone becomes current.
        at(400ms, "/a/exit", 1.0),
        at(400ms, "/root/enter"),
    };
    EXPECT_THAT(runtime.sent, ElementsAreArray(expected)) << "the move inside A at 350 ms sends nothing";
    EXPECT_THAT(storedPath(), ElementsAre(root));
}

TEST_F(ZonePassFixture, WithAnyGateConditionClosedNothingIsSentButThePathIsKept) {
    struct Case {
        const char* name;
        void (*close)(ZoneScene&);
    };
    const Case cases[] = {
        {"networking stopped", [](ZoneScene& f) { f.runtime.started = false; }},
        {"output off", [](ZoneScene& f) { f.runtime.convertingOn = false; }},
        {"first OSC output disabled", [](ZoneScene& f) { f.firstOSCSystem()->setEnabled(false); }},
        {"no OSC output system",
         [](ZoneScene& f) {
             // The list is rebuilt without its OSC systems, which differs from the case above,
             // where the system exists but is disabled.
             Settings::OutputSystemList others;
             for (const auto& system : f.show.outputSystems())
                 if (system->type() != OutputSystemType::osc) others.push_back(system);
             f.show.setOutputSystems(others);
         }},
        {"inactive backup", [](ZoneScene& f) { f.runtime.active = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene of its own for each case, so that a condition closed in one does not stay closed
        // in the next.
        ZoneScene f;
        c.close(f);
        f.trackerAt(0ms, 1.5, 1.5, 1.5);
        f.runTo(100ms);
        EXPECT_THAT(f.runtime.sent, IsEmpty());
        // The path must be right even when nothing may be sent; otherwise the next open pass would
        // compare with an outdated one.
        EXPECT_THAT(f.storedPath(), ElementsAre(f.root, f.a, f.a1));
    }
}

TEST_F(ZonePassFixture, OnlyTheFirstOSCOutputSystemOpensTheGate) {
    auto second = std::make_shared<OutputSystem>();
    second->setType(OutputSystemType::osc);
    second->setEnabled(true);
    // The second system is enabled and of the right type, so only its place in the list keeps the
    // gate closed.
    firstOSCSystem()->setEnabled(false);
    Settings::OutputSystemList systems = show.outputSystems();
    systems.push_back(second);
    show.setOutputSystems(systems);
    trackerAt(0ms, 5, 5, 5);
    runTo(100ms);
    EXPECT_THAT(runtime.sent, IsEmpty());
}

TEST_F(ZonePassFixture, AChangeMadeWhileTheGateWasClosedIsNeverSentLater) {
    runtime.convertingOn = false;
    trackerAt(0ms, 5, 5, 5);
    runtime.convertingOn = true;
    // The coordinate was already stored as being in A, so this move is no transition even though
    // the gate is now open.
    trackerAt(50ms, 6, 6, 6);
    runTo(200ms);
    EXPECT_THAT(runtime.sent, IsEmpty());

    // An explicit pass does announce the place: the enter actions along the path, with repeats 5
    // ms apart instead of the 10 ms of a transition.
    cache->processZones(true);
    runTo(300ms);
    EXPECT_THAT(runtime.sent, ElementsAre(at(200ms, "/root/enter"), at(200ms, "/a/enter"), at(205ms, "/a/enter")));
}

// The entry at 0 ms is withheld because the desk flag is still off. Switching the flag on sends
// nothing by itself; the action waits for the next entry, at 200 ms.
TEST_F(ZonePassFixture, DeskControlledActionsGoOnlyWhileTheDeskEnablesThem) {
    const auto enter = a->actions()[0];
    const auto exitAction = a->actions()[1];
    enter->setDeskControl(true);
    exitAction->setDeskEnabled(false);  // without desk control the desk flag does not matter
    trackerAt(0ms, 5, 5, 5);
    enter->setDeskEnabled(true);
    trackerAt(100ms, 50, 50, 50);
    trackerAt(200ms, 5, 5, 5);
    runTo(300ms);
    EXPECT_THAT(runtime.sent, ElementsAre(at(100ms, "/a/exit", 1.0), at(100ms, "/root/enter"), at(200ms, "/a/enter"),
                                          at(210ms, "/a/enter")));
}

TEST_F(ZonePassFixture, SendCountsOfZeroOrLessSendNothingAndLargeOnesAreHeldToFive) {
    runtime.debug = true;
    test::LogFolderFixture log;
    a->setActions({action("/none", ZoneActionDirection::enter, 0), action("/negative", ZoneActionDirection::enter, -7),
                   action("/many", ZoneActionDirection::enter, 1000000)});
    trackerAt(0ms, 5, 5, 5);
    runTo(1000ms);
    // runTo leaves the main queue alone, so what was queued there is run before the log is read.
    main.drain();
    ASSERT_EQ(runtime.sent.size(), 5u);
    // Five messages 10 ms apart, the first at 0 ms, put the last one at 40 ms.
    EXPECT_EQ(runtime.sent.back(), at(40ms, "/many"));
    std::vector<std::string> debug;
    for (const std::string& message : log.messages())
        if (message.starts_with("[Debug] ")) debug.push_back(message);
    // An action is logged even when its count is 0, and the number shown is the limited one, not
    // the stored -7 or 1000000.
    EXPECT_THAT(debug, ElementsAre("[Debug] [Zone Action] Transmitting /none 0 times",
                                   "[Debug] [Zone Action] Transmitting /negative 0 times",
                                   "[Debug] [Zone Action] Transmitting /many 5 times"));
}

TEST_F(ZonePassFixture, TheActiveZoneActionsAnnounceWhereTheCoordinateIsNow) {
    runtime.convertingOn = false;
    trackerAt(0ms, 1.5, 1.5, 1.5);
    runtime.convertingOn = true;

    // With true the pass sends the enter actions of each zone on the path. Where deadlines are
    // equal the outer zone goes first, as at 5 ms with A before A1.
    cache->processZones(true);
    runTo(100ms);
    EXPECT_THAT(runtime.sent,
                ElementsAre(at(0ms, "/root/enter"), at(0ms, "/a/enter"), at(0ms, "/a1/enter", {}, "go"),
                            at(5ms, "/a/enter"), at(5ms, "/a1/enter", {}, "go"), at(10ms, "/a1/enter", {}, "go")));

    runtime.sent.clear();
    // With false the exit actions of zones that do not hold the coordinate come first, here only
    // B's, followed by the same enter actions as before.
    cache->processZones(false);
    runTo(200ms);
    EXPECT_THAT(runtime.sent, ElementsAre(at(100ms, "/b/exit"), at(100ms, "/root/enter"), at(100ms, "/a/enter"),
                                          at(100ms, "/a1/enter", {}, "go"), at(105ms, "/a/enter"),
                                          at(105ms, "/a1/enter", {}, "go"), at(110ms, "/a1/enter", {}, "go")))
        << "no exit actions of A or A1, which hold the coordinate";
    EXPECT_THAT(storedPath(), ElementsAre(root, a, a1));
}

TEST_F(ZonePassFixture, ARefreshAfterAZoneEditChecksTheStoredPose) {
    runtime.convertingOn = false;
    trackerAt(0ms, 15, 15, 15);
    runtime.convertingOn = true;
    (void)a->setMaxX(16, *root, kXYZ);
    (void)a->setMaxY(16, *root, kXYZ);
    (void)a->setMaxZ(16, *root, kXYZ);
    // No new tracker data arrives: the position 15 stored at 0 ms now lies within A, whose maximum
    // rose from 10 to 16. The change is treated as a normal transition, with its 10 ms spacing.
    cache->refreshZones(coordinate);
    runTo(100ms);
    EXPECT_THAT(runtime.sent, ElementsAre(at(0ms, "/a/enter"), at(10ms, "/a/enter")));
}

// There is one line per action, not per message. The clock stays at 0 ms, so the line is written
// before the second message is due at 10 ms.
TEST_F(ZonePassFixture, DebugLoggingNamesEachTransmittedCommand) {
    test::LogFolderFixture log;
    runtime.debug = true;
    a->setActions({action("/eos/key/go", ZoneActionDirection::enter, 2)});
    trackerAt(0ms, 5, 5, 5);
    main.drain();
    std::vector<std::string> debug;
    for (const std::string& message : log.messages())
        if (message.starts_with("[Debug] ")) debug.push_back(message);
    EXPECT_THAT(debug, ElementsAre("[Debug] [Zone Action] Transmitting /eos/key/go 2 times"));
}

}  // namespace
}  // namespace pelomar
