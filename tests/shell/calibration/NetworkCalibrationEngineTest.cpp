// Capture against the running engine on loopback: our sACN package's source sends levels
// from threads of its own, the network receives them on either sACN engine, and a capture
// in the quick calibration window stores exactly the levels that were on the wire (tshark
// reads the same packets) at the pose the coordinate cache holds.
#include "shell/calibration/NetworkCalibrationEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <tuple>
#include <mutex>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/Source.h"
#include "sacn_service/hub/HubSocket.h"
#include "sacn_service/hub/SACNHub.h"
#include "sacn_service/service/SACNService.h"
#include "shell/calibration/CalibrationFakes.h"
#include "shell/calibration/QuickCalibrationViewController.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/NetworkNamespace.h"
#include "support/SACNWire.h"
#include "support/ShellFakes.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// A universe no other test sends on: the tests share one namespace.
constexpr std::uint16_t kUniverse = 4303;
// The half is exact in binary, so the stored X can be compared with EXPECT_EQ instead of a
// tolerance.
constexpr double kPoseX = 1250.5;

enum class EngineKind { hub, service };

std::shared_ptr<dispatch::Queue> serial(const std::string& label) {
    return std::make_shared<dispatch::SerialQueue>(label, dispatch::SystemClock::shared());
}

// The conversions built here share one universe and coordinate 1, and differ in type, address and
// width. Sharing the coordinate means a single cached pose has to serve the whole capture.
std::shared_ptr<Conversion> conversion(ConversionType type, std::int64_t address, bool bit16) {
    auto c = std::make_shared<Conversion>(false);
    c->setConversionType(type);
    c->setDimensions(Dimensions::oneX);
    c->setBit16(bit16);
    c->setCoordinateIdentifier(1);
    c->setOutputUniverse(kUniverse);
    c->setOutputAddress(address);
    return c;
}

// Runs each test once per engine kind, chosen in make(). Member order matters: the network comes
// last, so it is destroyed before the sockets, queues, display and show it was built from. A
// member added for the network to use belongs above it.
class NetworkCalibrationEngineTest : public ::testing::TestWithParam<EngineKind> {
protected:
    NetworkCalibrationEngineTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto sacnInput = std::make_shared<InputSystem_SACN>();
        sacnInput->setType(InputSystemType::sAcn);
        sacnInput->setInterfaceIdentifiers({0});
        sacnInput->setEnabled(true);
        setShowInputSystems(show, {sacnInput});
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        coordinate->setAxisOffset(CoordinateAxis::x, kPoseX);
        setShowCoordinates(show, {coordinate});
        // The three conversions are declared further down, but their initialisers have run by the
        // time this constructor body does, so the pointers are already set.
        show.setConversions({byte, wide, intensity});
    }
    ~NetworkCalibrationEngineTest() override {
        if (!network) return;
        // Shutdown may leave work on the main queue. The empty sync returns once the tasks queued
        // before it have run, so none of them meets a destroyed network. A skipped test never
        // makes a network and returns above.
        network->shutdown();
        main.sync([] {});
    }

    void make() {
        std::shared_ptr<SACNEngine> engine;
        if (GetParam() == EngineKind::hub) {
            engine = std::make_shared<SACNHub>(SACNHubEnvironment{&clock, serial, &hubSockets});
        } else {
            SACNService::Settings settings;
            settings.sourceName = "Pelomar";
            engine = std::make_shared<SACNService>(
                SACNServiceEnvironment{&clock, serial, &componentSockets, &componentSockets}, std::move(settings));
        }
        network = std::make_unique<Network>(test::engineServices(show, device, display, main, clock, engine, serial));
    }
    void start() {
        make();
        network->startNetworking();
    }

    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue main{"main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    dispatch::SerialQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    UdpHubSocketFactory hubSockets;
    sacn::ComponentSocketFactory componentSockets;
    Settings show;
    // 8-bit at 20, 16-bit at 100/101, a 16-bit intensity at 200/201.
    std::shared_ptr<Conversion> byte = conversion(ConversionType::array, 20, false);
    std::shared_ptr<Conversion> wide = conversion(ConversionType::array, 100, true);
    std::shared_ptr<Conversion> intensity = conversion(ConversionType::arrayIntensity, 200, true);
    std::unique_ptr<Network> network;
};

