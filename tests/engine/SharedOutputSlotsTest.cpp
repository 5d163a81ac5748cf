// Conversions that share sACN slots, edited as the outline edits them while the program's
// network sends: the per-slot priorities (START code 0xDD) on the wire, as tshark reads them.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "protocols/sacn/ComponentSocket.h"
#include "sacn_service/service/SACNService.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSlotsShown = 24;

// On coordinate 1, so that every pass writes its level: a slot takes its priority only with one.
std::shared_ptr<Conversion> onUniverseOne(ConversionType type, std::int64_t address, bool bit16) {
    auto c = Conversion::make(type, false, 1);
    c->setOutputSystemType(OutputSystemType::sAcn);
    c->setCoordinateIdentifier(1);
    c->setCoordinateIdentifierRunning(1);
    c->setOutputUniverse(1);
    c->setOutputAddress(address);
    c->setBit16(bit16);
    c->setEnabled(true);
    return c;
}

// The same level wherever the coordinate is.
std::shared_ptr<Conversion> flatOnUniverseOne(std::int64_t address, double level) {
    auto c = onUniverseOne(ConversionType::array, address, false);
    for (int k = 0; k < Conversion::kOutputCornerCount; ++k) c->setOutputCorner(k, level);
    return c;
}

using Heard = test::HeardFromSource;

class SharedOutputSlotsTest : public ::testing::TestWithParam<const char*> {
protected:
    SharedOutputSlotsTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto coordinate = std::make_shared<Coordinate>();
        coordinate->setIdentifier(1);
        setShowCoordinates(show, {coordinate});
        // The show's sACN input holds the universe registrations, listening or not.
        auto sacnInput = std::make_shared<InputSystem_SACN>();
        sacnInput->setType(InputSystemType::sAcn);
        setShowInputSystems(show, {sacnInput});
        system->setEnabled(true);
        show.setOutputSystems({system});
    }
    ~SharedOutputSlotsTest() override {
        if (!network) return;
        network->shutdown();
        main.sync([] {});
    }

    void start() {
        std::shared_ptr<SACNEngine> engine;
        if (std::string(GetParam()) == "hub") {
            engine = test::hubOn(clock, hubSockets);
        } else {
            engine = std::make_shared<SACNService>(
                SACNServiceEnvironment{&clock, test::serialQueuesOn(clock), &serviceSockets, &serviceSockets},
                SACNService::Settings{.sourceName = "Pelomar"});
        }
        network = std::make_unique<Network>(test::engineServices(show, device, display, main, clock, engine));
        network->startNetworking();
        network->startOutput();
    }
    ConversionOutput output() { return ConversionOutput(&network->conversionOutputEngine()); }

    // The per-slot priorities of universe 1 in the second 0xDD packet sent after now (the
    // first may have been made before the last edit reached the engine), decoded by tshark.
    std::vector<int> prioritiesOnTheWire() {
        std::unique_lock lock(mutex);
        const std::size_t from = caught.size();
        std::size_t second = 0;
        const bool came = arrived.wait_for(lock, 5s, [&] {
            int seen = 0;
            for (std::size_t i = from; i < caught.size(); ++i) {
                if (caught[i].bytes[125] == 0xDD && ++seen == 2) second = i;
            }
            return seen >= 2;
        });
        EXPECT_TRUE(came) << "no per-slot priorities on universe 1";
        if (!came) return {};
        const test::Captured packet = caught[second];
        lock.unlock();
        const auto path = folder.path() / "priorities.pcap";
        test::writePcap(path.string(), {packet});
        const std::vector<test::Decoded> frames = test::decodeWithTshark(path.string());
        EXPECT_EQ(frames.size(), 1u);
        if (frames.empty()) return {};
        EXPECT_EQ(frames.front().universe, 1);
        EXPECT_EQ(frames.front().startCode, 0xDD);
        std::vector<int> slots = frames.front().slots;
        slots.resize(kSlotsShown);
        return slots;
    }
    // The priority on each of the 1-based slots, 0 on the others.
    std::vector<int> prioritiesAt(std::initializer_list<std::size_t> slots) const {
        std::vector<int> expected(kSlotsShown, 0);
        for (std::size_t slot : slots) expected[slot - 1] = static_cast<int>(system->perSlotPriority());
        return expected;
    }

    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue main{"main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    dispatch::SerialQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    std::shared_ptr<OutputSystem_SACN> system = std::make_shared<OutputSystem_SACN>();
    UdpHubSocketFactory hubSockets;
    sacn::ComponentSocketFactory serviceSockets;
    std::unique_ptr<Network> network;
    test::TemporaryFolder folder;

    dispatch::SerialQueue captureQueue{"capture", clock};
    std::mutex mutex;
    std::condition_variable arrived;
    // Until what a merging receiver heard from everything caught so far satisfies `done`.
    bool waitUntilHeard(const std::function<bool(const Heard&)>& done) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 5s, [&] {
            Heard heard;
            for (const test::Captured& packet : caught) heard.hear(packet.bytes);
            return done(heard);
        });
    }

    std::vector<test::Captured> caught;  // the data packets of universe 1, in order
    test::GroupCapture capture{"239.255.0.1", captureQueue, [this](test::Captured packet) {
                                   if (packet.bytes.size() < 126) return;
                                   std::lock_guard lock(mutex);
                                   caught.push_back(std::move(packet));
                                   arrived.notify_all();
                               }};
};

