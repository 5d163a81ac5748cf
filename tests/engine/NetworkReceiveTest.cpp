/*
 * Feeds datagrams to Network and checks what reaches the input caches, the log and the started
 * flags of the input systems. The earlier tests call receivedPacket directly with files from the
 * fuzz corpus, while the later ones bind real UDP sockets and send over loopback. The fixture puts
 * its queues and clock under the test's control, so queued work runs when a test drains, and timed
 * work when it advances the clock. A typical test puts systems into the show, starts networking so
 * that caches exist, then configures and starts the inputs, and compares the recorded log lines
 * word for word.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ManualQueues.h"
#include "app/Display.h"
#include "app/General/Log.h"
#include "app/net/UdpSocket.h"
#include "engine/InterfaceCheck.h"
#include "engine/Network.h"
#include "inputs/parsers/AutomationPackets.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/parsers/TextPackets.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using T = InputSystemType;

// Reads a corpus file whole, in binary mode so that no byte is translated. A file that can't be
// opened gives an empty vector instead of an error, so a test that needs real content has to check
// for that itself.
std::vector<std::uint8_t> seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps log lines without their time, so that tests can compare them as fixed strings.
struct RecordingLog final : LogDelegate {
    // The time stamp with its brackets and the space takes 15 characters, and the newline one
    // more, hence size minus 16. For a line of 20 characters, substr(15, 4) leaves the four of the
    // text. A line shorter than 15 characters would make substr throw.
    void logAdded(const std::string& line) override {
        // "[HH:mm:ss.SSS] " + text + "\n"
        lines.push_back(line.substr(15, line.size() - 16));
    }
    // Grows until a test clears it. Read it through logLines(), which first lets pending lines
    // arrive.
    std::vector<std::string> lines;
};

// Builds an enabled system of the concrete class that belongs to the type. The class matters: the
// Foy and PRG parsers take their own subclass, and a dynamic_cast to a reference throws
// std::bad_cast on the wrong one. Types without a case, OTP among them, get the plain base class,
// so tests that need OTP settings make an InputSystem_OTP themselves.
std::shared_ptr<InputSystem> systemOf(T type, std::vector<std::int64_t> ports = {0},
                                      std::vector<std::int64_t> interfaces = {0}) {
    std::shared_ptr<InputSystem> system;
    switch (type) {
        case T::foy: system = std::make_shared<InputSystem_Foy>(); break;
        case T::prg: system = std::make_shared<InputSystem_PRG>(); break;
        case T::psn1:
        case T::psn2: system = std::make_shared<InputSystem_PSN>(); break;
        case T::mardeck: system = std::make_shared<InputSystem_Mardeck>(); break;
        case T::sAcn: system = std::make_shared<InputSystem_SACN>(); break;
        default: system = std::make_shared<InputSystem>(); break;
    }
    // Both PSN versions share one class, so the type set here is what tells them apart.
    system->setType(type);
    system->setPorts(std::move(ports));
    system->setInterfaceIdentifiers(std::move(interfaces));
    system->setEnabled(true);
    return system;
}

// The network on hand-drained queues, its receivers' queues among them, and a real hub.
class NetworkReceiveTest : public ::testing::Test, protected test::ManualQueues {
protected:
    // Sets the process-wide main queue and log delegate before the hub and the network exist, so
    // that whatever these two log or post while being built already lands in the fixture. The
    // network comes last because it is handed the hub.
    NetworkReceiveTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        dispatch::setMainQueue(&main);
        Log::shared().setDelegate(log);
        hub = std::make_shared<SACNHub>(SACNHubEnvironment{&clock, [this](const std::string& label) { return queue(label); },
                                                          &sockets});
        network = std::make_unique<Network>(test::engineServices(
            show, device, display, main, clock, hub, [this](const std::string& label) { return queue(label); }));
    }
    // Stops the inputs and heartbeats first and then drains, so that work still queued runs while
    // the network, the hub and the show are alive. The delegate and main queue are process-wide,
    // so they are reset before the members go; a main queue left set would point into a destroyed
    // fixture. Only systems still in the show are stopped here: a test that takes a started system
    // out of the show has to stop it itself.
    ~NetworkReceiveTest() override {
        network->stopInputs(showInputSystems(show));
        network->stopHeartbeats();
        drain();
        Log::shared().setDelegate({});
        Log::shared().waitForAddedLines();
        dispatch::setMainQueue(nullptr);
    }

    // Returns a copy of the lines recorded since the last clear, not just the new ones. Waiting
    // comes before draining, so that whatever the log has put on the queues by then is delivered
    // too.
    std::vector<std::string> logLines() {
        Log::shared().waitForAddedLines();
        drain();
        return log->lines;
    }

    // The caches of the show's systems, as networking builds them, without the loops.
    void startCaches(std::vector<std::shared_ptr<InputSystem>> systems) {
        setShowInputSystems(show, systems);
        network->startNetworking();
        network->stopHeartbeats();
        // Called for its effect: the lines from starting up must have arrived before the clear, or
        // they would turn up in the test's first comparison.
        logLines();
        log->lines.clear();
    }

    // An empty result means either that the type has no cache or that its cache holds nothing.
    // Networking must have been started, because inputCaches() is null before that and is
    // dereferenced here.
    std::vector<Input> cached(T type) {
        InputCache* cache = network->inputCaches()->cache(type);
        if (!cache) return {};
        return cache->inputs();
    }

    // Real datagrams arrive on the receivers' queues in their own time.
    template <typename Predicate>
    bool drainUntil(Predicate done) {
        // Up to 2000 rounds with 5 ms of sleep between them, so at least ten seconds of real time
        // before giving up. The predicate is checked right after a drain, so a result that is
        // already queued returns without sleeping.
        for (int i = 0; i < 2000; ++i) {
            drain();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Declaration order matters from here on: the display is built from the two queues above it,
    // and the hub is given the address of the socket factory, so those have to be declared
    // earlier.
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    UdpHubSocketFactory sockets;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::shared_ptr<SACNHub> hub;
    // Declared last and so destroyed first, while the hub, the show, the device and the display it
    // was built with still exist.
    std::unique_ptr<Network> network;
};

// Reduces inputs to their identifiers but keeps order and duplicates, so comparing two results
// also compares the order of the inputs.
std::vector<std::string> identifiersOf(const std::vector<Input>& inputs) {
    std::vector<std::string> ids;
    for (const Input& input : inputs) ids.push_back(input.identifier);
    return ids;
}

// The same for the parser's own input type, which lets a parse result be compared with what the
// cache holds.
std::vector<std::string> identifiersOf(const std::vector<InputSystemInput>& inputs) {
    std::vector<std::string> ids;
    for (const InputSystemInput& input : inputs) ids.push_back(input.identifier);
    return ids;
}

TEST_F(NetworkReceiveTest, EachTypesDatagramGoesThroughItsOwnParserIntoItsOwnCache) {
    struct Case {
        T type;
        std::string seed;
    };
    // The position in this list is also the position in systems, and Foy has to stay first because
    // entry 0 is used below to set up the Foy system.
    const std::vector<Case> cases = {
        {T::foy, "foy_packet_fuzz/two-records.bin"},       {T::enNet14, "ennet14_packet_fuzz/axis.bin"},
        {T::sts, "sts_packet_fuzz/records.txt"},           {T::stageTech, "simotion_packet_fuzz/three-axes.bin"},
        {T::psn1, "psn1_packet_fuzz/positions.bin"},       {T::psn2, "psn2_packet_fuzz/encoder-data.bin"},
        {T::mardeck, "mardeck_packet_fuzz/scaled.bin"},    {T::prg, "prg_packet_fuzz/two-axes.bin"},
        {T::spikemark, "spikemark_packet_fuzz/set-input.txt"},
    };
    std::vector<std::shared_ptr<InputSystem>> systems;
    for (const Case& c : cases) systems.push_back(systemOf(c.type));
    // The Foy parser reads only the records of its configured publisher.
    const std::vector<std::uint8_t> foy = seed(cases[0].seed);
    // The configuration is read out of the seed itself, so the two match whatever the file holds.
    // The highest index used is 14, so the seed needs at least 15 bytes.
    auto& foySystem = dynamic_cast<InputSystem_Foy&>(*systems[0]);
    foySystem.setSourceIP(std::to_string(foy[2]) + "." + std::to_string(foy[3]) + "." + std::to_string(foy[4]) + "." +
                          std::to_string(foy[5]));
    // The count is stored low byte first: bytes 2 and 1 give 2 | (1 << 8) = 258.
    foySystem.setInputVariablesCount(foy[8] | (foy[9] << 8));
    foySystem.setDataType(foy[14]);
    startCaches(systems);

    // Parses each seed directly with the parser meant for its type, then sends the same bytes
    // through the network and compares. Because the types are fed one after another, the caches of
    // the later ones must still be empty after each step; an input in one of them would mean a
    // datagram went to the wrong cache.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(displayName(c.type)));
        const std::vector<std::uint8_t> data = seed(c.seed);
        ASSERT_FALSE(data.empty());
        PacketConversionResult expected;
        switch (c.type) {
            case T::foy: expected = parseFoyPacket(data, foySystem); break;
            case T::prg: expected = parsePRGPacket(data, dynamic_cast<InputSystem_PRG&>(*systems[i])); break;
            case T::enNet14: expected = parseENNet14Packet(data); break;
            case T::sts: expected = parseSTSPacket(data); break;
            case T::stageTech: expected = parseSimotionPacket(data); break;
            case T::psn1: expected = parsePSN1Packet(data); break;
            case T::psn2: expected = parsePSN2Packet(data); break;
            case T::mardeck: expected = parseMardeckNetPacket(data); break;
            default: expected = parseSpikemarkPacket(data); break;
        }
        // Without this check a seed that parses to nothing would pass, since two empty identifier
        // lists are equal.
        ASSERT_TRUE(expected.hasInputs()) << "the seed should parse";
        network->receivedPacket(data, c.type);
        EXPECT_EQ(identifiersOf(cached(c.type)), identifiersOf(expected.inputs));
        // Only the receiving type's cache changed.
        for (std::size_t j = i + 1; j < cases.size(); ++j) EXPECT_TRUE(cached(cases[j].type).empty());
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(NetworkReceiveTest, ErrorsAreLoggedAndNothingIsStoredAndTypesWithoutParserAreDropped) {
    // sAcn is in the show so that it has a cache. Its staying empty further down then shows that
    // the datagram was dropped, not merely that there was nowhere to look.
    startCaches({systemOf(T::psn2), systemOf(T::sAcn), systemOf(T::enNet14)});
    network->receivedPacket(seed("ennet14_packet_fuzz/short.bin"), T::enNet14);
    // The expected text is taken from the parser, so the test doesn't depend on its wording.
    const PacketConversionResult truncated = parseENNet14Packet(seed("ennet14_packet_fuzz/short.bin"));
    ASSERT_TRUE(truncated.hasError());
    EXPECT_TRUE(cached(T::enNet14).empty());
    EXPECT_EQ(logLines(), (std::vector<std::string>{"[Error] " + truncated.error}));

    // Names alone reach the cache as names; a data packet afterwards still brings inputs.
    network->receivedPacket(seed("psn2_packet_fuzz/encoder-info.bin"), T::psn2);
    network->receivedPacket(seed("psn2_packet_fuzz/encoder-data.bin"), T::psn2);
    EXPECT_EQ(cached(T::psn2).size(), parsePSN2Packet(seed("psn2_packet_fuzz/encoder-data.bin")).inputs.size());

    // A packet the EN-NET14 parser accepts, sent under other types. The EN-NET14 cache staying
    // empty shows that the type passed in decides, not the content.
    const std::vector<std::uint8_t> axis = seed("ennet14_packet_fuzz/axis.bin");
    for (T type : {T::osc, T::sAcn, T::otp, T::user, T::none}) network->receivedPacket(axis, type);
    EXPECT_TRUE(cached(T::sAcn).empty());
    EXPECT_TRUE(cached(T::enNet14).empty());
    // No Foy or PRG system in the show: their datagrams are dropped without a word.
    network->receivedPacket(seed("foy_packet_fuzz/two-records.bin"), T::foy);
    network->receivedPacket(seed("prg_packet_fuzz/two-axes.bin"), T::prg);
    // Still the one error line from the short packet, as the recorded lines were not cleared in
    // between. None of the datagrams since then added another.
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(NetworkReceiveTest, AFloodOfRefusedDatagramsCostsOneLineASecondPerSystem) {
    startCaches({systemOf(T::psn2), systemOf(T::enNet14)});
    // Two kinds of refused PSN datagram with their own error texts: one of full length with a
    // changed first byte, and one cut to three bytes. The different texts show which datagram a
    // log line speaks of.
    std::vector<std::uint8_t> bad = seed("psn2_packet_fuzz/encoder-data.bin");
    bad[0] ^= 0x40;  // a root chunk of neither kind
    const std::vector<std::uint8_t> shortAxis = seed("ennet14_packet_fuzz/short.bin");
    std::vector<std::uint8_t> tiny(bad.begin(), bad.begin() + 3);
    const std::string badText = parsePSN2Packet(bad).error;
    const std::string tinyText = parsePSN2Packet(tiny).error;
    const std::string shortText = parseENNet14Packet(shortAxis).error;
    ASSERT_FALSE(badText.empty());
    ASSERT_FALSE(tinyText.empty());
    // Even rounds send the tiny packet and odd rounds the bad one, so the first refusal (i = 0) is
    // tiny and the last (i = 4999) is bad.
    for (int i = 0; i < 5000; ++i) network->receivedPacket(i % 2 ? bad : tiny, T::psn2);
    network->receivedPacket(shortAxis, T::enNet14);
    network->receivedPacket(shortAxis, T::enNet14);
    // Genuine traffic beside the flood still arrives.
    network->receivedPacket(seed("psn2_packet_fuzz/encoder-data.bin"), T::psn2);
    EXPECT_FALSE(cached(T::psn2).empty());
    // Only the first refusal of each system is logged at once. The EN-NET14 line appears although
    // PSN is being flooded, so the limit is kept per system.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"[Error] " + tinyText, "[Error] " + shortText}));
    log->lines.clear();

    runFor(1s);
    // The summary leaves out the refusal already logged: 5000 - 1 = 4,999 for PSN and 2 - 1 = 1
    // for EN-NET14, which also covers the singular form. The accepted PSN packet is not counted,
    // and the text quoted is that of the last refusal, not the first.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "[Error] PosiStageNet 2: 4,999 datagrams refused in the last second; the last: " + badText,
                              "[Error] EN-NET14: 1 datagram refused in the last second; the last: " + shortText,
                          }));
    log->lines.clear();
    // Seconds without a refusal write no summary, and after them the next refusal is again logged
    // at once with its full text.
    runFor(2s);
    EXPECT_TRUE(logLines().empty());
    network->receivedPacket(tiny, T::psn2);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"[Error] " + tinyText}));
}

TEST_F(NetworkReceiveTest, ResultsWhileNetworkingIsStoppedAreDropped) {
    // The system is put into the show but networking is not started, so there are no caches. Each
    // of the three ways in has to cope with that, and none of them may create the caches. cached()
    // can't be used here, as it needs them to exist.
    setShowInputSystems(show, {systemOf(T::enNet14)});
    network->receivedPacket(seed("ennet14_packet_fuzz/axis.bin"), T::enNet14);
    network->runInputSystemTask({});
    InputSystemVariable variable;
    network->injectVariableInput(variable, T::sAcn);
    EXPECT_EQ(network->inputCaches(), nullptr);
}

TEST_F(NetworkReceiveTest, OTPPointsAndInjectedVariablesReachTheirCaches) {
    startCaches({systemOf(T::otp), systemOf(T::sAcn)});
    otp::OTPPoint point;
    point.address = {1, 2, 3};
    point.name = "Chair";
    otp::OTPModulePosition position;
    // Positions given in μm come out divided by 1000: 1500 becomes 1.5 and -200 becomes -0.2. The
    // rotation comes out divided by a million, so 90'000'000 becomes 90.
    position.scaling = otp::OTPModulePosition::Scaling::μm;
    position.x = 1500;
    position.y = -200;
    point.modules.push_back(position);
    otp::OTPModuleRotation rotation;
    rotation.z = 90'000'000;
    point.modules.push_back(rotation);
    network->runInputSystemTask({{point, "Desk"}});
    std::vector<Input> inputs = cached(T::otp);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].identifier, "1/2/3");
    EXPECT_EQ(inputs[0].systemName, "Desk");
    EXPECT_EQ(inputs[0].name, "Chair");
    std::vector<double> values;
    for (const InputVariable& v : inputs[0].variables) values.push_back(v.value);
    // Six values in fixed order: position x, y, z, then rotation x, y, z. Axes that were not set
    // above come out as 0 and keep their place.
    EXPECT_EQ(values, (std::vector<double>{1.5, -0.2, 0, 0, 0, 90}));

    // No value is set on the variable, only a minimum, and that minimum is what must arrive as the
    // value of the cached input. Its number becomes the identifier as text.
    InputSystemVariable variable;
    variable.setIdentifier(7);
    variable.setMinValue(-3);
    network->injectVariableInput(variable, T::sAcn);
    inputs = cached(T::sAcn);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].identifier, "7");
    ASSERT_EQ(inputs[0].variables.size(), 1u);
    EXPECT_EQ(inputs[0].variables[0].value, -3);
}

}  // namespace
}  // namespace pelomar

namespace pelomar {
namespace {

// Binding to port 0 lets the system pick a free port. The probe closes on return, so the caller
// can bind the number itself. EXPECT is used because gtest's ASSERT macros only work in functions
// that return void.
std::uint16_t freePort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
    return probe.localEndpoint().value().port;
}

void sendTo(std::span<const std::uint8_t> bytes, const std::string& host, std::uint16_t port) {
    net::UdpSocket sender;
    ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
    ASSERT_TRUE(sender.setMulticastLoopback(true).ok());
    ASSERT_TRUE(sender.sendTo(bytes, host, port).ok());
}

TEST_F(NetworkReceiveTest, TwoChosenInterfacesGiveTwoReceiversThatShareTheGroupsPort) {
    // The three cases an identifier can lead to: a real interface, an empty name that stands for
    // no particular interface, and a name this machine doesn't have.
    device.setInterfaces({std::make_shared<DeviceInterface>(0, "Loopback", "lo"),
                          std::make_shared<DeviceInterface>(1, "All", ""),
                          std::make_shared<DeviceInterface>(2, "Unused", "eth9")});
    const std::uint16_t port = freePort();
    auto psn = systemOf(T::psn2, {port, port}, {1, 0});
    startCaches({psn});
    network->configureInputs({psn});
    // Device order, not the system's; the repeated port adds nothing.
    const auto receivers = network->udpReceivers();
    // One receiver per chosen interface: two interfaces and the same port given twice make two,
    // not four.
    ASSERT_EQ(receivers.size(), 2u);
    EXPECT_EQ(receivers[0]->interface, "lo");
    EXPECT_EQ(receivers[1]->interface, std::nullopt);
    for (const auto& receiver : receivers) {
        // Both receivers bind the same port, which is only possible if it is shared.
        EXPECT_TRUE(receiver->reuse);
        EXPECT_EQ(receiver->port, port);
        EXPECT_EQ(receiver->multicastGroups, (std::vector<std::string>{psn->multicastGroup()}));
    }
    network->startInputs({psn});
    const std::string name(displayName(T::psn2));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Listening for " + name + " UDP on lo port " + std::to_string(port),
                                                     "Listening for " + name + " UDP on Default port " + std::to_string(port)}));
    EXPECT_TRUE(psn->started());

    sendTo(seed("psn2_packet_fuzz/encoder-data.bin"), psn->multicastGroup(), port);
    EXPECT_TRUE(drainUntil([&] { return !cached(T::psn2).empty(); }));
    // The cache fills as soon as one receiver gets the datagram, so both are checked separately.
    EXPECT_TRUE(drainUntil([&] { return receivers[0]->receivedData() && receivers[1]->receivedData(); }))
        << "both joined the group";

    // A second system of the type takes the same receivers over. This machine has no eth9:
    // the operator is told, not left to find out.
    auto other = systemOf(T::psn2, {port}, {2});
    // Lets the earlier lines arrive before clearing, so that only what the next configureInputs
    // logs is compared.
    logLines();
    log->lines.clear();
    network->configureInputs({other});
    EXPECT_EQ(logLines(), (std::vector<std::string>{"[Error] " + name + ": there is no interface eth9 on this machine; "
                                                    "the default route's interface is used"}));
    // Its indicator says so too, unlike the first system's.
    EXPECT_TRUE(picksMissingInterface(device, *other));
    EXPECT_FALSE(picksMissingInterface(device, *psn));
    // Outputs follow the same rule: one missing interface among those picked is enough, but a
    // disabled output reports none.
    OutputSystem_SACN output;
    output.setEnabled(true);
    output.setInterfaceIdentifiers({0, 2});
    EXPECT_TRUE(picksMissingInterface(device, output));
    output.setEnabled(false);
    EXPECT_FALSE(picksMissingInterface(device, output));
    // The number of receivers doesn't shrink though the new system needs one. The pointers copied
    // earlier still lead to the same objects, so the first now shows the new interface, and with a
    // single interface the port is no longer shared.
    EXPECT_EQ(network->udpReceivers().size(), 2u);
    EXPECT_EQ(receivers[0]->interface, "eth9");
    EXPECT_FALSE(receivers[0]->reuse);
    // Stopping by the first system also unbinds the receivers that the second one reconfigured,
    // because they belong to the type, not to one system.
    network->stopInputs({psn});
    EXPECT_FALSE(psn->started());
    EXPECT_EQ(receivers[0]->boundPort(), std::nullopt);
    EXPECT_EQ(receivers[1]->boundPort(), std::nullopt);
}

// A group emptied after a start leaves no old group joined: the receiver stops, as one that
// never had a group does, with one line.
TEST_F(NetworkReceiveTest, AnEmptiedMulticastGroupStopsTheReceiverWithOneLine) {
    device.setInterfaces({std::make_shared<DeviceInterface>(0, "Loopback", "lo")});
    const std::uint16_t port = freePort();
    auto psn = systemOf(T::psn2, {port}, {0});
    startCaches({psn});
    network->configureInputs({psn});
    network->startInputs({psn});
    ASSERT_TRUE(psn->started());
    // Drops the line of the successful start, so that the comparison below sees only the second
    // one.
    logLines();
    log->lines.clear();

    psn->setMulticastGroup("");
    network->configureInputs({psn});
    network->startInputs({psn});
    const auto receivers = network->udpReceivers();
    ASSERT_EQ(receivers.size(), 1u);
    // An empty group string turns into no group list at all, not a list holding an empty name.
    EXPECT_EQ(receivers[0]->multicastGroups, std::nullopt);
    EXPECT_EQ(receivers[0]->boundPort(), std::nullopt);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Listening for " + std::string(displayName(T::psn2)) +
                                                     " UDP on lo port " + std::to_string(port) + " | FAILED"}));
    // The flag was true after the first start, so a failed restart has to take it back.
    EXPECT_FALSE(psn->started());
}

TEST_F(NetworkReceiveTest, APortInUseIsLoggedAsFailedTheOthersRunAndTheNextStartRetries) {
    const std::uint16_t taken = freePort();
    const std::uint16_t free = freePort();
    auto blocker = std::make_unique<net::UdpSocket>();
    // Holds the port without sharing it, so the EN-NET14 receiver can't bind while this socket is
    // open.
    ASSERT_TRUE(blocker->bindToPortOnAllInterfaces(taken).ok());
    auto enNet = systemOf(T::enNet14, {taken});
    auto sts = systemOf(T::sts, {free});
    auto disabled = systemOf(T::spikemark, {freePort()});
    disabled->setEnabled(false);
    const std::vector<std::shared_ptr<InputSystem>> systems{enNet, sts, disabled};
    startCaches(systems);
    network->configureInputs(systems);
    network->startInputs(systems);
    const std::string enNetLine = "Listening for " + std::string(displayName(T::enNet14)) + " UDP on port " + std::to_string(taken);
    const std::string stsLine = "Listening for " + std::string(displayName(T::sts)) + " UDP on port " + std::to_string(free);
    // The failure of the first system doesn't keep the second from starting, and the disabled one
    // leaves no line. Without a multicast group the line names only the port, not an interface.
    EXPECT_EQ(logLines(), (std::vector<std::string>{enNetLine + " | FAILED", stsLine}));
    EXPECT_FALSE(enNet->started());
    EXPECT_TRUE(sts->started());
    EXPECT_FALSE(disabled->started());
    sendTo(seed("sts_packet_fuzz/records.txt"), "127.0.0.1", free);
    EXPECT_TRUE(drainUntil([&] { return !cached(T::sts).empty(); }));

    // Destroying the socket frees the port. The inputs are then started without being configured
    // again, so the receiver must have kept its port through the failed start.
    blocker.reset();
    logLines();
    log->lines.clear();
    network->startInputs({enNet});
    EXPECT_EQ(logLines(), (std::vector<std::string>{enNetLine}));
    EXPECT_TRUE(enNet->started());
    sendTo(seed("ennet14_packet_fuzz/axis.bin"), "127.0.0.1", taken);
    EXPECT_TRUE(drainUntil([&] { return !cached(T::enNet14).empty(); }));
}

TEST_F(NetworkReceiveTest, PacketsTheOSCInputCannotDecodeCostOneLogLineASecond) {
    test::LogFolderFixture file;
    // A queue of its own, gone with the receiver before the fixture drains its queues.
    auto receiverQueue = std::make_shared<dispatch::ManualQueue>("osc receiver", clock);
    // A receiver on its own, apart from the one inside the network, so its queue has to be drained
    // by hand: the fixture's drain() doesn't know it.
    OSCPacketReceiver receiver(receiverQueue);
    std::vector<std::string> heard;
    receiver.setDestination([&heard](const osc::OSCMessage& message) { heard.push_back(message.address); });
    // Port 0 lets the system choose, and the real number is read back once the receiver listens.
    receiver.setPort(0);
    ASSERT_TRUE(receiver.startListening());
    const std::uint16_t port = *receiver.boundPort();
    net::UdpSocket sender;
    constexpr int kBad = 100;
    // OSC pads strings to a multiple of four bytes, so these three bytes can't be a message.
    for (int i = 0; i < kBad; ++i) ASSERT_TRUE(sender.sendTo(std::vector<std::uint8_t>{'/', 'a', 0}, "127.0.0.1", port).ok());
    const std::vector<std::uint8_t> good = osc::encodeOSCMessage({"/pelomar/after", {}}).value();
    ASSERT_TRUE(sender.sendTo(good, "127.0.0.1", port).ok());
    // The good message is sent after the bad ones, so its arrival marks the end of the burst.
    // Gives up after 2000 rounds of 5 ms, at least ten seconds.
    for (int i = 0; i < 2000 && heard.empty(); ++i) {
        receiverQueue->drain();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(heard.empty());
    // Moves the clock on by the second after which a summary of the refused packets is due. The
    // receiver is stopped only afterwards.
    dispatch::runFor(clock, {receiverQueue.get()}, 1s);
    receiver.stopListening();

    int first = 0;
    std::vector<std::string> summaries;
    for (const std::string& message : file.messages()) {
        if (message.starts_with("[Network] OSC input packet dropped: ")) ++first;
        if (message.starts_with("[Network] OSC input: ")) summaries.push_back(message);
    }
    EXPECT_EQ(first, 1);
    // UDP doesn't promise that all hundred packets arrive, so the count in the summary is left
    // open and a missing summary is accepted. More than one would break the limit.
    ASSERT_LE(summaries.size(), 1u);
    if (!summaries.empty()) {
        EXPECT_NE(summaries[0].find(" packets refused in the last second; the last: "), std::string::npos);
    }
    EXPECT_EQ(heard, std::vector<std::string>{"/pelomar/after"});
}

TEST_F(NetworkReceiveTest, OSCListensOnTheFirstPortAndSACNOnTheChosenInterfaces) {
    const std::uint16_t oscPort = freePort();
    // Two ports are configured, but the log line below names only the first.
    auto osc = systemOf(T::osc, {oscPort, freePort()});
    auto sacn = systemOf(T::sAcn, {0}, {0});
    startCaches({osc, sacn});
    std::vector<osc::OSCMessage> received;
    network->oscReceiver().setDestination([&](const osc::OSCMessage& message) { received.push_back(message); });
    network->configureInputs({osc, sacn});
    network->startInputs({osc, sacn});
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Listening for OSC Control on port " + std::to_string(oscPort),
                                                     "Receiving sACN on Default"}));
    EXPECT_TRUE(osc->started());
    EXPECT_TRUE(sacn->started());
    // A bundle of two messages arrives as the two messages in order; a damaged packet as nothing.
    const osc::Bytes first = osc::encodeOSCMessage({"/pelomar/output/start/primary", {}}).value();
    const osc::Bytes second = osc::encodeOSCMessage({"/pelomar/x", {std::int32_t{5}}}).value();
    // The header is "#bundle" with its zero byte, then an eight-byte time tag whose value 1 means
    // "immediately" in OSC: 16 bytes in all.
    osc::Bytes bundle{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Each element is preceded by its size as four bytes, highest first. "/pelomar/x" with one
    // integer takes 12 bytes for the padded address, 4 for the type tag and 4 for the value, so
    // its prefix is 0, 0, 0, 20.
    for (const osc::Bytes* element : {&first, &second}) {
        const auto size = static_cast<std::uint32_t>(element->size());
        for (int shift = 24; shift >= 0; shift -= 8) bundle.push_back(static_cast<std::uint8_t>(size >> shift));
        bundle.insert(bundle.end(), element->begin(), element->end());
    }
    // Sent ahead of the bundle: the exact comparison below would fail if the damaged packet had
    // reached the destination as a message.
    sendTo(std::vector<std::uint8_t>{'/', 'a', 0}, "127.0.0.1", oscPort);
    sendTo(bundle, "127.0.0.1", oscPort);
    EXPECT_TRUE(drainUntil([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, (std::vector<osc::OSCMessage>{{"/pelomar/output/start/primary", {}},
                                                       {"/pelomar/x", {std::int32_t{5}}}}));

    // Its port taken by someone else, the OSC input says so as an error.
    network->stopInputs({osc});
    // Can only bind because the OSC input was stopped just before and gave its port back.
    net::UdpSocket blocker;
    ASSERT_TRUE(blocker.bindToPortOnAllInterfaces(oscPort).ok());
    logLines();
    log->lines.clear();
    network->startInputs({osc});
    EXPECT_EQ(logLines(), (std::vector<std::string>{"[Error] Listening for OSC Control on port " + std::to_string(oscPort) +
                                                     " | FAILED"}));
    EXPECT_FALSE(osc->started());
}

// A show opened (made, received) restarts networking. The remote-control socket listens on
// throughout, so a command sent in the teardown's second is heard, and one that arrived just
// before the restart is not dropped by it; a quit above all. A show whose OSC input is off
// closes it.
TEST_F(NetworkReceiveTest, RemoteControlHearsEveryCommandThroughARestartOfNetworking) {
    const std::uint16_t port = freePort();
    setShowInputSystems(show, {systemOf(T::osc, {port})});
    int quits = 0;
    network->setQuit([&] { ++quits; });
    network->startNetworking();
    drain();
    const osc::Bytes quit = osc::encodeOSCMessage({"/pelomar/system/quit/primary", {}}).value();

    // The show to be opened uses the same port, so the socket can stay bound through the change.
    auto opened = std::make_shared<Settings>();
    auto remote = systemOf(T::osc, {port});
    setShowInputSystems(*opened, {remote});
    network->setOpenSettings(opened);
    network->stopForOpenShow(CompletionAction::open, opened);
    drain();
    // The quit has to arrive while networking is down, so the test first makes sure that it is.
    ASSERT_FALSE(network->networkStarted()) << "the teardown has not come";
    sendTo(quit, "127.0.0.1", port);
    EXPECT_TRUE(drainUntil([&] { return quits == 1; })) << "a quit in the teardown's second was lost";

    // Advancing the clock carries out the pending teardown and puts the opened show in place.
    runFor(1s);
    ASSERT_EQ(showInputSystems(show).front()->ports(), remote->ports()) << "the opened show was not applied";
    // Read off the socket, not yet handed on, when the start reconfigures the inputs.
    dispatch::ManualQueue* receiving = nullptr;
    // Finds the receiver's own queue by its label, so the test can watch it without draining it.
    for (dispatch::ManualQueue* queue : queues)
        if (queue->label() == OSCPacketReceiver::kQueueLabel) receiving = queue;
    ASSERT_NE(receiving, nullptr);
    sendTo(quit, "127.0.0.1", port);
    // Waits until the datagram sits in the queue but doesn't run it; drainUntil would hand it on
    // before the restart and the case would not be tested. Gives up after about two seconds.
    for (int i = 0; i < 2000 && receiving->pendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(receiving->pendingCount(), 0u);
    network->startNetworking();
    // Exactly two: the waiting command must be neither lost nor delivered twice.
    EXPECT_TRUE(drainUntil([&] { return quits == 2; })) << "the restart dropped a quit";
    EXPECT_TRUE(remote->started());

    network->stopNetworking(CompletionAction::newShow, true);
    runFor(1s);
    network->startNetworking();  // the new show's OSC input is off
    drain();
    // With no enabled OSC input in the show, starting has to close the socket that the earlier
    // restart kept open.
    EXPECT_EQ(network->oscReceiver().boundPort(), std::nullopt);
}

TEST_F(NetworkReceiveTest, OTPModelsTakeOneChosenInterfaceEachUpToTen) {
    std::vector<std::shared_ptr<DeviceInterface>> interfaces;
    std::vector<std::int64_t> identifiers;
    // Twelve interfaces, two more than are used: identifiers 0 to 9 get a model, 10 and 11 are
    // left out. Number 1 has an empty name, to cover the choice of all interfaces.
    for (std::int64_t i = 0; i < 12; ++i) {
        interfaces.push_back(std::make_shared<DeviceInterface>(i, "I" + std::to_string(i), i == 1 ? "" : "if" + std::to_string(i)));
        identifiers.push_back(i);
    }
    device.setInterfaces(interfaces);
    // Made directly, since systemOf gives the plain base class for OTP and that would not serve
    // for the system numbers.
    auto system = std::make_shared<InputSystem_OTP>();
    system->setType(T::otp);
    system->setInterfaceIdentifiers(identifiers);
    system->setSystemNumbers({3, 7});
    network->configureInputs({system});
    const auto& models = network->otpModels();
    ASSERT_EQ(models.size(), 10u);
    EXPECT_EQ(models[0]->interfaceName(), "if0");
    // All interfaces: in this namespace only the loopback is up.
    EXPECT_EQ(models[1]->interfaceName(), "lo");
    EXPECT_EQ(models[9]->interfaceName(), "if9");
    EXPECT_EQ(models[9]->observedSystemNumbers(), (std::vector<std::uint8_t>{3, 7}));
    drain();
}

TEST_F(NetworkReceiveTest, ADeviceNameChangeRenamesTheRunningOTPConsumer) {
    // Set before the inputs start, because the consumer takes its name from the device when it is
    // created.
    device.setName("Booth");
    auto system = std::make_shared<InputSystem_OTP>();
    system->setType(T::otp);
    system->setEnabled(true);
    setShowInputSystems(show, {system});
    network->configureInputs({system});
    network->startInputs({system});
    // The pointer is kept across the change, so the checks below show that the running consumer
    // itself is renamed and not replaced by a new one.
    const auto consumer = network->otpModels().at(0)->consumer();
    ASSERT_NE(consumer, nullptr) << "the OTP input did not start";
    EXPECT_EQ(consumer->name(), "Booth");

    device.setName("Stage Left");
    network->applyInputOutputSettings("Stage Left");
    EXPECT_EQ(consumer->name(), "Stage Left");

    // Without an OTP input system in the show the consumers are left alone.
    setShowInputSystems(show, {});
    network->applyInputOutputSettings("Elsewhere");
    EXPECT_EQ(consumer->name(), "Stage Left");
    // The show is empty by now, so the fixture's destructor would not find this system; it has to
    // be stopped by name here.
    network->stopInputs({system});
    drain();
}

}  // namespace
}  // namespace pelomar
