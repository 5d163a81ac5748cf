#include "engine/Network.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ManualQueues.h"
#include "app/Display.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/console/FakeConsoleClient.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// The later steps of start and teardown, as the hub calls them.
struct RecordingSteps final : NetworkSteps {
    std::vector<std::string>* calls = nullptr;
    bool linkRunning = false;

    bool backupLinkRunning() override { return linkRunning; }
    void configureBackupLink() override { calls->push_back("configure backup link"); }
    void startBackupLink() override { calls->push_back("start backup link"); }
};

struct RecordingReports final : NetworkReports {
    int reloads = 0;
    void networkStatusChanged(RunningMode, BackupState) override {}
    void outputSystemStateChanged(OutputSystemType, bool) override {}
    void settingsReloaded() override { ++reloads; }
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
};

// The hub and the network on hand-drained queues and virtual time.
class NetworkTest : public ::testing::Test, protected test::ManualQueues {
protected:
    NetworkTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto recordingSteps = std::make_unique<RecordingSteps>();
        recordingSteps->calls = &calls;
        steps = recordingSteps.get();
        auto consoleClient = std::make_unique<test::FakeConsoleClient>();
        console = consoleClient->record;
        hub = std::make_shared<SACNHub>(SACNHubEnvironment{&clock, [this](const std::string& label) { return queue(label); },
                                                          &sockets});
        auto services = test::engineServices(show, device, display, main, clock, hub,
                                             [this](const std::string& label) { return queue(label); });
        services.steps = std::move(recordingSteps);
        services.consoleClient = std::move(consoleClient);
        network = std::make_unique<Network>(std::move(services));
        network->setDelegate(reports);
    }
    ~NetworkTest() override {
        network->stopHeartbeats();
        runFor(1s);
    }

    // A coordinate standing still at x, and a 16-bit conversion whose value is x.
    std::shared_ptr<Conversion> poseAndConversion(double x) {
        coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        coordinate->setXOffset(x);
        setShowCoordinates(show, {coordinate});
        auto c = std::make_shared<Conversion>(false);
        c->setEnabled(true);
        c->setLinear(true);
        c->setInputMaxX(100000);
        c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
        c->setCoordinateIdentifierRunning(1);
        c->setOutputUniverse(7);
        c->setOutputAddress(10);
        show.setConversions({c});
        return c;
    }

    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    UdpHubSocketFactory sockets;
    std::vector<std::string> calls;
    RecordingSteps* steps = nullptr;
    std::shared_ptr<test::FakeConsoleClient::Record> console;
    std::shared_ptr<RecordingReports> reports = std::make_shared<RecordingReports>();
    std::shared_ptr<SACNHub> hub;
    std::shared_ptr<Coordinate> coordinate;
    std::unique_ptr<Network> network;
};

TEST_F(NetworkTest, StartRunsItsStepsInOrderAndLeavesARunningLinkAlone) {
    network->startNetworking();
    EXPECT_EQ(calls, (std::vector<std::string>{"configure backup link", "start backup link"}));
    EXPECT_TRUE(network->networkStarted());
    EXPECT_NE(network->inputCaches(), nullptr);
    EXPECT_NE(network->coordinateCache(), nullptr);
    EXPECT_FALSE(network->converting());

    network->stopHeartbeats();
    runFor(1s);
    calls.clear();
    steps->linkRunning = true;
    network->startNetworking();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "configure backup link"), 0);
}

