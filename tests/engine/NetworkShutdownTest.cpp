// The engine built, run with inputs and outputs of each kind, shut down and freed, in a
// build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over every library
// it reaches: what it leaks, or touches once freed, fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackReceiver.h"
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
#include "protocols/osc/OSCMessage.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/NetworkNamespace.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint16_t freePort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
    return probe.localEndpoint().value().port;
}

std::shared_ptr<Conversion> following(OutputSystemType type, const std::string& output) {
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setOutputSystemType(type);
    conversion->setEnabled(true);
    conversion->setLinear(true);
    conversion->setInputMaxX(100000);
    conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
    conversion->setCoordinateIdentifierRunning(1);
    conversion->setOutput(output);
    conversion->setIntegerOutput(true);
    conversion->setOutputUniverse(7);
    conversion->setOutputAddress(10);
    return conversion;
}

// A tracker on a PosiStageNet input, OSC remote control, the output loop, the OSC, UDP and
// sACN outputs and their loops all run on real threads until the tracker's value comes out;
// then the engine is shut down and freed while the tracker and the remote go on sending.
TEST(NetworkShutdown, ARunningNetworkIsFreedWithNothingLeftRunningOrLeaked) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    addInputShowClasses();
    addSpatialShowClasses();
    const Bytes datagram = seed("psn2_packet_fuzz/encoder-data.bin");
    const PacketConversionResult parsed = parsePSN2Packet(datagram);
    ASSERT_TRUE(parsed.hasInputs());

    Settings show;
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({freePort()});
    psn->setEnabled(true);
    auto remote = std::make_shared<InputSystem>();
    remote->setType(InputSystemType::osc);
    remote->setPorts({freePort()});
    remote->setEnabled(true);
    setShowInputSystems(show, {psn, remote});
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    coordinate->setXIdentifier(parsed.inputs.front().identifier);
    coordinate->setXVariableIdentifier("X");
    coordinate->setXMultiplier(1000);
    setShowCoordinates(show, {coordinate});
    test::LoopbackReceiver oscPeer;
    test::LoopbackReceiver textPeer;
    std::vector<std::shared_ptr<OutputSystem>> outputs{std::make_shared<OutputSystem_SACN>()};
    for (auto [type, port] : {std::pair{OutputSystemType::osc, oscPeer.port()}, {OutputSystemType::udp, textPeer.port()}}) {
        auto system = std::make_shared<OutputSystem>();
        system->setType(type);
        system->setRate(10);
        ASSERT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(port)));
        outputs.push_back(std::move(system));
    }
    for (const auto& system : outputs) system->setEnabled(true);
    show.setOutputSystems(outputs);
    show.setConversions({following(OutputSystemType::osc, "/tracker/x=%@"),
                         following(OutputSystemType::udp, "tracker x=%@"), following(OutputSystemType::sAcn, "")});

    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue main{"main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    dispatch::SerialQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    UdpHubSocketFactory sockets;
    auto serial = [&clock](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, clock);
    };
    auto network = std::make_unique<Network>(
        test::engineServices(show, device, display, main, clock, test::hubOn(clock, sockets), serial));
    network->startNetworking();
    network->startOutput();
    ASSERT_TRUE(psn->started());
    ASSERT_TRUE(remote->started());

    // The tracker and the remote send on their own threads, before, during and after the end.
    std::atomic<bool> sending{true};
    std::thread senders([&] {
        net::UdpSocket socket;
        (void)socket.setMulticastInterface("lo");
        const Bytes start = osc::encodeOSCMessage({"/pelomar/output/start/primary", {}}).value();
        while (sending) {
            (void)socket.sendTo(datagram, psn->multicastGroup(), static_cast<std::uint16_t>(psn->ports().front()));
            (void)socket.sendTo(start, "127.0.0.1", static_cast<std::uint16_t>(remote->ports().front()));
            std::this_thread::sleep_for(5ms);
        }
    });
    bool out = false;
    for (int i = 0; i < 400 && !out; ++i) {
        std::this_thread::sleep_for(10ms);
        for (const osc::Bytes& sent : oscPeer.waitFor(0)) {
            const auto decoded = osc::decodeOSCPacket(sent);
            if (!decoded || decoded.value().empty()) continue;
            const auto& arguments = decoded.value().front().arguments;
            if (!arguments.empty() && arguments.front() != osc::OSCArgument{std::int32_t{0}}) out = true;
        }
    }
    EXPECT_TRUE(out) << "the tracker's value never came out";

    network->shutdown();
    main.sync([] {});
    // Nothing of the engine sends any more; what it sent before the end may still be on its way.
    net::UdpSocket marker;
    (void)oscPeer.settled(marker);
    (void)textPeer.settled(marker);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(oscPeer.settled(marker).empty());
    EXPECT_TRUE(textPeer.settled(marker).empty());
    network.reset();
    std::this_thread::sleep_for(50ms);
    sending = false;
    senders.join();
}

}  // namespace
}  // namespace pelomar
