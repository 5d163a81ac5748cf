// A PosiStageNet datagram sent to the input port, through the program's own sockets,
// queues and loops, out as the sACN levels, OSC message and UDP text of the conversions
// that follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "LoopbackReceiver.h"
#include "Oscdump.h"
#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives no bytes rather than an error; the constructor's check for
// parsed inputs is what reports it.
Bytes seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's network in one process: a tracker on a PosiStageNet input, its x a thousand
// times as the value of each conversion that follows it.
class InputToOutputTest : public ::testing::Test {
protected:
    // Leaves the show ready for start(): a PosiStageNet input, a sACN input and coordinate 1. The
    // checks use EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor. If
    // parsing fails, expected stays 0 and the tests stop at their own check that it is above 0.
    InputToOutputTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        const PacketConversionResult parsed = parsePSN2Packet(datagram);
        EXPECT_TRUE(parsed.hasInputs());
        if (!parsed.hasInputs()) return;
        tracker = parsed.inputs.front();
        // The same factor as the coordinate's multiplier below, so the two must change together.
        // An x of 1.234 gives 1234.
        expected = static_cast<int>(std::lround(tracker.values.at(0) * 1000));
        EXPECT_GT(expected, 0) << "the tracker should stand away from the origin";

        {
            // Port 0 makes the system choose a free port. The block destroys the probe before the
            // input listens on that port.
            net::UdpSocket probe;
            EXPECT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
            port = probe.localEndpoint().value().port;
        }
        psn->setType(InputSystemType::psn2);
        psn->setPorts({port});
        psn->setEnabled(true);
        // The show's sACN input holds the universe registrations, listening or not.
        auto sacnInput = std::make_shared<InputSystem_SACN>();
        sacnInput->setType(InputSystemType::sAcn);
        setShowInputSystems(show, {psn, sacnInput});
        show.setOutputSystems({});
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
        coordinate->setXIdentifier(tracker.identifier);
        coordinate->setXVariableIdentifier("X");
        coordinate->setXMultiplier(1000);
        setShowCoordinates(show, {coordinate});
    }
    ~InputToOutputTest() override {
        if (!network) return;
        network->shutdown();
        // Its main-queue tasks, one of them maybe under way, do nothing now.
        main.sync([] {});
    }

    // The range and the far corner are both 100000 and the conversion is linear, so a value goes
    // through unchanged: 1234 in gives 1234 out. The conversion is added to the show before it is
    // returned, and the tests finish setting it up before they call start().
    std::shared_ptr<Conversion> follow(OutputSystemType type) {
        auto conversion = std::make_shared<Conversion>(false);
        conversion->setOutputSystemType(type);
        conversion->setEnabled(true);
        conversion->setLinear(true);
        conversion->setInputMaxX(100000);
        conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
        conversion->setCoordinateIdentifierRunning(1);
        auto conversions = show.conversions();
        conversions.push_back(conversion);
        show.setConversions(conversions);
        return conversion;
    }
    void addOutputSystem(std::shared_ptr<OutputSystem> system) {
        system->setEnabled(true);
        auto systems = show.outputSystems();
        systems.push_back(std::move(system));
        show.setOutputSystems(systems);
    }
    // Call it after the output systems and conversions are in place. The input must be running by
    // the end, and the sender is tied to the loopback interface, so its multicast stays on this
    // machine.
    void start() {
        network = std::make_unique<Network>(
            test::engineServices(show, device, display, main, clock, test::hubOn(clock, sockets)));
        network->startNetworking();
        network->startOutput();
        EXPECT_TRUE(psn->started());
        EXPECT_TRUE(sender.setMulticastInterface("lo").ok());
    }
    // The datagram as a tracker sends it, until `done` or about four seconds.
    bool sendUntil(const std::function<bool()>& done) {
        // The datagram is repeated because UDP may drop one. 400 rounds with a pause of 10 ms make
        // the four seconds, and done is asked after the pause, so at least one datagram goes out
        // before the first answer.
        for (int i = 0; i < 400; ++i) {
            EXPECT_TRUE(sender.sendTo(datagram, psn->multicastGroup(), port).ok());
            std::this_thread::sleep_for(10ms);
            if (done()) return true;
        }
        return false;
    }
    bool trackerCached() const {
        return !network->inputCaches()->cache(InputSystemType::psn2)->inputs().empty();
    }

    // Members are built in this order and destroyed in reverse, so the clock comes before the
    // queues made from it, and network after the show, device, display and main queue it is given.
    // datagram and psn are set before the constructor's body uses them.
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue main{"main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    dispatch::SerialQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    UdpHubSocketFactory sockets;
    Settings show;
    const Bytes datagram = seed("psn2_packet_fuzz/encoder-data.bin");
    InputSystemInput tracker;
    int expected = 0;
    std::uint16_t port = 0;
    std::shared_ptr<InputSystem_PSN> psn = std::make_shared<InputSystem_PSN>();
    std::unique_ptr<Network> network;
    net::UdpSocket sender;
};