// The start that leaves the main queue free keeps the steps and their order: the link in a
// main-queue task of its own, then `up`, then the loops' first passes, then `started`. A stop
// on the way ends it where it is.
TEST_F(NetworkTest, AStartThatLeavesTheMainQueueFreeKeepsItsOrderAndAStopEndsIt) {
    poseAndConversion(100);
    Network::LoopPasses atStarted;
    network->startNetworkingThen([this] { calls.push_back("up"); },
                                 [this, &atStarted] {
                                     calls.push_back("started");
                                     atStarted = network->loopPasses();
                                 });
    EXPECT_TRUE(network->networkStarted());
    EXPECT_TRUE(network->networkStarting());
    EXPECT_NE(network->coordinateCache(), nullptr);
    EXPECT_TRUE(calls.empty());
    drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"configure backup link", "start backup link", "up", "started"}));
    EXPECT_GE(atStarted.input, 1u);
    EXPECT_GE(atStarted.output, 1u);
    EXPECT_FALSE(network->networkStarting());

    struct Case {
        std::string_view stop;
        std::size_t mainTurns;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"before the link", 0, {}},
        {"before the first passes", 1, {"configure backup link", "start backup link", "up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        network->stopHeartbeats();
        runFor(1s);
        calls.clear();
        network->startNetworkingThen([this] { calls.push_back("up"); }, [this] { calls.push_back("started"); });
        for (std::size_t turn = 0; turn < c.mainTurns; ++turn) main.runPending();
        network->stopHeartbeats();
        EXPECT_FALSE(network->networkStarting());
        runFor(1s);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(NetworkTest, APoseBecomesRoundedLevelsInOneOutputPass) {
    struct Case {
        double x;
        bool bit16;
        int coarse;
        int fine;
    };
    const Case cases[] = {{4660.4, true, 18, 52}, {70000, true, 255, 255}, {200, true, 0, 200},
                          {255.5, false, 255, 0}, {127.5, false, 128, 0}};
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        auto conversion = poseAndConversion(k.x);
        conversion->setBit16(k.bit16);
        network->startNetworking();  // its first output pass has run when it returns
        drain();
        EXPECT_EQ(hub->outputLevel(universe, 10, false), k.coarse);
        EXPECT_EQ(hub->outputLevel(universe, 11, false), k.fine);
        network->stopHeartbeats();
        runFor(1s);
        hub->writeOutputValue(universe, 10, 0, true);
    }
}

TEST_F(NetworkTest, PassesAfterIdleOnesFollowAPoseThatMoves) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    auto conversion = poseAndConversion(100);
    network->startNetworking();
    runFor(50ms);  // passes that find the cache unchanged
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 100);
    coordinate->setXOffset(150);
    network->coordinateCache()->xOffsetChanged(coordinate);
    runFor(10ms);
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 150);
    // A new cache at the next start is read afresh, whatever its generation.
    network->stopHeartbeats();
    runFor(1s);
    coordinate->setXOffset(30);
    network->startNetworking();
    drain();
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 30);
}

// The input and output loops sleep while nothing has news for them: no pass at all in
// a second without input, and a write or a pose change runs its pass at once, before any
// time has passed.
TEST_F(NetworkTest, TheLoopsSleepWithoutNewsAndAnInputWriteRunsThemAtOnce) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    poseAndConversion(0);
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    setShowInputSystems(show, {psn});
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    coordinate->setXIdentifier("7");
    coordinate->setXVariableIdentifier("X");
    coordinate->setXMultiplier(1000);
    network->startNetworking();
    runFor(1s);
    const Network::LoopPasses idle = network->loopPasses();
    runFor(1s);
    EXPECT_EQ(network->loopPasses().input, idle.input);
    EXPECT_EQ(network->loopPasses().output, idle.output);

    InputCache& cache = *network->inputCaches()->cache(InputSystemType::psn2);
    network->inputCaches()->update(std::vector<InputSystemInput>{{std::nullopt, "7", {2.5, 0, 0, 0, 0, 0}}},
                                   InputSystemType::psn2);
    (void)cache.inputs();  // the write has run on the cache's own thread
    drain();
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 2500);
    EXPECT_GT(network->loopPasses().input, idle.input);
    EXPECT_GT(network->loopPasses().evaluations, idle.evaluations);

    // One pose change, one pass of the output loop, then sleep again.
    runFor(1s);
    const Network::LoopPasses before = network->loopPasses();
    coordinate->setXOffset(40);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::none));
    network->coordinateCache()->xOffsetChanged(coordinate);
    drain();
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 40);
    runFor(1s);
    const Network::LoopPasses after = network->loopPasses();
    EXPECT_EQ(after.output, before.output + 1);
    EXPECT_EQ(after.evaluations, before.evaluations + 1);
    EXPECT_EQ(after.input, before.input);
}

