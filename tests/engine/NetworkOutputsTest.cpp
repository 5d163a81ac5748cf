/*
 * Runs a Network on hand-driven queues and a scripted sACN engine, while OSC and UDP leave through
 * real sockets to loopback receivers. A test sets up the show's output systems, makes the senders
 * with start or startNetworking, turns sending on with startOutput, then moves the clock with
 * runFor and reads what arrived. Engine calls, state reports and log lines pile up in the doubles;
 * takeLines empties the log texts as it returns them. The later tests put the engine in its
 * in-place mode, where interface changes and starts are separate calls with scripted answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LoopbackReceiver.h"
#include "ManualQueues.h"
#include "Oscdump.h"
#include "app/Display.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "engine/OutputSenders.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "protocols/osc/OSCMessage.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using test::LoopbackReceiver;

// Takes what output start hands the sACN engine; everything else does nothing.
class StartRecordingEngine final : public SACNEngine {
public:
    // One entry per start of the source, added even when the start is scripted to fail.
    std::vector<SACNOutputSettings> starts;
    // The history of the on and off switches. The last entry is the current state, and an empty
    // list means the engine was never told.
    std::vector<bool> actives;
    int stops = 0;
    // The answer of startOutput alone; in-place starts answer with startResult.
    bool startSucceeds = true;

    void setDelegate(std::weak_ptr<SACNEngineDelegate>) override {}
    void addReceiveUniverses(std::span<const std::uint16_t>) override {}
    void removeReceiveUniverses(std::span<const std::uint16_t>) override {}
    void addSourceUniverses(std::span<const std::uint16_t>) override {}
    void removeSourceUniverses(std::span<const std::uint16_t>) override {}
    void requestAllLevels(std::span<const std::uint16_t>) override {}
    bool startReceiving(const SACNInterfaces&) override { return true; }
    void stopReceiving() override { ++receiveStops; }
    bool isReceiving() override { return false; }
    // Records before answering, so a test can inspect the settings of a failed start too.
    bool startOutput(const SACNOutputSettings& settings) override {
        starts.push_back(settings);
        return startSucceeds;
    }

    // Scripted answers of an engine that changes its interfaces in place.
    bool inPlace = false;
    // One scripted answer serves both the receive and the source side, as startResult does for
    // both starts.
    SACNInterfaceChange change = SACNInterfaceChange::changed;
    SACNStartResult startResult = SACNStartResult::started;
    // Counts stopReceiving apart from the output stops, so a test can tell that receivers were
    // kept while the source was stopped.
    int receiveStops = 0;
    std::vector<SACNInterfaces> receiveChanges, sourceChanges;
    bool changesInterfacesInPlace() const override { return inPlace; }
    SACNInterfaceChange changeReceiveInterfaces(const SACNInterfaces& interfaces) override {
        receiveChanges.push_back(interfaces);
        return change;
    }
    SACNStartResult startReceivers() override { return startResult; }
    SACNInterfaceChange changeSourceInterfaces(const SACNInterfaces& interfaces) override {
        sourceChanges.push_back(interfaces);
        return change;
    }
    SACNStartResult startSource(const SACNOutputSettings& settings) override {
        // Outside in-place mode the base class decides how a source starts, so the tests of the
        // default engine go through its real logic.
        if (!inPlace) return SACNEngine::startSource(settings);
        starts.push_back(settings);
        return startResult;
    }
    void stopOutput() override { ++stops; }
    void endOutput(CompletionAction, bool) override {}
    void setActiveOutput(bool active) override { actives.push_back(active); }
    bool activeOutput() override { return actives.empty() ? false : actives.back(); }
    void writeOutputValue(std::int64_t, std::int64_t, double, bool) override {}
    void setOutputSlotsActive(std::int64_t, std::int64_t, bool, bool) override {}
    void releaseOutputAddress(std::int64_t, std::int64_t, bool) override {}
    int receivedLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    int outputLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    std::vector<std::uint16_t> outputUniverseNumbers() override { return {}; }
    std::optional<SACNSlots> outputSlots(std::uint16_t) override { return std::nullopt; }
    std::int64_t lastSlotUniverse() const override { return 63999; }
};

// Scripts whether this machine may transmit. Output runs with no value or true, and false holds it
// back, as on a backup that is not in failover.
struct ActiveSteps final : NetworkSteps {
    std::optional<bool> active;
    std::optional<bool> isActive() override { return active; }
};

// Keeps the output reports in order and ignores the rest. False is the gold indicator, true the
// green one.
struct OutputStateReports final : NetworkReports {
    std::vector<std::pair<OutputSystemType, bool>> states;
    void networkStatusChanged(RunningMode, BackupState) override {}
    void outputSystemStateChanged(OutputSystemType type, bool started) override { states.emplace_back(type, started); }
    void settingsReloaded() override {}
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
};

struct LogTextCatcher final : LogDelegate {
    std::vector<std::string> texts;
    void logAdded(const std::string& line) override {
        // Drops everything up to the first "] " and the last character. For "[12:00] Ready" plus a
        // newline, "] " is found at 6, so start is 8 and 14 - 8 - 1 = 5 characters remain:
        // "Ready". A later "[Error] " stays in the text, because just the first bracket is cut.
        // The line must contain "] ".
        const std::size_t start = line.find("] ") + 2;
        texts.push_back(line.substr(start, line.size() - start - 1));
    }
};

// Wires the Network to the manual queues and the doubles. The main queue and the log delegate are
// process-wide, so the constructor sets them and the destructor must put them back for the next
// test.
class NetworkOutputsTest : public ::testing::Test, protected test::ManualQueues {
protected:
    NetworkOutputsTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        dispatch::setMainQueue(&main);
        Log::shared().setDelegate(lines);
        auto activeSteps = std::make_unique<ActiveSteps>();
        // The pointer is taken before ownership moves into the services. It stays usable for as
        // long as the Network lives.
        steps = activeSteps.get();
        auto services = test::engineServices(show, device, display, main, clock, engine,
                                             [this](const std::string& label) { return queue(label); });
        services.steps = std::move(activeSteps);
        network = std::make_unique<Network>(std::move(services));
        network->setDelegate(reports);
    }
    // The order matters: heartbeats stop first, then a second of clock time lets passes already
    // scheduled run out while the Network still exists. Only then is the log delegate detached,
    // pending lines waited for and the main queue given back.
    ~NetworkOutputsTest() override {
        network->stopHeartbeats();
        runFor(1s);
        Log::shared().setDelegate({});
        Log::shared().waitForAddedLines();
        dispatch::setMainQueue(nullptr);
    }

    // Waits for the log before draining, so that work the log has put on the manual queues is run
    // too; the other order could miss the last lines. The exchange leaves the catcher empty, so
    // each call returns the lines since the previous one.
    std::vector<std::string> takeLines() {
        Log::shared().waitForAddedLines();
        drain();
        return std::exchange(lines->texts, {});
    }

    // Null when the show has no system of the type.
    std::shared_ptr<OutputSystem> system(OutputSystemType type) {
        for (const auto& each : show.outputSystems())
            if (each->type() == type) return each;
        return nullptr;
    }
    // The show's system of the type, enabled and sending to the given loopback ports.
    std::shared_ptr<OutputSystem> sendingTo(OutputSystemType type, std::vector<std::uint16_t> ports) {
        // This is the show's own object, not a copy, so a later startNetworking sees the changes
        // even if the caller ignores the result.
        auto made = system(type);
        std::string destinations;
        for (std::uint16_t port : ports) destinations += "127.0.0.1:" + std::to_string(port) + " ";
        EXPECT_TRUE(made->applyDestinationsText(destinations));
        made->setEnabled(true);
        return made;
    }
    // The conversion is not added to the show. In the output text "%@" is where the value goes,
    // and the "=" before it does not reach the wire.
    std::shared_ptr<Conversion> conversion(OutputSystemType type, std::string output, bool integer = false) {
        auto made = std::make_shared<Conversion>(false);
        made->setOutputSystemType(type);
        made->setOutput(std::move(output));
        made->setEnabled(true);
        made->setIntegerOutput(integer);
        return made;
    }
    // Both calls get the whole list and pick out their own types. This makes the senders but does
    // not turn output on, so nothing is transmitted until startOutput.
    void start(const Network::OutputSystemList& systems) {
        network->startSACNOutputs(systems);
        network->startOSCAndUDPOutputs(systems);
        drain();
    }

    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    std::shared_ptr<StartRecordingEngine> engine = std::make_shared<StartRecordingEngine>();
    // Not owned: the object belongs to the Network's services.
    ActiveSteps* steps = nullptr;
    std::shared_ptr<OutputStateReports> reports = std::make_shared<OutputStateReports>();
    std::shared_ptr<LogTextCatcher> lines = std::make_shared<LogTextCatcher>();
    // Declared below the display, device and show it works on, so it is destroyed before them.
    std::unique_ptr<Network> network;
    net::UdpSocket marker;
};

// Receiver a is a destination of both systems, which shows that senders are made per system and
// destination and not shared by address. The log lines follow the order of the list passed in.
TEST_F(NetworkOutputsTest, StartMakesOneSenderPerDestinationAndLogsEach) {
    LoopbackReceiver a, b;
    auto osc = sendingTo(OutputSystemType::osc, {a.port(), b.port()});
    auto udp = sendingTo(OutputSystemType::udp, {a.port()});
    start({osc, udp});
    const std::string pa = std::to_string(a.port()), pb = std::to_string(b.port());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"Sending OSC to 127.0.0.1:" + pa + " on Default",
                                                     "Sending OSC to 127.0.0.1:" + pb + " on Default",
                                                     "Sending UDP to 127.0.0.1:" + pa + " on Default"}));
    EXPECT_TRUE(osc->started());
    EXPECT_TRUE(udp->started());
    // Started, but output is off: nothing is sent yet, so the indicators are gold, not green.
    EXPECT_EQ(reports->states, (std::vector<std::pair<OutputSystemType, bool>>{{OutputSystemType::osc, false},
                                                                               {OutputSystemType::udp, false}}));

    // Again: the old senders are closed and replaced, never added to.
    const auto first = network->oscSenders();
    start({osc, udp});
    EXPECT_EQ(network->oscSenders().size(), 2u);
    EXPECT_EQ(network->udpSenders().size(), 1u);
    EXPECT_NE(network->oscSenders().front(), first.front());
    // The copied list still reaches the old sender, which is closed and refuses to send, while its
    // replacement takes the same bytes.
    EXPECT_FALSE(first.front()->send(osc::Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(network->oscSenders().front()->send(osc::Bytes{1, 2, 3, 4}));
}

// The output indicator: gold while started and silent, green while it sends, gold again
// while a destination refuses its sends, green once the destination takes them.
TEST_F(NetworkOutputsTest, AnOutputIndicatorIsGreenOnlyWhileItsSystemReallySends) {
    if (!test::hasOscdump()) GTEST_SKIP() << "oscdump is not installed";
    const std::uint16_t port = test::freePort();
    test::Oscdump dump(port);
    auto osc = system(OutputSystemType::osc);
    ASSERT_TRUE(osc->applyDestinationsText("255.255.255.255:3002"));  // no route in the test's namespace
    osc->setEnabled(true);
    auto level = conversion(OutputSystemType::osc, "/level=%@");
    show.setConversions({level});
    // Gives no value while nothing has been reported, so a missing report fails the comparison
    // instead of reading past an empty list.
    const auto last = [this] { return reports->states.empty() ? std::nullopt : std::optional(reports->states.back()); };
    network->startNetworking();
    drain();
    EXPECT_EQ(last(), std::pair(OutputSystemType::osc, false)) << "launch, output stopped";

    network->startOutput();
    // Three passes with different values give several refusals, enough to show that a repeated
    // failure is logged once.
    for (double value : {1.0, 2.0, 3.0}) {
        network->writeOutputs({{level, value}}, false);
        runFor(50ms);
    }
    const auto logged = takeLines();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& line) {
                                return line.starts_with("[Error] Could not send OSC to 255.255.255.255:3002: ");
                            }),
              1)
        << "one line for the destination, not one per pass";
    EXPECT_EQ(last(), std::pair(OutputSystemType::osc, false)) << "refused: gold";

    ASSERT_TRUE(osc->applyDestinationsText("127.0.0.1:" + std::to_string(port)));
    // The running senders keep their old destination, so new text needs a start to make senders
    // for it.
    start({osc});
    network->refreshOutputs();
    drain();
    // oscdump may still be starting: values go on until it has one.
    std::optional<std::string> heard;
    // Goes on from 4, so no value repeats one from the refused phase, and gives up after 199.
    for (int value = 4; value < 200 && !heard; ++value) {
        network->writeOutputs({{level, static_cast<double>(value)}}, false);
        runFor(50ms);
        heard = dump.line(20);
    }
    ASSERT_TRUE(heard);
    // The number itself is not checked, because the first value heard depends on when oscdump
    // became ready.
    EXPECT_TRUE(heard->starts_with("/level f ")) << *heard;
    EXPECT_EQ(last(), std::pair(OutputSystemType::osc, true)) << "sending: green";

    network->stopNetworking(CompletionAction::none, false);
    drain();
    EXPECT_EQ(last(), std::pair(OutputSystemType::osc, false)) << "stopped";
}

// The senders exist even while the system is off, which is why enabling it later needs no restart:
// the loop only has to see the flag.
TEST_F(NetworkOutputsTest, ADisabledSystemGetsSendersButNoStartLineOrReport) {
    LoopbackReceiver a;
    auto osc = sendingTo(OutputSystemType::osc, {a.port()});
    osc->setEnabled(false);
    // Set beforehand, so that false at the end proves the start cleared it.
    osc->setStarted(true);
    start({osc});
    EXPECT_EQ(network->oscSenders().size(), 1u);
    EXPECT_TRUE(takeLines().empty());
    EXPECT_TRUE(reports->states.empty());
    EXPECT_FALSE(osc->started());  // stopped all the same
}

// No interface is called nosuch0, so both binds fail. Each failure gives its own log line and
// report, and the first does not keep the second system from being tried.
TEST_F(NetworkOutputsTest, ASenderThatCannotBindIsLoggedAsFailedAndTheOthersStart) {
    device.setInterfaces({DeviceInterface::makeDefault(0), std::make_shared<DeviceInterface>(1, "Gone", "nosuch0")});
    LoopbackReceiver a;
    auto udp = sendingTo(OutputSystemType::udp, {a.port()});
    udp->setInterfaceIdentifiers({1});
    auto osc = sendingTo(OutputSystemType::osc, {a.port()});
    osc->setInterfaceIdentifiers({1});
    // The cause of the bind failure is printed to standard output and not put in the log line, so
    // the output has to be captured around the start.
    testing::internal::CaptureStdout();
    start({udp, osc});
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string p = std::to_string(a.port());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"[Error] Sending UDP to 127.0.0.1:" + p + " on nosuch0 | FAILED",
                                                     "[Error] Sending OSC to 127.0.0.1:" + p + " on nosuch0 | FAILED"}));
    EXPECT_NE(printed.find(" unable to bind interface nosuch0 - "), std::string::npos) << printed;
    EXPECT_FALSE(udp->started());
    EXPECT_EQ(reports->states, (std::vector<std::pair<OutputSystemType, bool>>{{OutputSystemType::udp, false},
                                                                               {OutputSystemType::osc, false}}));
}

// The stored values reach the engine, which decides what one outside 0...200 goes out as; a
// backup asking for more steps up by 1, no higher than 200.
TEST_F(NetworkOutputsTest, SACNPrioritiesReachTheEngineAsStoredAndRiseByOneOnABackup) {
    struct Case {
        RunningMode mode;
        bool backupHigher;
        std::int64_t priority, perSlot;
        std::int64_t sentPriority, sentPerSlot;
    };
    // On a backup asking for more, a value is brought into 0...200, raised by 1 and capped at 200:
    // 300 becomes 200 and stays there, -4 becomes 0 and then 1, 199 becomes 200. In the other rows
    // even 256 and -1 pass unchanged, since either the mode or the flag is missing. Both
    // priorities follow the same rule.
    const Case cases[] = {
        {RunningMode::backup, true, 100, 150, 101, 151},  {RunningMode::backup, true, 200, 200, 200, 200},
        {RunningMode::backup, false, 100, 150, 100, 150}, {RunningMode::primary, true, 100, 150, 100, 150},
        {RunningMode::backup, true, 300, -4, 200, 1},     {RunningMode::primary, true, 256, -1, 256, -1},
        {RunningMode::backup, false, 201, 300, 201, 300}, {RunningMode::backup, true, 199, 0, 200, 1},
    };
    auto sacn = std::dynamic_pointer_cast<OutputSystem_SACN>(system(OutputSystemType::sAcn));
    ASSERT_TRUE(sacn);
    sacn->setEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        device.setRunningMode(c.mode);
        sacn->setBackupHigherPriority(c.backupHigher);
        sacn->setPriority(c.priority);
        sacn->setPerSlotPriority(c.perSlot);
        // Leaves exactly one entry to look at for this row.
        engine->starts.clear();
        start({sacn});
        ASSERT_EQ(engine->starts.size(), 1u);
        EXPECT_EQ(engine->starts[0].priority, c.sentPriority);
        EXPECT_EQ(engine->starts[0].perSlotPriority, c.sentPerSlot);
        EXPECT_FALSE(engine->actives.back());  // output is off, so no machine transmits yet
    }
    EXPECT_EQ(takeLines().back(), "Ready to output sACN on Default");
    // A refused start uses the same text with a FAILED suffix.
    engine->startSucceeds = false;
    start({sacn});
    EXPECT_EQ(takeLines().back(), "Ready to output sACN on Default | FAILED");

    // The chosen slots' host interfaces, each once; a slot without one is the default.
    engine->startSucceeds = true;
    // Slots 1 and 3 share eth1. Slot order would give default, eth1, eth0, eth1, but the expected
    // set holds each interface once with the default first and the names sorted, and the log text
    // follows that order.
    device.setInterfaces({DeviceInterface::makeDefault(0), std::make_shared<DeviceInterface>(1, "A", "eth1"),
                          std::make_shared<DeviceInterface>(2, "B", "eth0"), std::make_shared<DeviceInterface>(3, "C", "eth1")});
    sacn->setInterfaceIdentifiers({0, 1, 2, 3});
    start({sacn});
    EXPECT_EQ(engine->starts.back().interfaces, (SACNInterfaces{std::nullopt, "eth0", "eth1"}));
    EXPECT_EQ(takeLines().back(), "Ready to output sACN on Default, eth0, eth1");
    // No interface has identifier 5, so the set is empty and nothing follows "on ".
    sacn->setInterfaceIdentifiers({5});
    start({sacn});
    EXPECT_EQ(takeLines().back(), "Ready to output sACN on ");
}

// OSC and UDP both send to the first receiver and UDP also to the second, so one pass gives 2
// datagrams at the first and 1 at the second. The same counts serve as the sign of life after each
// gate.
TEST_F(NetworkOutputsTest, TheLoopsSendWhileOutputIsOnEnabledAndActive) {
    LoopbackReceiver receiver, other;
    auto osc = sendingTo(OutputSystemType::osc, {receiver.port()});
    auto udp = sendingTo(OutputSystemType::udp, {receiver.port(), other.port()});
    auto level = conversion(OutputSystemType::osc, "/level=%@");
    auto fader = conversion(OutputSystemType::udp, "fader=%@");
    show.setConversions({level, fader});
    network->startNetworking();
    // The values are stored although output is off, and they are what the first pass sends once it
    // is on.
    network->writeOutputs({{level, 42.5}, {fader, 42.5}}, false);
    drain();
    EXPECT_TRUE(receiver.settled(marker).empty()) << "output is off";

    network->startOutput();
    runFor(50ms);  // one pass of each loop
    const auto sent = receiver.settled(marker);
    ASSERT_EQ(sent.size(), 2u);  // one OSC message, one UDP text
    EXPECT_EQ(other.settled(marker).size(), 1u);  // every UDP sender sends the text
    std::size_t texts = 0;
    for (const auto& datagram : sent) {
        // The "=" of "fader=%@" is gone and the value follows the name directly. The order of the
        // two datagrams is not fixed, so each is identified by its content.
        if (datagram == osc::Bytes{'f', 'a', 'd', 'e', 'r', '4', '2', '.', '5'}) {
            ++texts;
            continue;
        }
        const auto decoded = osc::decodeOSCPacket(datagram);
        ASSERT_TRUE(decoded.ok()) << decoded.error().description;
        EXPECT_EQ(decoded->front(), (osc::OSCMessage{"/level", {42.5f}}));
    }
    EXPECT_EQ(texts, 1u);

    // A true argument shuts the gate and false opens it again. One is shut at a time with the
    // others open, so silence has a single cause.
    struct Gate {
        const char* name;
        std::function<void(bool)> close;
    };
    const Gate gates[] = {
        {"output off", [&](bool shut) { shut ? network->stopNetworking(CompletionAction::none, false) : network->startOutput(); }},
        {"backup not in failover", [&](bool shut) { steps->active = shut ? std::optional(false) : std::nullopt; }},
        {"system disabled", [&](bool shut) { osc->setEnabled(!shut); udp->setEnabled(!shut); }},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.name);
        gate.close(true);
        // Ten passes at 50 ms each, long enough to show that the silence lasts.
        runFor(500ms);
        EXPECT_TRUE(receiver.settled(marker).empty());
        EXPECT_TRUE(other.settled(marker).empty());
        gate.close(false);
        // No value is written again here: the loops go on from the cached ones as soon as the gate
        // opens.
        runFor(50ms);
        EXPECT_EQ(receiver.settled(marker).size(), 2u);
        EXPECT_EQ(other.settled(marker).size(), 1u);
    }
}

// A failover does not start output: the link's state switches the sACN engine only while
// converting. A backup that is master when output starts is heard from the start.
TEST_F(NetworkOutputsTest, TheBackupStateSwitchesSACNOutputWhileConverting) {
    device.setRunningMode(RunningMode::backup);
    steps->active = false;
    // Before output starts, a state change must not reach the engine at all, not even to switch it
    // off.
    network->applyBackupState(RunningMode::backup, BackupState::alive);
    EXPECT_TRUE(engine->actives.empty());

    network->startOutput();
    EXPECT_EQ(engine->actives.back(), false);
    // The answer of isActive is changed before the state is applied, because that answer is what
    // the engine is given.
    steps->active = true;
    network->applyBackupState(RunningMode::backup, BackupState::failover);
    EXPECT_EQ(engine->actives.back(), true);
    steps->active = false;
    network->applyBackupState(RunningMode::backup, BackupState::initialising);
    EXPECT_EQ(engine->actives.back(), false);

    network->stopNetworking(CompletionAction::none, false);
    steps->active = true;
    // Clears what the stop recorded, so the empty list afterwards speaks for the failover alone.
    engine->actives.clear();
    network->applyBackupState(RunningMode::backup, BackupState::failover);
    EXPECT_TRUE(engine->actives.empty());
    network->startOutput();
    EXPECT_EQ(engine->actives.back(), true);
}

// Integer output past the 32-bit range goes out at the range's ends, through the cache, the
// loop and the sender to the wire.
TEST_F(NetworkOutputsTest, IntegerOSCOutputPastThe32BitRangeSaturatesOnTheWire) {
    LoopbackReceiver receiver;
    sendingTo(OutputSystemType::osc, {receiver.port()});
    auto high = conversion(OutputSystemType::osc, "/high=%@", true);
    auto low = conversion(OutputSystemType::osc, "/low=%@", true);
    show.setConversions({high, low});
    network->startNetworking();
    network->startOutput();
    // 4294967301 is 2^32 + 5. Wrapping to 32 bits would send 5, so the expected 2147483647 can
    // only come from saturation, and the negative value mirrors this at the lower end.
    network->writeOutputs({{high, 4294967301.0}, {low, -4294967301.0}}, false);
    runFor(50ms);
    std::vector<osc::OSCMessage> seen;
    for (const osc::Bytes& datagram : receiver.settled(marker)) {
        auto decoded = osc::decodeOSCPacket(datagram);
        ASSERT_TRUE(decoded.ok());
        for (auto& message : decoded.value()) seen.push_back(std::move(message));
    }
    // Searches from the end, because output was already on when the values were written and the
    // latest message for an address is the one that counts.
    auto last = [&](const std::string& address) -> std::optional<osc::OSCMessage> {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->address == address) return *it;
        return std::nullopt;
    };
    EXPECT_EQ(last("/high"), (osc::OSCMessage{"/high", {std::int32_t{2147483647}}}));
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be written directly as a negated int literal.
    EXPECT_EQ(last("/low"), (osc::OSCMessage{"/low", {std::int32_t{-2147483647 - 1}}}));
}

// No value is written in this test: the passes are counted, not their content.
TEST_F(NetworkOutputsTest, AStopAndAStartWithinOnePassLeaveOneChainPerLoop) {
    LoopbackReceiver receiver;
    sendingTo(OutputSystemType::osc, {receiver.port()});
    show.setConversions({conversion(OutputSystemType::osc, "/x=%@")});
    network->startNetworking();
    network->startOutput();
    runFor(1s);
    // One send at 0 ms and one at each 50 ms up to and including 1000 ms: 1 + 1000 / 50 = 21.
    EXPECT_EQ(receiver.settled(marker).size(), 21u);  // at once, then every 50 ms
    // The clock does not move between stop and start, so the next pass of the old chain is still
    // scheduled. If it were not dropped, two chains would run and the count would be about twice
    // 21.
    network->stopHeartbeats();
    network->startNetworking();
    runFor(1s);
    EXPECT_EQ(receiver.settled(marker).size(), 21u);
}

// Checks the step from a cached send to a wire message on its own, without loops or sockets.
TEST(OSCOutputMessage, BuildsTheWireMessageOfEachSend) {
    using Send = OutputCache_OSC::MessageSend;
    struct Case {
        const char* name;
        Send send;
        osc::OSCMessage message;
    };
    // Integers are cut towards zero, so -3.7 gives -3 and not -4, and values out of range stop at
    // the ends. A send without a value and one with an empty list both give a message with no
    // arguments. An address that does not begin with a slash is replaced by "/" as a whole; "eos"
    // does not become "/eos".
    const std::vector<Case> cases = {
        {"float", {"/a", std::vector<double>{127.9}, false}, {"/a", {127.9f}}},
        {"integer truncates", {"/a", std::vector<double>{127.9}, true}, {"/a", {std::int32_t{127}}}},
        {"negative integer", {"/a", std::vector<double>{-3.7}, true}, {"/a", {std::int32_t{-3}}}},
        {"saturates above", {"/a", std::vector<double>{4294967301.0}, true}, {"/a", {std::int32_t{2147483647}}}},
        {"saturates below", {"/a", std::vector<double>{-1e12}, true}, {"/a", {std::int32_t{-2147483647 - 1}}}},
        {"exit send", {"/a/sneak/3.0/#", std::nullopt, false}, {"/a/sneak/3.0/#", {}}},
        {"no value", {"/a", std::vector<double>{}, false}, {"/a", {}}},
        {"empty address", {"", std::vector<double>{1}, false}, {"/", {1.0f}}},
        {"address without slash", {"eos", std::vector<double>{1}, false}, {"/", {1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oscOutputMessage(c.send), c.message);
    }
    // The integer wins over the float and the float over the string, so only one argument is ever
    // sent. With none of them the type tag string is just the comma.
    EXPECT_EQ(directOSCMessage("/d", 7, 2.5, "x"), (osc::OSCMessage{"/d", {std::int32_t{7}}}));
    EXPECT_EQ(directOSCMessage("/d", std::nullopt, 2.5, "x"), (osc::OSCMessage{"/d", {2.5f}}));
    EXPECT_EQ(directOSCMessage("/d", std::nullopt, std::nullopt, "x"), (osc::OSCMessage{"/d", {std::string("x")}}));
    EXPECT_EQ(directOSCMessage("/d", std::nullopt, std::nullopt, std::nullopt).typeTags(), ",");
    // Unlike conversion output, the direct message keeps the low 32 bits: 2^32 + 5 goes out as 5,
    // not as the highest value.
    EXPECT_EQ(directOSCMessage("/d", (std::int64_t{1} << 32) + 5, std::nullopt, std::nullopt),
              (osc::OSCMessage{"/d", {std::int32_t{5}}}));
}

}  // namespace
}  // namespace pelomar

namespace pelomar {
namespace {

using Change = SACNInterfaceChange;
using Start = SACNStartResult;

// In this mode a start has two steps, each with its own log line: changing the interfaces, then
// starting the source. The change is logged only for a system that was started before and only if
// something happened; the start is logged unless it was already running.
TEST_F(NetworkOutputsTest, ThePackageEngineLogsInterfaceChangesOfAStartedSourceAndARepeatedStartQuietly) {
    struct Case {
        Change change;
        Start result;
        bool wasStarted;
        std::vector<std::string> lines;
        bool started;
    };
    // The first row therefore logs the same text twice, once per step. In the fourth row nothing
    // is logged, but the flag still turns true, because the engine reports a source that is
    // running.
    const Case cases[] = {
        {Change::changed, Start::started, true, {"Ready to output sACN on Default", "Ready to output sACN on Default"}, true},
        {Change::failed, Start::started, true, {"Ready to output on Default | FAILED", "Ready to output sACN on Default"}, true},
        {Change::unchanged, Start::alreadyStarted, true, {}, true},
        // Not started before: the change itself says nothing.
        {Change::changed, Start::alreadyStarted, false, {}, true},
        {Change::unchanged, Start::failed, false, {"Ready to output sACN on Default | FAILED"}, false},
    };
    engine->inPlace = true;
    auto sacn = system(OutputSystemType::sAcn);
    sacn->setEnabled(true);
    // Discards earlier lines, so the first row sees only its own.
    takeLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.change)) + "/" + std::to_string(static_cast<int>(c.result)));
        engine->change = c.change;
        engine->startResult = c.result;
        // Set for each row, because the previous start leaves its own result in the flag.
        sacn->setStarted(c.wasStarted);
        start({sacn});
        EXPECT_EQ(takeLines(), c.lines);
        EXPECT_EQ(sacn->started(), c.started);
        EXPECT_EQ(engine->sourceChanges.back(), SACNInterfaces{std::nullopt});
    }
    // A disabled system only stops the source.
    sacn->setEnabled(false);
    engine->sourceChanges.clear();
    // The earlier rows may have stopped the source as well, so the count is compared with its
    // value here and not with a fixed number.
    const int stops = engine->stops;
    start({sacn});
    EXPECT_TRUE(engine->sourceChanges.empty());
    EXPECT_GT(engine->stops, stops);
    EXPECT_TRUE(takeLines().empty());
}

// Follows the receive side through configure, start and stop. In-place receivers outlive a stop,
// so their started flag has to outlive it too, or the show would claim that running receivers were
// off.
TEST_F(NetworkOutputsTest, ThePackageEngineKeepsItsReceiversAndTheStartedFlagsAcrossAStop) {
    auto sacn = std::make_shared<InputSystem_SACN>();
    sacn->setType(InputSystemType::sAcn);
    sacn->setInterfaceIdentifiers({0});
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    engine->inPlace = true;
    takeLines();

    // Configure: disabled stops the receivers; enabled hands over the set and logs a change
    // only for a started system.
    network->configureInputs({sacn});
    // The sACN input has not been enabled yet, so configuring it stops the receivers and passes no
    // interfaces.
    EXPECT_EQ(engine->receiveStops, 1);
    EXPECT_TRUE(engine->receiveChanges.empty());
    sacn->setEnabled(true);
    struct ConfigureCase {
        Change change;
        bool started;
        std::vector<std::string> lines;
    };
    const ConfigureCase configures[] = {
        {Change::changed, true, {"Receiving sACN on Default"}},
        {Change::failed, true, {"Receiving sACN on Default | FAILED"}},
        {Change::unchanged, true, {}},
        {Change::changed, false, {}},
    };
    for (const ConfigureCase& c : configures) {
        SCOPED_TRACE(static_cast<int>(c.change));
        engine->change = c.change;
        // The same successful change is logged with the flag set and silent without it, as the
        // first and last rows show.
        sacn->setStarted(c.started);
        network->configureInputs({sacn});
        EXPECT_EQ(takeLines(), c.lines);
        EXPECT_EQ(engine->receiveChanges.back(), SACNInterfaces{std::nullopt});
    }
    // Still the single stop from the disabled case: configuring an enabled system changes the
    // interfaces without stopping the receivers.
    EXPECT_EQ(engine->receiveStops, 1);

    struct StartCase {
        Start result;
        bool startedBefore;
        std::vector<std::string> lines;
        bool started;
    };
    // A failed start leaves the flag as it was, false in the third row and true in the fourth,
    // since receivers that ran before may still be running. An engine that was already started
    // sets the flag without a log line.
    const StartCase starts[] = {
        {Start::started, false, {"Receiving sACN on Default"}, true},
        {Start::alreadyStarted, false, {}, true},
        {Start::failed, false, {"Receiving sACN on Default | FAILED"}, false},
        {Start::failed, true, {"Receiving sACN on Default | FAILED"}, true},
    };
    for (const StartCase& c : starts) {
        SCOPED_TRACE(static_cast<int>(c.result));
        engine->startResult = c.result;
        sacn->setStarted(c.startedBefore);
        network->startInputs({sacn});
        EXPECT_EQ(takeLines(), c.lines);
        EXPECT_EQ(sacn->started(), c.started);
    }

    // A stop leaves the sACN receivers and their flag alone; a closed UDP receiver never reads
    // as started. The default engine stops and clears both.
    sacn->setStarted(true);
    psn->setStarted(true);
    // The stop count stays at 1, while the PSN flag is cleared, because its socket really is
    // closed.
    network->stopInputs({sacn, psn});
    EXPECT_EQ(engine->receiveStops, 1);
    EXPECT_TRUE(sacn->started());
    EXPECT_FALSE(psn->started());
    // The first stop cleared this flag, so it is set again to let the second stop prove that it
    // clears it. The sACN flag is still true from before.
    psn->setStarted(true);
    engine->inPlace = false;
    network->stopInputs({sacn, psn});
    EXPECT_EQ(engine->receiveStops, 2);
    EXPECT_FALSE(sacn->started());
    EXPECT_FALSE(psn->started());
}

}  // namespace
}  // namespace pelomar
