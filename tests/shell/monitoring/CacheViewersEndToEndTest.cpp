// PosiStageNet trackers sent to the program's input port on loopback, through its own sockets,
// queues and loops: the input cache viewer shows their cards and the output cache viewer the
// sACN levels of the conversion that follows them, each within two display ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Formatting.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "shell/monitoring/InputCacheViewController.h"
#include "shell/monitoring/OutputCacheViewController.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"
#include "support/NetworkNamespace.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Reads a whole corpus file as raw bytes; binary mode keeps the datagram unaltered on every
// platform. A file that cannot be opened gives an empty vector instead of an error, so a wrong
// name shows up later, at the check that the parse produced inputs.
Bytes seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CacheViewersEndToEnd, TrackersAndTheirLevelsShowWithinTwoDisplayTicks) {
    // The datagrams travel by multicast over the loopback interface, so a host without such a
    // route skips the test instead of failing it.
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    addInputShowClasses();
    addSpatialShowClasses();
    test::TemporaryFolder data;
    test::LogFolderFixture log;
    const Bytes datagram = seed("psn2_packet_fuzz/encoder-data.bin");
    const PacketConversionResult parsed = parsePSN2Packet(datagram);
    ASSERT_TRUE(parsed.hasInputs());
    const InputSystemInput tracker = parsed.inputs.front();
    // The expectation comes from parsing the same bytes that are sent later, so it follows the
    // seed file. An x of 1.234 would give 1234.
    const int expected = static_cast<int>(std::lround(tracker.values.at(0) * 1000));
    // A level above 255 makes the high byte non-zero. With a smaller one the coarse slot would
    // read 0 and could not be told from a slot that received nothing.
    ASSERT_GT(expected, 255) << "the tracker should stand away from the origin";

    std::uint16_t port = 0;
    {
        // Binding to port 0 lets the system choose a free port. The inner block ends the probe's
        // life before the network binds that same number.
        net::UdpSocket probe;
        ASSERT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
        port = probe.localEndpoint().value().port;
    }
    // The show: a PosiStageNet input, a coordinate on the tracker's x and a 16-bit sACN
    // conversion on universe 7 at 10 that takes a thousand times that x.
    Settings show;
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({port});
    psn->setEnabled(true);
    auto sacnInput = std::make_shared<InputSystem_SACN>();
    setShowInputSystems(show, {psn, sacnInput});
    auto sacnOutput = std::make_shared<OutputSystem_SACN>();
    sacnOutput->setEnabled(true);
    show.setOutputSystems({sacnOutput});
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    // The coordinate finds its tracker by system type, identifier and variable name together, so
    // the identifier is taken from the parsed packet and not written out here.
    coordinate->setXIdentifier(tracker.identifier);
    coordinate->setXVariableIdentifier("X");
    coordinate->setXMultiplier(1000);
    setShowCoordinates(show, {coordinate});
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setOutputSystemType(OutputSystemType::sAcn);
    conversion->setEnabled(true);
    conversion->setLinear(true);
    // Input and output both end at 100000, so the linear conversion passes the scaled x through
    // unchanged: 1234 in gives the level 1234.
    conversion->setInputMaxX(100000);
    conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100000);
    conversion->setCoordinateIdentifierRunning(1);
    // A 16-bit level fills two slots, the high byte at address 10 and the low byte at 11.
    conversion->setBit16(true);
    conversion->setOutputUniverse(7);
    conversion->setOutputAddress(10);
    show.setConversions({conversion});

    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue engineMain{"engine main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    Display display{displayQueue, displayQueue};
    Device device;
    UdpHubSocketFactory sockets;
    // The services refer to the show, device, display and queues above. Those are declared first,
    // so they are destroyed after the network.
    auto network = std::make_unique<Network>(
        test::engineServices(show, device, display, engineMain, clock, test::hubOn(clock, sockets)));
    network->startNetworking();
    network->startOutput();
    ASSERT_TRUE(psn->started());

    // The two viewers as the router opens them, on a main queue this test drains.
    dispatch::ManualQueue main{"main"};
    auto input = InputCacheViewController::make({.device = device,
                                                 .main = main,
                                                 .show = [&show]() -> Settings& { return show; },
                                                 .requestNames = [](std::size_t) { return false; }});
    input->setInternalInputCaches(network->inputCaches());
    const auto& caches = network->inputCaches()->caches();
    // The row is looked up by system type because the show holds two input systems and their order
    // in the cache list is not assumed.
    for (std::size_t row = 0; row < caches.size(); ++row) {
        if (caches[row]->inputSystemType() == InputSystemType::psn2) input->cacheSelectionChanged(row);
    }
    ASSERT_TRUE(input->selectedInputCache());
    auto output = OutputCacheViewController::make({.device = device,
                                                   .main = main,
                                                   .sacn = network->sacnEngine(),
                                                   .converting = [&network] { return network->converting(); }});
    output->setInternalOutputCaches(network->outputCaches()->caches());
    // The list is read from the engine and handed back so that both sides index the same order.
    // The selection below is a position in this list, not the universe number 7.
    const std::vector<std::uint16_t> universes = output->engineOutputUniverses();
    output->setInternalOutputUniverses(universes);
    const auto seven = std::find(universes.begin(), universes.end(), 7);
    ASSERT_NE(seven, universes.end()) << "the conversion's universe is an output universe";
    output->universeSelectionChanged(static_cast<std::size_t>(seven - universes.begin()));
    GridTextViewController grid;
    // One display tick: both viewers refresh first, then a single drain runs whatever they queued
    // on main.
    const auto tick = [&] {
        input->displayRefresh(false, false);
        output->displayRefresh(false, false);
        main.drain();
    };
    // A tick before anything is sent proves the viewer starts empty, so a later card can only come
    // from the datagrams.
    tick();
    ASSERT_EQ(input->numberOfItems(grid), 0u);

    // The tracker sends as trackers do, every 10 ms; the display ticks every 100 ms.
    net::UdpSocket sender;
    ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
    std::atomic<bool> sending{true};
    // No fatal assertion may stand between this line and the join: ASSERT returns from the
    // function at once, and destroying a thread that is still joinable ends the process.
    std::thread trackerThread([&] {
        while (sending) {
            (void)sender.sendTo(datagram, psn->multicastGroup(), port);
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto firstSent = std::chrono::steady_clock::now();
    // Both waits count from the same start, so time spent in the first tick does not push the
    // second beyond 200 ms.
    std::this_thread::sleep_until(firstSent + 100ms);
    tick();
    std::this_thread::sleep_until(firstSent + 200ms);
    tick();
    sending = false;
    trackerThread.join();

    ASSERT_GE(input->numberOfItems(grid), 1u) << "no card after two ticks";
    const GridTextViewItem card = *input->itemAt(0, grid);
    EXPECT_EQ(card.title, tracker.identifier);
    EXPECT_EQ(card.xPos, formatCoordinate(tracker.values.at(0)));
    EXPECT_EQ(card.posTitle, "Position (m)");
    // Columns count from zero, so slot 10 is column 9 and slot 11 is column 10. Row 0 stands for
    // the selected universe's levels here.
    const auto coarse = output->textForCell(9, 0, grid);
    const auto fine = output->textForCell(10, 0, grid);
    ASSERT_TRUE(coarse && fine) << "no levels after two ticks";
    // For a level of 1234 the coarse slot reads 4 and the fine slot 210, since 4 * 256 + 210 =
    // 1234.
    EXPECT_EQ(coarse->text, std::to_string(expected >> 8));
    EXPECT_EQ(fine->text, std::to_string(expected & 0xFF));
    EXPECT_EQ(coarse->color.system, SystemColor::label) << "a driven slot";
    // Column 11 is slot 12, just past the pair the conversion writes, so it must keep the dimmed
    // colour of a slot nobody drives.
    EXPECT_EQ(output->textForCell(11, 0, grid)->color.system, SystemColor::disabledControlText);

    network->shutdown();
    // The empty task returns only once the serial queue has run what was queued before it, so work
    // left there by the shutdown ends while the objects it uses still exist.
    engineMain.sync([] {});
}

}  // namespace
}  // namespace pelomar