// Woken with nothing new (here: a level overwritten behind its back), the output pass does
// not evaluate but still hands the last levels on.
TEST_F(NetworkTest, APassWithNothingNewHandsTheLastLevelsOnWithoutEvaluating) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    poseAndConversion(100);
    network->startNetworking();
    runFor(1s);
    const Network::LoopPasses before = network->loopPasses();
    hub->writeOutputValue(universe, 10, 0, true);
    drain();
    ASSERT_EQ(hub->outputLevel(universe, 10, true), 0);
    network->outputNews();
    drain();
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 100);
    EXPECT_EQ(network->loopPasses().output, before.output + 1);
    EXPECT_EQ(network->loopPasses().evaluations, before.evaluations);
}

// A smoothed value goes on moving after its input has stopped: the loop stays awake until it
// has arrived, then sleeps.
TEST_F(NetworkTest, SmoothingKeepsTheOutputLoopAwakeUntilTheValueHasArrived) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    auto conversion = poseAndConversion(1000);
    conversion->setLowPassFilter({1000, 0.5});
    network->startNetworking();
    runFor(1s);
    coordinate->setXOffset(3000);
    network->coordinateCache()->xOffsetChanged(coordinate);
    runFor(10ms);
    const int halfway = hub->outputLevel(universe, 10, true);
    EXPECT_GT(halfway, 1000);
    EXPECT_LT(halfway, 3000);
    runFor(2s);
    EXPECT_EQ(hub->outputLevel(universe, 10, true), 3000);
    const Network::LoopPasses settled = network->loopPasses();
    runFor(1s);
    EXPECT_EQ(network->loopPasses().output, settled.output);
}

// Stopped and started again between two passes, each loop runs one chain, whether it was
// asleep (one pass per ring) or awake (an open monitor keeps the output loop at 5 ms).
TEST_F(NetworkTest, AStopAndAStartLeaveOneChainPerLoopAsleepOrAwake) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    auto conversion = poseAndConversion(100);
    network->startNetworking();
    runFor(1s);
    network->stopHeartbeats();
    network->startNetworking();
    runFor(1s);
    Network::LoopPasses before = network->loopPasses();
    network->outputNews();
    drain();
    EXPECT_EQ(network->loopPasses().output, before.output + 1);
    runFor(1s);

    const auto token = conversion->monitor().addObserver([] {});
    runFor(5ms);
    before = network->loopPasses();
    runFor(100ms);
    EXPECT_EQ(network->loopPasses().output, before.output + 20);
    network->stopHeartbeats();
    network->startNetworking();
    drain();
    before = network->loopPasses();
    runFor(100ms);
    EXPECT_EQ(network->loopPasses().output, before.output + 20);
    conversion->monitor().removeObserver(token);
    runFor(10ms);
    before = network->loopPasses();
    runFor(1s);
    EXPECT_EQ(network->loopPasses().output, before.output);
}

TEST_F(NetworkTest, AnOutputRateOutsideTheWindowIsKeptWithinIt) {
    struct Case {
        std::int64_t stored;
        dispatch::Duration used;
    };
    const Case cases[] = {{0, 50ms}, {-5, 50ms}, {1, 1ms}, {25, 25ms}, {20000, 10000ms}};
    auto system = show.outputSystems().at(0);
    ASSERT_EQ(system->type(), OutputSystemType::osc);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        system->setRate(k.stored);
        EXPECT_EQ(Network::outputRate(show, OutputSystemType::osc), k.used);
    }
    show.setOutputSystems({});
    EXPECT_EQ(Network::outputRate(show, OutputSystemType::osc), std::nullopt);
}

