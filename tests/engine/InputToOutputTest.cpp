// A PosiStageNet datagram sent to the input port, through the program's own sockets,
// queues and loops, out as the sACN levels of the conversion that follows it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/Device.h"
#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One raw-IPv4 record (link type 101) so tshark reads the datagram without a live capture.
void writePcap(const std::filesystem::path& path, const Bytes& payload) {
    auto le32 = [](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto le16 = [](Bytes& b, std::uint16_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    Bytes ip = {0x45, 0x00, 0, 0, 0x00, 0x01, 0x00, 0x00, 0x01, 0x11, 0, 0, 127, 0, 0, 1, 239, 255, 0, 7};
    const auto total = static_cast<std::uint16_t>(20 + 8 + payload.size());
    ip[2] = static_cast<std::uint8_t>(total >> 8);
    ip[3] = static_cast<std::uint8_t>(total);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum += std::uint32_t{ip[i]} << 8 | ip[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = static_cast<std::uint8_t>(~sum >> 8);
    ip[11] = static_cast<std::uint8_t>(~sum);
    const auto udpLength = static_cast<std::uint16_t>(8 + payload.size());
    Bytes udp = {0xC3, 0x50, 0x15, 0xC0, static_cast<std::uint8_t>(udpLength >> 8), static_cast<std::uint8_t>(udpLength),
                 0x00, 0x00};
    Bytes file;
    for (std::uint32_t v : {0xA1B2C3D4u}) le32(file, v);
    le16(file, 2);
    le16(file, 4);
    for (std::uint32_t v : {0u, 0u, 65535u, 101u, 1u, 0u, std::uint32_t{total}, std::uint32_t{total}}) le32(file, v);
    file.insert(file.end(), ip.begin(), ip.end());
    file.insert(file.end(), udp.begin(), udp.end());
    file.insert(file.end(), payload.begin(), payload.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    return output;
}

TEST(InputToOutput, APosiStageNetDatagramEndsAsTheFollowingConversionsSACNLevels) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    addInputShowClasses();
    addSpatialShowClasses();
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    auto serial = [&clock](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, clock);
    };
    dispatch::SerialQueue main("main", clock);
    dispatch::SerialQueue displayQueue("display", clock);
    dispatch::SerialQueue displayDelegate("display delegate", clock);
    Display display(displayQueue, displayDelegate);
    Device device;
    UdpHubSocketFactory sockets;
    Settings show;

    const Bytes datagram = seed("psn2_packet_fuzz/encoder-data.bin");
    const PacketConversionResult parsed = parsePSN2Packet(datagram);
    ASSERT_TRUE(parsed.hasInputs());
    const InputSystemInput& tracker = parsed.inputs.front();

    std::uint16_t port = 0;
    {
        net::UdpSocket probe;
        ASSERT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
        port = probe.localEndpoint().value().port;
    }
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({port});
    psn->setEnabled(true);
    // The show's sACN input holds the universe registrations, listening or not.
    auto sacnInput = std::make_shared<InputSystem_SACN>();
    sacnInput->setType(InputSystemType::sAcn);
    setShowInputSystems(show, {psn, sacnInput});
    auto output = std::make_shared<OutputSystem_SACN>();
    output->setEnabled(true);
    show.setOutputSystems({output});

    // The tracker's x, a thousand times, on universe 7 at 10 and 11 (16-bit).
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    coordinate->setXIdentifier(tracker.identifier);
    coordinate->setXVariableIdentifier("X");
    coordinate->setXMultiplier(1000);
    setShowCoordinates(show, {coordinate});
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setEnabled(true);
    conversion->setLinear(true);
    conversion->setBit16(true);
    conversion->setInputMaxX(100000);
    conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
    conversion->setCoordinateIdentifierRunning(1);
    conversion->setOutputUniverse(7);
    conversion->setOutputAddress(10);
    show.setConversions({conversion});
    const int expected = static_cast<int>(std::lround(tracker.values.at(0) * 1000));
    ASSERT_GT(expected, 0) << "the tracker should stand away from the origin";

    // What goes out on universe 7, caught as the console would.
    net::UdpSocket listener;
    ASSERT_TRUE(listener.enablePortReuse().ok());
    ASSERT_TRUE(listener.bindToPortOnAllInterfaces(5568).ok());
    ASSERT_TRUE(listener.joinGroupOnInterface("239.255.0.7", "lo").ok());
    dispatch::SerialQueue listenQueue("listener", clock);
    std::mutex mutex;
    Bytes caught;
    ASSERT_TRUE(listener
                    .startReceiving(listenQueue,
                                    [&](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
                                        // Slots start at 126; wait for the levels, not the first zeros.
                                        if (bytes.size() < 126 + 11) return;
                                        if ((bytes[125 + 10] << 8 | bytes[125 + 11]) != expected) return;
                                        std::lock_guard lock(mutex);
                                        if (caught.empty()) caught.assign(bytes.begin(), bytes.end());
                                    })
                    .ok());

    auto network = std::make_unique<Network>(Network::Services{
        .show = [&show]() -> Settings& { return show; },
        .device = device,
        .display = display,
        .main = main,
        .clock = clock,
        .makeQueue = serial,
        .inputCacheQueues = InputCaches::serialQueues(),
        .engine = std::make_shared<SACNHub>(SACNHubEnvironment{&clock, serial, &sockets}),
        .quit = {},
        .steps = nullptr,
    });
    network->startNetworking();
    network->startOutput();
    ASSERT_TRUE(psn->started());

    net::UdpSocket sender;
    ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
    bool seen = false;
    // Datagrams are sent as a tracker does, until the levels are out.
    for (int i = 0; i < 400 && !seen; ++i) {
        ASSERT_TRUE(sender.sendTo(datagram, psn->multicastGroup(), port).ok());
        std::this_thread::sleep_for(10ms);
        std::lock_guard lock(mutex);
        seen = !caught.empty();
    }
    const std::size_t cachedInputs = network->inputCaches()->cache(InputSystemType::psn2)->inputs().size();
    const int level = network->sacnEngine().outputLevel(7, 10, true);
    network->stopLoopsForExit();
    network->stopInputs(showInputSystems(show));
    network->sacnEngine().stopOutput();
    listener.close();
    // As in the program, the engine is never freed: work it queued may still be running.
    (void)network.release();
    ASSERT_TRUE(seen) << "no level " << expected << " on universe 7; cached " << cachedInputs << ", level " << level;

    test::TemporaryFolder folder;
    const auto path = folder.path() / "levels.pcap";
    writePcap(path, caught);
    const std::string fields = run("tshark -r '" + path.string() +
                                   "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields -E separator=, "
                                   "-e acn.dmx.universe -e acn.dmx.data 2>/dev/null");
    // Slot 10 the coarse byte, 11 the fine one; tshark pads single digits with a blank.
    char slots[16];
    std::snprintf(slots, sizeof slots, "%2X | %2X", expected >> 8, expected & 0xFF);
    EXPECT_EQ(fields.rfind("7,", 0), 0u) << fields;
    EXPECT_NE(fields.find(std::string("001-020: .. .. .. .. .. .. .. .. .. ") + slots), std::string::npos) << fields;
}

}  // namespace
}  // namespace pelomar
