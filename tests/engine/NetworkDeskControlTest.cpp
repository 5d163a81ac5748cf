/*
 * Checks how levels received on a control universe switch conversions and zone actions, and what
 * follows: slot activations, fades, OSC sneak commands, the running coordinate and debug lines. A
 * typical test builds conversions with controlled(), puts them in the show, enables an output
 * system, starts networking and then feeds levels through the fake engine, which passes them to
 * its delegate. Nothing further happens until the queues are drained, and fades advance only when
 * virtual time does. Results are read from the conversions, the fade engine and the maps of the
 * fake engine. OSC datagrams are the exception: they cross a real loopback socket in real time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "LoopbackReceiver.h"
#include "ManualQueues.h"
#include "app/Display.h"
#include "app/General/Log.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "protocols/osc/OSCMessage.h"
#include "spatial/Coordinate.h"
#include "spatial/FadeEngine.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// An sACN engine whose received levels the test sets and whose output levels are what the
// network wrote; slot activations are written down in order. Asked anything while it
// reports levels, it fails the test: a real engine reports from its receiving thread with
// its queues waiting, where such a call would never return.
class FakeEngine final : public SACNEngine {
public:
    using Slot = std::pair<std::int64_t, std::int64_t>;  // universe, address
    // What others, such as the desk, are said to send on a slot. A slot the test never set reads
    // as 0, because the lookup creates it with that value.
    std::map<Slot, int> received;
    // The last value written for each slot, under its universe and one-based address. Tests may
    // also overwrite an entry to pretend that the slot sends something else.
    std::map<Slot, int> sent;
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> activations;
    std::weak_ptr<SACNEngineDelegate> delegate;
    // True only during the delegate call in deliver(). Work the delegate puts on a queue runs at a
    // later drain, when calling the engine is allowed again.
    bool reporting = false;

    // Hands the levels over synchronously and does nothing when the delegate is unset or gone. The
    // caller has to drain the queues afterwards to see the reaction.
    void deliver(std::uint16_t universe, const SACNLevels& levels) {
        reporting = true;
        if (auto d = delegate.lock()) d->receivedLevels(universe, levels);
        reporting = false;
    }
    void expectNotReporting() const { EXPECT_FALSE(reporting) << "the engine was called from its own report"; }

    void setDelegate(std::weak_ptr<SACNEngineDelegate> d) override { delegate = std::move(d); }
    void addReceiveUniverses(std::span<const std::uint16_t>) override {}
    void removeReceiveUniverses(std::span<const std::uint16_t>) override {}
    void addSourceUniverses(std::span<const std::uint16_t>) override {}
    void removeSourceUniverses(std::span<const std::uint16_t>) override {}
    void requestAllLevels(std::span<const std::uint16_t>) override {}
    bool startReceiving(const SACNInterfaces&) override { return true; }
    void stopReceiving() override {}
    bool isReceiving() override { return false; }
    bool startOutput(const SACNOutputSettings&) override { return true; }
    void stopOutput() override {}
    void endOutput(CompletionAction, bool) override {}
    void setActiveOutput(bool) override {}
    bool activeOutput() override { return true; }
    void writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) override {
        expectNotReporting();
        const SACNOutputBytes bytes = outputBytes(value, bit16);
        // A 16-bit value is stored as one number: coarse 1 and fine 2 give 1 * 256 + 2 = 258. The
        // fine byte is optional and is read only for a 16-bit write.
        sent[{universe, address}] = bit16 ? bytes.coarse * 256 + *bytes.fine : bytes.coarse;
    }
    // A pass's slots; a written pair reads as one 16-bit value, as this file's conversions are.
    void writeOutputFrame(const SACNOutputFrame& frame) override {
        expectNotReporting();
        for (const SACNOutputFrame::Universe& u : frame.universes()) {
            // Slots count from 0 here and addresses from 1, hence the + 1 in the key.
            for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot) {
                if (!u.wrote(slot)) continue;
                // The bound comes first so that the last slot never looks past the end of the
                // frame. The second slot of a pair is visited too and stored alone: levels 1 and 2
                // in slots 9 and 10 leave 258 at address 10 and 2 at address 11. Separate outputs
                // on neighbouring addresses would be merged the same way, so keep them apart, as
                // 10 and 20 are below.
                const bool pair = slot + 1 < kSACNSlotCount && u.wrote(slot + 1);
                sent[{u.universe, static_cast<std::int64_t>(slot) + 1}] =
                    pair ? u.levels[slot] * 256 + u.levels[slot + 1] : u.levels[slot];
            }
        }
    }
    void setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool, bool active) override {
        expectNotReporting();
        activations.emplace_back(universe, address, active);
    }
    void releaseOutputAddress(std::int64_t, std::int64_t, bool) override {}
    int receivedLevel(std::int64_t universe, std::int64_t address, bool) override {
        expectNotReporting();
        return received[{universe, address}];
    }
    int outputLevel(std::int64_t universe, std::int64_t address, bool) override { return sent[{universe, address}]; }
    std::vector<std::uint16_t> outputUniverseNumbers() override { return {}; }
    std::optional<SACNSlots> outputSlots(std::uint16_t) override { return std::nullopt; }
    std::int64_t lastSlotUniverse() const override { return 63999; }
};

// Counts instead of recording, since the tests ask only how often a change was told, not which
// object it concerned.
struct DeskStateReports final : NetworkReports {
    int conversionStates = 0;
    int runningCoordinates = 0;
    void networkStatusChanged(RunningMode, BackupState) override {}
    void outputSystemStateChanged(OutputSystemType, bool) override {}
    void settingsReloaded() override {}
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
    void conversionStateChanged(std::shared_ptr<Conversion>) override { ++conversionStates; }
    void runningCoordinatesChanged() override { ++runningCoordinates; }
};

// Different from the output universe, so a control level can never be taken for the level of an
// output slot.
constexpr std::uint16_t kControlUniverse = 3;
constexpr std::uint16_t kOutputUniverse = 7;

// A network on hand-drained queues and virtual time over a fake engine; one coordinate at
// x = 100 whose conversions output x.
class DeskControlTest : public ::testing::Test, protected test::ManualQueues {
protected:
    DeskControlTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        // Code that posts to the global main queue now reaches the hand-drained one. The
        // destructor has to undo this, because the queue dies with the fixture.
        dispatch::setMainQueue(&main);
        coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        // With the mapping that controlled() sets up, this x comes out as an output of 100, the
        // number the tests expect once a fade is over.
        coordinate->setXOffset(100);
        setShowCoordinates(show, {coordinate});
        auto services = test::engineServices(show, device, display, main, clock, engine,
                                             [this](const std::string& label) { return queue(label); });
        services.steps = std::make_unique<NetworkSteps>();
        network = std::make_unique<Network>(std::move(services));
        network->setDelegate(reports);
    }
    ~DeskControlTest() override {
        // The order matters from here on: heartbeats stop, pending work runs out, the network
        // goes, and only then are the log lines collected and the main queue taken away.
        network->stopHeartbeats();
        runFor(1s);
        network.reset();
        // Status lines hand themselves to this main queue: it must outlive them.
        Log::shared().waitForAddedLines();
        main.drain();
        // Comes after the last drain. Left in place, the global pointer would outlive the queue it
        // points to.
        dispatch::setMainQueue(nullptr);
    }

    // A conversion on coordinate 1 that listens to slot 1 of the control universe. The range names
    // a band of ten levels: 3 covers 30 to 39. Band 24 is the exception and runs from 240 up to
    // 255.
    std::shared_ptr<Conversion> controlled(OutputSystemType type, std::int64_t range, std::int64_t address = 10) {
        auto c = std::make_shared<Conversion>(false);
        c->setEnabled(true);
        c->setLinear(true);
        c->setInputMaxX(255);
        c->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 255);
        c->setCoordinateIdentifier(1);
        c->setCoordinateIdentifierRunning(1);
        // Keeps the coordinate override out of play: control levels arrive on another universe, so
        // the running identifier stays 1.
        c->setCoordinateIdentifierUniverse(0);
        c->setOutputSystemType(type);
        c->setOutputUniverse(kOutputUniverse);
        c->setOutputAddress(address);
        c->setDeskControl(true);
        c->setControlUniverse(kControlUniverse);
        c->setControlAddress(1);
        c->setControlRange(range);
        // In seconds. It shows up again as the 2.0 in the OSC sneak command and as the time a
        // conversion stays in change after it.
        c->setExitTime(2.0);
        return c;
    }
    // A show has one output system of each type.
    void enableOutputSystem(OutputSystemType type) {
        for (const auto& system : show.outputSystems())
            if (system->type() == type) {
                system->setEnabled(true);
                if (type == OutputSystemType::osc) {
                    // The receiver binds to port 0, which lets the system choose a free port, so
                    // the destination can only be written once the receiver exists.
                    EXPECT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(oscReceiver.port())));
                }
            }
    }
    // The sneak commands the OSC output sent so far ("with argument" marks one that carries
    // any: a sneak carries none); the loop's ordinary sends are left out.
    const std::vector<std::string>& oscSneaks() {
        // Each call empties the receiver, so the commands are gathered in a member and the
        // returned list covers the whole test so far. Calling this twice in a row is therefore
        // harmless to the counts.
        for (const auto& datagram : oscReceiver.settled(marker)) {
            auto decoded = osc::decodeOSCPacket(datagram);
            if (!decoded.ok()) continue;
            for (const auto& message : decoded.value())
                if (message.address.find("/newcmd/") != std::string::npos)
                    sneaks.push_back(message.address + (message.arguments.empty() ? "" : " with argument"));
        }
        return sneaks;
    }

    // The control slot at `level`, delivered as the engine does.
    void control(int level, std::int64_t address = 1) {
        // Starts from all zeros, so each call also sets the other 511 slots of the universe to 0.
        // A test that needs two control slots held at once must deliver its own levels.
        SACNLevels levels{};
        levels[static_cast<std::size_t>(address - 1)] = static_cast<std::uint8_t>(level);
        // The drain that follows runs the reaction but moves no time: a fade started by this level
        // is still at its beginning when control() returns.
        engine->deliver(kControlUniverse, levels);
        drain();
    }
    // Empty when no fade runs for the conversion; otherwise it tells what the running fade will do
    // at its end.
    std::optional<Fade::Completion> fade(const Conversion& c) { return network->fadeEngine().completion(c); }

    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<DeskStateReports> reports = std::make_shared<DeskStateReports>();
    std::shared_ptr<Coordinate> coordinate;
    test::LoopbackReceiver oscReceiver;
    // Sends the closing datagram by which the receiver knows that everything sent earlier has
    // arrived.
    net::UdpSocket marker;
    std::vector<std::string> sneaks;
    // Last among the members, though the destructor resets it earlier by hand so that the main
    // queue can still be drained after it.
    std::unique_ptr<Network> network;
};

using Activation = std::tuple<std::int64_t, std::int64_t, bool>;

TEST_F(DeskControlTest, BandsSwitchAnSACNConversionWithoutSneak) {
    auto c = controlled(OutputSystemType::sAcn, 3);  // 30 ..< 40
    show.setConversions({c});
    enableOutputSystem(OutputSystemType::sAcn);
    network->startNetworking();
    // Forgets what starting may have activated, so the list checked at the end holds only the
    // switches made by the control levels.
    engine->activations.clear();

    control(35);
    EXPECT_TRUE(c->deskEnabled());
    EXPECT_EQ((engine->sent[{kOutputUniverse, 10}]), 100);  // evaluated and written at once
    control(39);  // still in band: nothing new
    control(40);  // another band: off, slots released without a sneak
    EXPECT_FALSE(c->deskEnabled());
    // The lower edge belongs to the band, just as 40 above did not.
    control(30);
    control(0);
    EXPECT_FALSE(c->deskEnabled());
    // Four entries for five levels: 35 on, 40 off, 30 on, 0 off. The 39 in between changed nothing
    // and so left no entry.
    EXPECT_EQ(engine->activations, (std::vector<Activation>{{kOutputUniverse, 10, true},
                                                            {kOutputUniverse, 10, false},
                                                            {kOutputUniverse, 10, true},
                                                            {kOutputUniverse, 10, false}}));
    EXPECT_EQ(c->previousControlLevel(), 0);
    // Neither sneak flag is set, so no switch here starts a fade.
    EXPECT_FALSE(fade(*c));
}

TEST_F(DeskControlTest, SneaksFadeBetweenTheDesksLevelAndOurs) {
    auto c = controlled(OutputSystemType::sAcn, 24);
    // Both flags are needed below: one for the fade in from level 0, the other for the fade out
    // when the level returns to 0.
    c->setSneakOnEnable(true);
    c->setSneakOnDisable(true);
    show.setConversions({c});
    enableOutputSystem(OutputSystemType::sAcn);
    network->startNetworking();
    // The fade in has to start from this received level, not from 0; the check for more than 20
    // below depends on it.
    engine->received[{kOutputUniverse, 10}] = 20;  // the desk holds the fixture at 20
    engine->activations.clear();

    control(250);
    EXPECT_TRUE(c->deskEnabled());
    EXPECT_TRUE(c->changesInProgress());
    EXPECT_EQ(fade(*c), Fade::Completion::activated);
    runFor(500ms);
    // Taken 0.5 s into the fade. The bounds only say that the value has left 20 and not yet
    // reached 100, so they hold whatever the exact steps are.
    const int halfway = engine->sent[{kOutputUniverse, 10}];
    EXPECT_GT(halfway, 20);
    EXPECT_LT(halfway, 100);
    runFor(2s);
    EXPECT_FALSE(fade(*c));
    EXPECT_FALSE(c->changesInProgress());  // the end of the fade ended the change
    EXPECT_TRUE(c->deskEnabled());
    EXPECT_EQ((engine->sent[{kOutputUniverse, 10}]), 100);

    // Off from another band keeps the output where it is: no sneak back.
    control(100);
    // Going from 250 to 100 leaves the band without passing 0. Only a change from or to level 0
    // sneaks.
    EXPECT_FALSE(c->deskEnabled());
    EXPECT_FALSE(fade(*c));
    control(250);  // straight from another band: no sneak in either
    EXPECT_TRUE(c->deskEnabled());
    EXPECT_FALSE(fade(*c));

    // Level 0 is what triggers the sneak out. The conversion counts as off at once, although its
    // fade still runs.
    control(0);
    EXPECT_FALSE(c->deskEnabled());
    EXPECT_EQ(fade(*c), Fade::Completion::delayedDeactivate);
    control(250);  // while the fade runs the desk cannot switch it
    EXPECT_FALSE(c->deskEnabled());
    // Long enough for the fade out and for everything the level applied after it sets going, so no
    // change is open at the check below.
    runFor(4s);
    EXPECT_FALSE(c->changesInProgress());
    // The end of the change applied the last level, 250: on again.
    EXPECT_TRUE(c->deskEnabled());
    // Asserted, not just expected: front() on an empty vector is undefined.
    ASSERT_FALSE(engine->activations.empty());
    EXPECT_EQ(engine->activations.front(), (Activation{kOutputUniverse, 10, true}));
    // Only asks that the slot was released at some point. Where the release falls among the later
    // activations is left open.
    EXPECT_NE(std::find(engine->activations.begin(), engine->activations.end(), Activation{kOutputUniverse, 10, false}),
              engine->activations.end());
}

TEST_F(DeskControlTest, SecondConversionOnAnActiveAddressHoldsTheSlotWithoutAFade) {
    auto first = controlled(OutputSystemType::sAcn, 1);
    auto second = controlled(OutputSystemType::sAcn, 1);
    // Its own control slot lets the test switch it apart from the first, while both write to
    // address 10 of the same universe.
    second->setControlAddress(2);
    second->setSneakOnEnable(true);
    second->setSneakOnDisable(true);
    show.setConversions({first, second});
    enableOutputSystem(OutputSystemType::sAcn);
    network->startNetworking();
    engine->activations.clear();

    // Kept through the whole test, so each delivery changes a single slot and holds the other. The
    // control() helper would set the other one to 0.
    SACNLevels levels{};
    // Level 15 lies in band 1, which covers 10 to 19.
    levels[0] = 15;
    levels[1] = 15;
    engine->deliver(kControlUniverse, levels);
    drain();
    EXPECT_TRUE(first->deskEnabled());
    EXPECT_TRUE(second->deskEnabled());
    EXPECT_FALSE(fade(*second));  // the slot is ours already
    levels[1] = 0;
    engine->deliver(kControlUniverse, levels);
    drain();
    EXPECT_FALSE(second->deskEnabled());
    EXPECT_FALSE(fade(*second));  // the first still drives the address
    // Two activations and no release: when the second lets go at level 0, the address still has a
    // user.
    EXPECT_EQ(engine->activations, (std::vector<Activation>{{kOutputUniverse, 10, true}, {kOutputUniverse, 10, true}}))
        << "the second holds the slot as well, and letting go leaves it to the first";

    // Back on, then the first goes: the slot stays the second's.
    levels[1] = 15;
    engine->deliver(kControlUniverse, levels);
    drain();
    levels[0] = 0;
    engine->deliver(kControlUniverse, levels);
    drain();
    EXPECT_FALSE(first->deskEnabled());
    EXPECT_TRUE(second->deskEnabled());
    // The third entry is the second conversion taking the slot again. The first leaving adds none.
    EXPECT_EQ(engine->activations.size(), 3u);
    EXPECT_EQ(std::count(engine->activations.begin(), engine->activations.end(), Activation{kOutputUniverse, 10, false}), 0);
}

TEST_F(DeskControlTest, NativeFadeGroupCrossFadesToTheMemberInBand) {
    // Two groups on addresses 10 and 20, members interleaved in the show's list; each
    // group follows its first member's control slot.
    std::vector<std::shared_ptr<Conversion>> a, b;
    // Holds the members in the order a0, b0, a1, b1, a2, b2, so a group cannot be found by taking
    // neighbours from the list.
    std::vector<std::shared_ptr<Conversion>> all;
    // Bands 0, 1 and 2 in each group cover the levels 0 to 9, 10 to 19 and 20 to 29.
    for (int band = 0; band < 3; ++band) {
        for (auto* group : {&a, &b}) {
            auto c = controlled(OutputSystemType::sAcn, band, group == &a ? 10 : 20);
            // Marks the members as able to cross-fade among themselves. The sneak flags stay
            // unset, so a fade seen below can only come from this.
            c->setNativeFadeEligible(true);
            c->setControlAddress(group == &a ? 1 : 2);
            group->push_back(c);
            all.push_back(c);
        }
    }
    show.setConversions(all);
    enableOutputSystem(OutputSystemType::sAcn);
    network->startNetworking();

    SACNLevels levels{};
    // Level 5 picks band 0 in the first group, and 25 on the next slot picks band 2 in the second.
    levels[0] = 5;
    levels[1] = 25;
    engine->deliver(kControlUniverse, levels);
    drain();
    EXPECT_TRUE(a[0]->deskEnabled());
    EXPECT_TRUE(b[2]->deskEnabled());
    runFor(100ms);
    // Differs from both 0 and the final 100, so the check further down can tell that the
    // cross-fade began at the level being sent.
    engine->sent[{kOutputUniverse, 10}] = 40;  // what the slot sends now

    // From 5 to 15 the first group moves from band 0 to band 1. The second slot is delivered again
    // with its old 25 and must cause nothing.
    levels[0] = 15;
    engine->deliver(kControlUniverse, levels);
    drain();
    EXPECT_FALSE(a[0]->deskEnabled());  // a plain switch-off, no sneak
    EXPECT_FALSE(fade(*a[0]));
    EXPECT_TRUE(a[1]->deskEnabled());
    // The incoming member carries the fade for the whole address; the outgoing one is simply off.
    EXPECT_EQ(fade(*a[1]), Fade::Completion::nativeActivated);
    EXPECT_TRUE(b[2]->deskEnabled());  // its level stayed: nothing
    EXPECT_FALSE(fade(*b[2]));
    runFor(500ms);
    // Half a second in, the value must lie strictly between the 40 it started from and the 100 it
    // goes to.
    const int halfway = engine->sent[{kOutputUniverse, 10}];
    EXPECT_GT(halfway, 40);
    EXPECT_LT(halfway, 100);
    runFor(1s);
    EXPECT_EQ((engine->sent[{kOutputUniverse, 10}]), 100);
    EXPECT_FALSE(a[1]->changesInProgress());
    EXPECT_TRUE(a[1]->deskEnabled());

    // By its number 0 would fall into band 0, yet no member comes on: level 0 switches the whole
    // group off.
    levels[0] = 0;
    engine->deliver(kControlUniverse, levels);
    drain();
    for (const auto& c : a) EXPECT_FALSE(c->deskEnabled());
    // Every member notes the level of its group's control slot, not only the one that is on: 0 on
    // address 10 and 25 on address 20.
    for (const auto& c : all) EXPECT_EQ(c->previousControlLevel(), c->outputAddress() == 10 ? 0 : 25);
}

TEST_F(DeskControlTest, SwitchOverWithoutACoordinateLeavesNoChangeOpen) {
    auto first = controlled(OutputSystemType::sAcn, 0);
    auto second = controlled(OutputSystemType::sAcn, 1);
    for (const auto& c : {first, second}) {
        // Needed to reach the cross-fade path: it is taken when one eligible member hands over to
        // another on the same address.
        c->setNativeFadeEligible(true);
        c->setCoordinateIdentifierRunning(99);  // no such coordinate
    }
    show.setConversions({first, second});
    enableOutputSystem(OutputSystemType::sAcn);
    network->startNetworking();

    // Level 5 turns the first on; 15 then hands over to the second.
    control(5);
    control(15);
    // The switch itself still goes through. Only the fade is left out, since without a coordinate
    // there is no value to fade to.
    EXPECT_TRUE(second->deskEnabled());
    EXPECT_FALSE(first->deskEnabled());
    EXPECT_FALSE(fade(*second));
    // Nothing else would ever clear it, and the output loop skips a conversion in change.
    EXPECT_FALSE(second->changesInProgress());
}

TEST_F(DeskControlTest, OSCSneakOnEnableSendsTheSneakCommand) {
    auto c = controlled(OutputSystemType::osc, 24);
    // The sneak command is derived from this text. The parameter after "param/" and the
    // placeholder become pan/100, with the 100 coming from the coordinate's x, and the exit time
    // follows after "sneak".
    c->setOutput("/eos/chan/1/param/pan=%@");
    c->setSneakOnEnable(true);
    show.setConversions({c});
    enableOutputSystem(OutputSystemType::osc);
    network->startNetworking();
    // The OSC output has to be running as well as networking, or there would be nothing to send
    // the command through.
    network->startOutput();

    control(250);
    EXPECT_TRUE(c->deskEnabled());
    EXPECT_TRUE(c->changesInProgress());
    // Asserted so that the element read next is sure to exist.
    ASSERT_EQ(oscSneaks().size(), 1u);
    EXPECT_EQ(oscSneaks()[0], "/eos/newcmd/chan/1/pan/100/sneak/2.0/#");
    // This step and the next bracket the exit time: at 1.9 s the change is still open, at 2.1 s it
    // has ended.
    runFor(1900ms);
    EXPECT_TRUE(c->changesInProgress());
    runFor(200ms);
    EXPECT_FALSE(c->changesInProgress());

    // From another band: no sneak.
    control(100);
    control(250);
    // The list keeps growing over the test, so a count that is still 1 means that the second
    // switch-on sent no command.
    EXPECT_EQ(oscSneaks().size(), 1u);
    EXPECT_TRUE(c->deskEnabled());
}

TEST_F(DeskControlTest, OSCSneakNeedsAnOSCOutputSystemAndItsCache) {
    auto c = controlled(OutputSystemType::osc, 24);
    c->setSneakOnEnable(true);
    show.setConversions({c});
    // Takes away every output system, so the search for an OSC one finds nothing.
    show.setOutputSystems({});

    // No OSC output system: a sneak-allowing enable never switches it on.
    network->startNetworking();
    network->startOutput();
    // Rises from 0 into the band with the sneak flag set, so this enable asks for a sneak, and the
    // conversion stays off without one.
    control(250);
    EXPECT_FALSE(c->deskEnabled());
    EXPECT_FALSE(c->changesInProgress());
    // The same enable with the sneak not allowed needs no output system and succeeds.
    network->enableDeskControl(c, true, false);
    EXPECT_TRUE(c->deskEnabled());
}

TEST_F(DeskControlTest, OSCSneakWithoutOutputCachesLeavesNoChangeOpen) {
    auto c = controlled(OutputSystemType::osc, 24);
    c->setSneakOnEnable(true);
    show.setConversions({c});
    enableOutputSystem(OutputSystemType::osc);
    network->startOutput();  // output on, networking (and its caches) not started

    network->enableDeskControl(c, false, true);
    EXPECT_FALSE(c->deskEnabled());
    EXPECT_FALSE(c->changesInProgress());
    // The receiver first waits for its marker datagram, so an empty list means that nothing was
    // sent, not that it has yet to arrive.
    EXPECT_TRUE(oscSneaks().empty());
}

TEST_F(DeskControlTest, CoordinateOverrideFollowsTheTwoSlots) {
    auto c = controlled(OutputSystemType::sAcn, 24);
    // Leaves the coordinate override as the only thing the delivered levels can change.
    c->setDeskControl(false);
    c->setCoordinateIdentifier(5);
    c->setCoordinateIdentifierRunning(5);
    c->setCoordinateIdentifierUniverse(kControlUniverse);
    // Networking is not started in this test: the level reports reach the network through the
    // engine's delegate without it.
    show.setConversions({c});

    struct Case {
        std::int64_t address;
        std::uint8_t coarse, fine;
        std::int64_t running;
    };
    // Two slots form the number, coarse first: 1 and 2 give 1 * 256 + 2 = 258, while 0 and 0 fall
    // back to the conversion's own 5. Address 511 is the last with a slot after it, so 0 and 7
    // there give 7. Addresses 512 and 0 have no valid pair and fall back to 5; the last case
    // repeats the value before it and so reports no change.
    for (const Case& k : {Case{1, 0x01, 0x02, 258}, Case{1, 0x00, 0x00, 5}, Case{511, 0x00, 0x07, 7},
                          Case{512, 0x01, 0x02, 5}, Case{0, 0x01, 0x02, 5}}) {
        SCOPED_TRACE(k.address);
        c->setCoordinateIdentifierAddress(k.address);
        SACNLevels levels{};
        if (k.address >= 1 && k.address <= 511) {
            levels[static_cast<std::size_t>(k.address - 1)] = k.coarse;
            levels[static_cast<std::size_t>(k.address)] = k.fine;
        } else {
            // For an address without a pair the bytes go to the first two slots. Were such an
            // address wrongly read as 1, the result would be 258 instead of 5.
            levels[0] = k.coarse;
            levels[1] = k.fine;
        }
        engine->deliver(kControlUniverse, levels);
        drain();
        EXPECT_EQ(c->coordinateIdentifierRunning(), k.running);
    }
    // Told only of changes: 258, 5, 7, 5.
    EXPECT_EQ(reports->runningCoordinates, 4);
}

TEST_F(DeskControlTest, ZoneActionsFollowTheirBandAndLogOnChange) {
    test::LogFolderFixture log;
    auto action = std::make_shared<ZoneAction>();
    action->setCommand("Go DSL");
    action->setDeskControl(true);
    action->setControlUniverse(kControlUniverse);
    action->setControlAddress(4);
    action->setControlRange(2);
    auto zone = std::make_shared<Zone>();
    zone->setActions({action});
    // The action is found through the coordinate in the show and its root zone; no conversion
    // takes part in this test.
    coordinate->rootZone()->setZones({zone});
    network->setDebugLogging(true);

    // Reads the log anew on each call and counts only lines that match as a whole, so an extra or
    // differently worded line does not add to it.
    auto count = [&](const std::string& line) {
        const auto messages = log.messages();
        return std::count(messages.begin(), messages.end(), line);
    };
    // All three levels lie in band 2, 20 to 29. Only the first changes the action, hence the
    // single line expected below.
    for (int level : {25, 27, 29}) control(level, 4);
    EXPECT_TRUE(action->deskEnabled());
    EXPECT_EQ(count("[Debug] [Zone Action] Go DSL Enabled"), 1);
    // The first level above the band, so the action goes off and logs once more.
    control(30, 4);
    EXPECT_FALSE(action->deskEnabled());
    EXPECT_EQ(count("[Debug] [Zone Action] Go DSL Disabled"), 1);
}

TEST_F(DeskControlTest, DebugLineNamesTheConversionAndItsBand) {
    test::LogFolderFixture log;
    auto c = controlled(OutputSystemType::udp, 24);
    c->setLabel("Label");
    // The log line shows the control universe and address as "1/1", so this must match the
    // expected text below.
    c->setControlUniverse(1);
    show.setConversions({c});
    network->setDebugLogging(true);

    network->enableDeskControl(c, true, false);
    network->enableDeskControl(c, true, false);  // already on: nothing more
    drain();
    // Band 24 starts at 24 * 10 = 240. Its upper end is 256 and not 250, because the top band
    // takes in the rest of the byte.
    const std::string on = "[Debug] [Conversion] " + c->identifier().toString() + " Label 1/1:240..<256 Enabled";
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), on), 1);
    // One report for two calls: enabling what is already on tells the window nothing.
    EXPECT_EQ(reports->conversionStates, 1);
}

TEST(RoundedOutputValue, RoundsAndLimitsToTheOutputWidth) {
    auto c = std::make_shared<Conversion>(false);
    struct Case {
        double value;
        bool bit16;
        std::int64_t level;
    };
    // Halves round up, so 254.5 gives 255 and 254.4 gives 254. The limit depends on the width: 300
    // is cut to 255 in 8 bits but stays 300 in 16. Values below zero give 0. NaN and infinity give
    // 0 too, so infinity is not treated as a very large number and cut to the maximum.
    for (const Case& k : {Case{254.5, false, 255}, Case{254.4, false, 254}, Case{300, false, 255}, Case{-3, false, 0},
                          Case{70000, true, 65535}, Case{65535.4, true, 65535}, Case{300, true, 300},
                          Case{std::numeric_limits<double>::quiet_NaN(), true, 0}, Case{std::numeric_limits<double>::infinity(), false, 0}}) {
        SCOPED_TRACE(k.value);
        // One conversion serves all cases, so its width has to be set anew before each check.
        c->setBit16(k.bit16);
        EXPECT_EQ(roundedOutputValue(*c, k.value), k.level);
    }
}

}  // namespace
}  // namespace pelomar