INSTANTIATE_TEST_SUITE_P(BothEngines, SharedOutputSlotsTest, ::testing::Values("hub", "service"),
                         [](const auto& param) { return std::string(param.param); });

// A 3D conversion's 16-bit pan on 1/2 and an array on 1/1 run; a new 16-bit array lands on
// 1/1, moves to 1/20 and is deleted: slots 1 to 3 keep their priority throughout.
TEST_P(SharedOutputSlotsTest, MovingAConversionOffSharedSlotsKeepsTheirPerSlotPriorities) {
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed";
    show.setConversions({onUniverseOne(ConversionType::sourceTargetPanTilt, 2, true),
                         onUniverseOne(ConversionType::array, 1, false)});
    start();
    EXPECT_EQ(prioritiesOnTheWire(), prioritiesAt({1, 2, 3}));

    // Added as the outline adds one: into the show, its universes, one push.
    auto added = onUniverseOne(ConversionType::array, 1, true);
    auto conversions = show.conversions();
    conversions.push_back(added);
    show.setConversions(conversions);
    ConversionOutputEngine& engine = network->conversionOutputEngine();
    engine.addInputUniverses(sacnUniverses(*added));
    engine.addOutputUniverses(sacnOutputUniverses(*added));
    output().pushOutputs({added});
    EXPECT_EQ(prioritiesOnTheWire(), prioritiesAt({1, 2, 3}));

    output().reassign(added, AddressType::output, 1, 20);
    EXPECT_EQ(prioritiesOnTheWire(), prioritiesAt({1, 2, 3, 20, 21}));

    conversions.pop_back();
    show.setConversions(conversions);
    output().removeRegistrations(added);
    EXPECT_EQ(prioritiesOnTheWire(), prioritiesAt({1, 2, 3}));
}

// A console merged under the program at a lower priority keeps a slot until the program takes
// it and gets it back when the program lets go; in between it shows the program's level, never
// a 0 or the level the slot had before. Read packet by packet from what the program sent while
// a conversion is enabled, disabled, enabled again, moved and removed.
TEST_P(SharedOutputSlotsTest, ASlotsPriorityAndLevelNeverDisagreeOnTheWire) {
    auto steady = flatOnUniverseOne(8, 77);
    auto moving = flatOnUniverseOne(5, 200);
    moving->setEnabled(false);
    show.setConversions({steady, moving});
    start();
    const int perSlot = static_cast<int>(system->perSlotPriority());
    auto holds = [perSlot](std::size_t address, int level) {
        return [=](const Heard& h) { return h.priority[address - 1] == perSlot && h.level[address - 1] == level; };
    };
    auto lets = [](std::size_t address) { return [=](const Heard& h) { return h.priority[address - 1] == 0; }; };
    ASSERT_TRUE(waitUntilHeard(holds(8, 77)));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<bool(const Heard&)> heard;
    };
    const Step steps[] = {
        {"enabled", [&] { output().change(moving, [&] { moving->setEnabled(true); }); }, holds(5, 200)},
        {"disabled", [&] { output().change(moving, [&] { moving->setEnabled(false); }); }, lets(5)},
        {"enabled again", [&] { output().change(moving, [&] { moving->setEnabled(true); }); }, holds(5, 200)},
        {"moved", [&] { output().reassign(moving, AddressType::output, 1, 20); },
         [&](const Heard& h) { return lets(5)(h) && holds(20, 200)(h); }},
        {"removed",
         [&] {
             show.setConversions({steady});
             output().removeRegistrations(moving);
         },
         lets(20)},
    };
    std::vector<std::pair<std::size_t, const char*>> began;  // the first packet after each step began
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        {
            std::lock_guard lock(mutex);
            began.emplace_back(caught.size(), step.name);
        }
        step.act();
        EXPECT_TRUE(waitUntilHeard(step.heard));
    }

    std::lock_guard lock(mutex);
    Heard heard;
    for (std::size_t i = 0; i < caught.size(); ++i) {
        heard.hear(caught[i].bytes);
        const char* during = "start";
        for (const auto& [first, name] : began)
            if (i >= first) during = name;
        for (const auto& [address, level] : {std::pair{5, 200}, std::pair{20, 200}, std::pair{8, 77}}) {
            if (heard.priority[address - 1] == 0) continue;
            ASSERT_EQ(heard.level[address - 1], level) << "slot " << address << " at priority "
                                                       << heard.priority[address - 1] << ", packet " << i
                                                       << ", once " << during;
        }
    }
}

}  // namespace
}  // namespace pelomar