TEST_F(NetworkTest, ANewShowTearsDownThenResetsTheShowOneSecondLater) {
    poseAndConversion(10);
    auto inputs = showInputSystems(show);
    inputs.push_back(std::make_shared<InputSystem_SACN>());  // universes are registered only with one
    setShowInputSystems(show, inputs);
    network->startNetworking();
    drain();
    // The show's universes are registered while networking runs, and all handed back after.
    EXPECT_EQ(hub->outputUniverseNumbers(), (std::vector<std::uint16_t>{7}));
    calls.clear();
    network->stopNetworking(CompletionAction::newShow, true);
    drain();
    EXPECT_FALSE(network->networkStarted());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(console->disconnects, 1);
    EXPECT_NE(network->coordinateCache(), nullptr);  // the loops may still finish a pass
    EXPECT_EQ(show.conversions().size(), 1u);
    runFor(999ms);
    EXPECT_EQ(reports->reloads, 0);
    runFor(1ms);
    EXPECT_EQ(reports->reloads, 1);
    EXPECT_EQ(network->coordinateCache(), nullptr);
    EXPECT_TRUE(show.conversions().empty());
    EXPECT_TRUE(hub->outputUniverseNumbers().empty());
}

TEST_F(NetworkTest, AShutdownEndsTheRunningLoopsForGood) {
    const std::uint16_t universe = 7;
    hub->addSourceUniverses(std::span(&universe, 1));
    poseAndConversion(100);
    network->startNetworking();
    runFor(1s);
    network->shutdown();
    EXPECT_FALSE(network->networkStarted());
    EXPECT_EQ(network->coordinateCache(), nullptr);
    const Network::LoopPasses before = network->loopPasses();
    network->outputNews();
    runFor(10s);
    EXPECT_EQ(network->loopPasses().output, before.output);
    EXPECT_EQ(network->loopPasses().input, before.input);
    network->shutdown();  // a second one has nothing left to do
}

// A show's reset waits a second on the main queue after the teardown; shut down meanwhile,
// the engine leaves the show and the window alone.
TEST_F(NetworkTest, WhatAShutDownNetworkLeftOnTheMainQueueDoesNothing) {
    poseAndConversion(10);
    network->startNetworking();
    network->stopNetworking(CompletionAction::newShow, true);
    drain();
    ASSERT_NE(network->coordinateCache(), nullptr) << "the reset should still wait";
    network->shutdown();
    runFor(2s);
    EXPECT_EQ(reports->reloads, 0);
    EXPECT_EQ(show.conversions().size(), 1u);
}

TEST_F(NetworkTest, OutputStopForTheIndicatorKeepsNetworkingRunning) {
    network->startNetworking();
    network->startOutput();
    EXPECT_TRUE(network->converting());
    network->stopNetworking(CompletionAction::indicator, false);
    runFor(1s);
    EXPECT_FALSE(network->converting());
    EXPECT_TRUE(network->networkStarted());
    EXPECT_EQ(reports->reloads, 0);
}

TEST_F(NetworkTest, AnInitialConsoleSyncReadsTheShowsChannels) {
    auto channel = std::make_shared<Channel>();
    channel->setNumber(31);
    show.console()->setChannels({channel});
    network->syncConsole(ConnectOnDemand::initialSync);
    drain();
    EXPECT_EQ(console->connects, std::vector<std::string>{"10.101.0.1:3032 SLIP"});
    console->events.lock()->handleConnected();
    drain();
    EXPECT_EQ(network->consoleConnectionModel().connectionStatus(), ConsoleConnectionStatus::connected);
    ASSERT_EQ(console->sent.size(), 1u);  // not subscribing: the subscription only
    show.console()->setSubscribeForChanges(true);
    console->sent.clear();
    network->syncConsole(ConnectOnDemand::initialSync);
    drain();
    ASSERT_EQ(console->sent.size(), 2u);
    EXPECT_EQ(console->sent[0].address, "/eos/get/patch/31/1");
}

}  // namespace
}  // namespace pelomar