TEST_F(InputToOutputTest, APosiStageNetDatagramEndsAsTheFollowingConversionsSACNLevels) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    ASSERT_GT(expected, 0);
    addOutputSystem(std::make_shared<OutputSystem_SACN>());
    // Universe 7 at 10 and 11 (16-bit).
    auto conversion = follow(OutputSystemType::sAcn);
    conversion->setBit16(true);
    conversion->setOutputUniverse(7);
    conversion->setOutputAddress(10);

    // What goes out on universe 7, caught as the console would.
    net::UdpSocket listener;
    ASSERT_TRUE(listener.enablePortReuse().ok());
    ASSERT_TRUE(listener.bindToPortOnAllInterfaces(5568).ok());
    ASSERT_TRUE(listener.joinGroupOnInterface("239.255.0.7", "lo").ok());
    dispatch::SerialQueue listenQueue("listener", clock);
    // The receive callback runs on listenQueue while the test's thread polls caught, so both take
    // this lock.
    std::mutex mutex;
    Bytes caught;
    ASSERT_TRUE(listener
                    .startReceiving(listenQueue,
                                    [&](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
                                        // Slots start at 126; wait for the levels, not the first zeros.
                                        if (bytes.size() < 126 + 11) return;
                                        // Slot n lies at byte 125 + n, since byte 125 holds the
                                        // start code. For 1234 the two bytes are 4 and 210, and 4
                                        // << 8 | 210 is 1234. The size check above covers byte
                                        // 136, the last one read here.
                                        if ((bytes[125 + 10] << 8 | bytes[125 + 11]) != expected) return;
                                        std::lock_guard lock(mutex);
                                        // Keeps the first match, so later packets do not replace
                                        // what the code after the wait reads without the lock.
                                        if (caught.empty()) caught.assign(bytes.begin(), bytes.end());
                                    })
                    .ok());

    start();
    const bool seen = sendUntil([&] {
        std::lock_guard lock(mutex);
        return !caught.empty();
    });
    // Read before the assertion, so that its message tells whether the tracker failed to arrive or
    // the level failed to go out.
    const std::size_t cachedInputs = network->inputCaches()->cache(InputSystemType::psn2)->inputs().size();
    const int level = network->sacnEngine().outputLevel(7, 10, true);
    listener.close();
    ASSERT_TRUE(seen) << "no level " << expected << " on universe 7; cached " << cachedInputs << ", level " << level;

    test::TemporaryFolder folder;
    const auto path = folder.path() / "levels.pcap";
    test::writePcap(path.string(), {{"239.255.0.7", {"127.0.0.1", 50000}, caught}});
    const std::string fields = test::runCommand("tshark -r '" + path.string() +
                                   "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields -E separator=, "
                                   "-e acn.dmx.universe -e acn.dmx.data 2>/dev/null");
    // Slot 10 the coarse byte, 11 the fine one; tshark pads single digits with a blank.
    char slots[16];
    // 1234 becomes " 4 | D2". The dump must show slots 1 to 9 as empty and then these two.
    std::snprintf(slots, sizeof slots, "%2X | %2X", expected >> 8, expected & 0xFF);
    EXPECT_EQ(fields.rfind("7,", 0), 0u) << fields;
    EXPECT_NE(fields.find(std::string("001-020: .. .. .. .. .. .. .. .. .. ") + slots), std::string::npos) << fields;
}

// Both loops send every pass, so the value must be in one of the two passes after the tracker
// is cached: the one under way may still hold the old value.
TEST_F(InputToOutputTest, APosiStageNetDatagramEndsWithinTwoPassesAsTheOSCMessageAndTheUDPText) {
    if (!test::hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    ASSERT_GT(expected, 0);
    const std::uint16_t oscPort = test::freePort();
    test::Oscdump peer(oscPort);
    test::LoopbackReceiver texts;
    for (auto [type, destination] : {std::pair{OutputSystemType::osc, oscPort}, {OutputSystemType::udp, texts.port()}}) {
        auto system = std::make_shared<OutputSystem>();
        system->setType(type);
        ASSERT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(destination)));
        addOutputSystem(system);
    }
    auto osc = follow(OutputSystemType::osc);
    // The text before the = is the OSC address and the value becomes its argument. Integer output
    // makes that argument an i in the dump.
    osc->setOutput("/tracker/x=%@");
    osc->setIntegerOutput(true);
    auto udp = follow(OutputSystemType::udp);
    udp->setOutput("tracker x=%@");
    udp->setIntegerOutput(true);
    start();

    // oscdump listens a moment after it starts; the loop's zeros say when it does.
    std::optional<std::string> first;
    for (int tries = 0; tries < 100 && !first; ++tries) first = peer.line(100);
    ASSERT_EQ(first, std::optional<std::string>("/tracker/x i 0"));
    ASSERT_TRUE(sendUntil([&] { return trackerCached(); })) << "the tracker never reached the input cache";
    // Asking for zero texts returns those received so far, so before marks where the two passes
    // are counted from.
    const std::size_t before = texts.waitFor(0).size();

    const std::string message = "/tracker/x i " + std::to_string(expected);
    std::vector<std::string> lines;
    while (auto line = peer.line(0)) lines.push_back(*line);  // sent before the tracker was cached
    // Two more messages, one per pass. The lines drained above stay in the list, so a pass that
    // ended between the caching and the drain counts too.
    for (int pass = 0; pass < 2; ++pass) {
        if (auto line = peer.line()) lines.push_back(*line);
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), message), lines.end()) << testing::PrintToString(lines);

    // The = does not reach the wire here either: tracker x=%@ with 1234 arrives as tracker x1234.
    const std::string text = "tracker x" + std::to_string(expected);
    const osc::Bytes textBytes(text.begin(), text.end());
    const auto received = texts.waitFor(before + 2);
    ASSERT_GE(received.size(), before + 2);
    // The search ends at before + 2, so a value that shows up later fails the test even if it has
    // been received already. The size check above keeps that end within the vector.
    EXPECT_NE(std::find(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before + 2), textBytes),
              received.begin() + static_cast<std::ptrdiff_t>(before + 2));
}

}  // namespace
}  // namespace pelomar
