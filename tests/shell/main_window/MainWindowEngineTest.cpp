// The main window's controller on the real engine in this process, on loopback: launch
// starts networking after its delay, the status line and the indicator strips follow what
// the engine reports, and Start/Stop turns the sACN output on and off as tshark reads it.
#include "shell/main_window/MainWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/OutputSystem.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/main_window/RealEngineWindow.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/NetworkNamespace.h"
// Qt's keyword macro would eat the wire helpers' field of that name; our code uses Q_SLOTS.
#undef slots
#include "support/SACNWire.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// A universe no other test sends on: the tests share one namespace.
constexpr std::uint16_t kUniverse = 4301;
constexpr std::uint8_t kLevel = 200;
constexpr std::uint8_t kStreamTerminated = 0x40;

const Indicator* titled(const std::vector<Indicator>& strip, const std::string& title) {
    auto found = std::find_if(strip.begin(), strip.end(), [&](const Indicator& i) { return i.title == title; });
    return found == strip.end() ? nullptr : &*found;
}

class MainWindowEngineTest : public test::RealEngineWindow {
protected:
    MainWindowEngineTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        Log::shared().setDelegate({});
        auto input = std::make_shared<InputSystem_SACN>();
        input->setType(InputSystemType::sAcn);
        input->setInterfaceIdentifiers({0});
        input->setEnabled(true);
        setShowInputSystems(show, {input});
        auto output = std::make_shared<OutputSystem_SACN>();
        output->setEnabled(true);
        show.setOutputSystems({output});
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        setShowCoordinates(show, {coordinate});
        auto flat = std::make_shared<Conversion>(false);
        for (int k = 0; k < Conversion::kOutputCornerCount; ++k) flat->setOutputCorner(k, kLevel);
        flat->setEnabled(true);
        flat->setBit16(false);
        flat->setOutputSystemType(OutputSystemType::sAcn);
        flat->setCoordinateIdentifier(1);
        flat->setCoordinateIdentifierRunning(1);  // as a loaded show has it
        flat->setOutputUniverse(kUniverse);
        flat->setOutputAddress(1);
        show.setConversions({flat});
        device.setDelayNetworkStart(true);
    }
    // Before this fixture's members go.
    ~MainWindowEngineTest() override { engine->shutdown(); }

    void runFor(std::chrono::milliseconds time) { dispatch::runFor(clock, {&main}, time); }
    // The engine reports from its own threads; the window hears them once its queue turns.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.drain();
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::vector<test::Captured> frames() {
        std::lock_guard lock(mutex);
        return captured;
    }
    bool levelSeen() {
        for (const test::Captured& c : frames())
            if (c.bytes.size() > 126 && c.bytes[125] == 0 && c.bytes[126] == kLevel) return true;
        return false;
    }
    bool terminatedSeen() {
        for (const test::Captured& c : frames())
            if (c.bytes.size() > 112 && (c.bytes[112] & kStreamTerminated)) return true;
        return false;
    }

    std::mutex mutex;
    std::vector<test::Captured> captured;
};

TEST_F(MainWindowEngineTest, LaunchStartsNetworkingAfterItsDelayAndStartStopTurnsTheSACNOutputOnAndOff) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    dispatch::SerialQueue captureQueue("capture", dispatch::SystemClock::shared());
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [this](test::Captured datagram) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(datagram));
    });

    controller->viewDidLoad();
    runFor(0ms);
    ASSERT_EQ(view.shownSheets().size(), 1u);
    EXPECT_EQ(view.shownSheets()[0]->type, SheetType::networking);
    runFor(5999ms);
    EXPECT_FALSE(engine->networkStarted()) << "networking waits for its delay";
    runFor(1ms);
    EXPECT_TRUE(engine->networkStarted());
    // Closed once the engine's loops have made their first passes.
    EXPECT_TRUE(pumpUntil([&] { return view.shownSheets().empty(); }));

    // What the engine reports reaches the window: sACN in and out started, output stopped.
    ASSERT_TRUE(pumpUntil([&] {
        const Indicator* in = titled(view.indicators[IndicatorStrip::input], "sACN");
        const Indicator* out = titled(view.indicators[IndicatorStrip::output], "sACN");
        return in && in->started && out && out->started && !view.statuses.empty() &&
               view.statuses.back() == "Standalone | Master | Stopped";
    })) << [&] {
        std::string text;
        for (auto strip : {IndicatorStrip::input, IndicatorStrip::output})
            for (const Indicator& i : view.indicators[strip])
                text += i.title + (i.started ? " started " : " stopped ") + (i.active ? "active; " : "idle; ");
        return text;
    }();
    EXPECT_EQ(view.outputRunning, false);
    EXPECT_FALSE(levelSeen()) << "no levels before Start";

    controller->toggleConversion();
    EXPECT_EQ(view.outputRunning, true);
    ASSERT_TRUE(pumpUntil([&] { return view.statuses.back() == "Standalone | Master | Started" && levelSeen(); }))
        << view.statuses.back();
    EXPECT_TRUE(titled(view.indicators[IndicatorStrip::output], "sACN")->active);

    controller->toggleConversion();
    EXPECT_EQ(view.outputRunning, false);
    ASSERT_TRUE(pumpUntil([&] { return view.statuses.back() == "Standalone | Master | Stopped" && terminatedSeen(); }))
        << view.statuses.back();
    // The stream ends with its termination packets; nothing follows them.
    std::this_thread::sleep_for(500ms);
    const std::vector<test::Captured> all = frames();

    test::TemporaryFolder folder;
    const std::string pcap = (folder / "start_stop.pcap").string();
    test::writePcap(pcap, all);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), all.size()) << "tshark did not dissect every frame as E1.31";
    const auto firstTerminated = std::find_if(decoded.begin(), decoded.end(),
                                              [](const test::Decoded& d) { return d.options & kStreamTerminated; });
    ASSERT_NE(firstTerminated, decoded.end());
    int levelFrames = 0;
    for (auto d = decoded.begin(); d != decoded.end(); ++d) {
        EXPECT_FALSE(d->malformed);
        EXPECT_EQ(d->universe, kUniverse);
        if (d < firstTerminated && !d->slots.empty() && d->slots[0] == kLevel) ++levelFrames;
        if (d >= firstTerminated) {
            EXPECT_TRUE(d->options & kStreamTerminated) << "a frame after the stream ended";
        }
    }
    EXPECT_GT(levelFrames, 0);
}

}  // namespace
}  // namespace pelomar