TEST_P(NetworkCalibrationEngineTest, CaptureStoresTheLevelsOnTheWireAtTheCachedPose) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";

    start();
    NetworkCalibrationEngine engine(*network);
    ASSERT_TRUE(engine.coordinatePoses().has_value());
    EXPECT_EQ(engine.coordinatePoses()->size(), 1u);

    // Declared before the capture, which fills the list from its own queue through references.
    // Reverse destruction order then ends the capture before the mutex and the list go away.
    std::mutex mutex;
    std::vector<test::Captured> captured;
    dispatch::SerialQueue captureQueue("capture", clock);
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [&](test::Captured datagram) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(datagram));
    });

    // The array counts from zero while addresses count from one, so address 20 is index 19. The
    // 16-bit pair at 100/101 sits at indexes 99 and 100, coarse byte first: 0x12 and 0x34 give
    // 0x1234.
    SACNLevels levels{};
    levels[19] = 173;
    levels[99] = 0x12;
    levels[100] = 0x34;
    // Coarse 128 and fine 0 make 32768, which is 50.0008 percent of 65535 and rounds to the 50
    // expected at the end.
    levels[199] = 128;
    levels[200] = 0;
    auto sourceQueue = serial("source");
    auto sourceDelegateQueue = serial("source delegate");
    sacn::sACNSource source(*sourceQueue, *sourceDelegateQueue, componentSockets,
                            {"Desk", Uuid::generate(), sacn::sACNIPMode::ipv4Only, {"lo"}, 100});
    ASSERT_TRUE(source.addUniverse(sacn::sACNSourceUniverse(kUniverse, std::nullopt, levels)).ok());
    ASSERT_TRUE(source.startOutput(true).ok());

    // The package's receiver samples for a while before it reports levels.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Waits on the 16-bit pair because 0x1234 needs both bytes to have arrived, which a single
    // slot would not prove. The deadline turns a silent network into the failure below instead of
    // a hang.
    while (engine.receivedLevel(kUniverse, 100, true) != 0x1234 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(engine.receivedLevel(kUniverse, 100, true), 0x1234) << "no levels reached the engine";

    // From here the window's work runs on manual queues that this thread drains, while the engine
    // and the source keep running in real time. The capture is therefore finished when run()
    // returns.
    dispatch::ManualClock manual;
    dispatch::ManualQueue windowMain{"window main", manual};
    dispatch::ManualQueue calibration{"calibration", manual};
    test::RecordingQuickCalibrationView view;
    test::ScriptedAlerts alerts;
    test::CountingShowStore store;
    auto controller = std::make_shared<QuickCalibrationViewController>(QuickCalibrationViewController::Services{
        .view = view, .alerts = alerts, .engine = engine, .store = store, .main = windowMain, .calibrationQueue = calibration});
    auto run = [&] {
        // Work on one queue can post to the other, so the loop goes on until a pass finds both
        // empty.
        while (calibration.drain() + windowMain.drain() > 0) {
        }
    };
    controller->conversionSelectionChanged({byte, wide, intensity});
    run();
    controller->captureAll();
    run();
    // The capture reads on its own queue; on a busy machine its first datagram may still be on the way.
    const auto captureDeadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < captureDeadline) {
        {
            // The lock covers the check alone. Holding it through the sleep would block the
            // callback that this loop is waiting for.
            std::lock_guard lock(mutex);
            if (!captured.empty()) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    source.stopOutput();

    std::vector<test::Captured> frames;
    {
        std::lock_guard lock(mutex);
        frames = captured;
    }
    ASSERT_FALSE(frames.empty());
    test::TemporaryFolder folder;
    const std::string pcap = (folder / "capture.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_FALSE(decoded.empty()) << "tshark did not dissect the frames as E1.31";
    EXPECT_FALSE(decoded.back().malformed);
    const std::vector<int>& wire = decoded.back().slots;
    // The highest index read below is 200, the fine byte of the intensity, so at least 201 slots
    // must be present.
    ASSERT_GE(wire.size(), 201u);

    // The expected values are computed from the bytes tshark decoded, not from what was sent. The
    // 8-bit value is the slot itself, the 16-bit one is coarse x 256 + fine, and the intensity is
    // a whole percentage of 65535.
    for (const auto& [name, c, expected] :
         {std::tuple{"8-bit", byte, double(wire[19])}, std::tuple{"16-bit", wide, double(wire[99] * 256 + wire[100])},
          std::tuple{"16-bit intensity", intensity, std::round((wire[199] * 256 + wire[200]) / 65535.0 * 100)}}) {
        SCOPED_TRACE(name);
        const auto points = c->calibrationPoints();
        ASSERT_EQ(points->size(), 1u);
        EXPECT_EQ(points->front()->output, expected);
        EXPECT_EQ(points->front()->inputX, kPoseX);
        EXPECT_FALSE(points->front()->inputY.has_value());
    }
    // These literals tie the result back to the levels given to the source. Without them a wrong
    // level that appeared both on the wire and in the engine would pass.
    EXPECT_EQ(byte->calibrationPoints()->front()->output, 173);
    EXPECT_EQ(wide->calibrationPoints()->front()->output, 0x1234);
    EXPECT_EQ(intensity->calibrationPoints()->front()->output, 50);
}

TEST_P(NetworkCalibrationEngineTest, BeforeNetworkingStartsThereIsNoCoordinateCacheAndNoLevel) {
    make();
    NetworkCalibrationEngine engine(*network);
    EXPECT_FALSE(engine.coordinatePoses().has_value());
    EXPECT_EQ(engine.receivedLevel(kUniverse, 20, false), 0);
    // The fine byte of a 16-bit value at 512 would be slot 513, past the end of the universe, so
    // the read has to give 0 and not run over.
    EXPECT_EQ(engine.receivedLevel(kUniverse, 512, true), 0) << "no fine byte after the last slot";
}

INSTANTIATE_TEST_SUITE_P(BothEngines, NetworkCalibrationEngineTest,
                         ::testing::Values(EngineKind::hub, EngineKind::service),
                         [](const auto& param) { return param.param == EngineKind::hub ? "Hub" : "Service"; });

}  // namespace
}  // namespace pelomar
