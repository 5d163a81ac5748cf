// The hub and the sACN package on loopback, with real sockets and queues: the package's
// source heard by the hub, and the hub's output heard by the package's receiver.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/LoopbackSupport.h"
#include "protocols/sacn/RawReceiver.h"
#include "protocols/sacn/Source.h"
#include "support/NetworkNamespace.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"

using namespace pelomar;
using namespace pelomar::testing;
using namespace std::chrono_literals;
using pelomar::sacn::testing::Waiter;

namespace {

// Used in two ways: called directly for a single queue, and handed to the hub, the service and the
// receiver as the factory for their own queues.
std::shared_ptr<dispatch::Queue> serialQueue(const std::string& label) {
    return std::make_shared<dispatch::SerialQueue>(label);
}

SACNLevels ramp() {
    SACNLevels levels;
    // 7 and 256 share no factor, so 256 neighbouring slots hold 256 different values and a shift
    // by a few slots would show. The ramp starts 3, 10, 17 and ends at 252 in slot 512.
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    return levels;
}

// The hub's delegate, waking the test when levels arrive.
struct WaitingDelegate final : SACNEngineDelegate {
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) override {
        waiter.update([&] { received[universe] = levels; });
    }
    void terminationFinished(CompletionAction) override {}
    void logError(const std::string& message) override {
        waiter.update([&] { errors.push_back(message); });
    }
    Waiter waiter;
    std::map<std::uint16_t, SACNLevels> received;
    std::vector<std::string> errors;
};

struct Interop : ::testing::Test {
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so no test opens its sockets without the
        // route.
        if (!pelomar::test::hasLoopbackMulticastRoute()) GTEST_SKIP() << pelomar::test::kNeedsLoopbackMulticast;
    }

    // The engines get plain pointers to these factories. As fixture members they outlive the
    // engines, which are locals of the test bodies.
    UdpHubSocketFactory hubSockets;
    sacn::ComponentSocketFactory componentSockets;
};

TEST_F(Interop, TheHubHearsThePackagesSource) {
    auto delegate = std::make_shared<WaitingDelegate>();
    SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &hubSockets});
    hub.setDelegate(delegate);
    // 300 does not fit in one byte, so it also checks the high byte of the universe number and of
    // its group, 239.255.1.44.
    hub.addReceiveUniverses(std::vector<std::uint16_t>{9, 300});
    ASSERT_TRUE(hub.startReceiving({std::string("lo")}));

    // The source is given references to both queues, so they are declared before it and destroyed
    // after it.
    auto sourceQueue = serialQueue("source");
    auto sourceDelegateQueue = serialQueue("source delegate");
    const Uuid sourceCID = sacn::testing::cidNumber(77);
    sacn::sACNSource source(*sourceQueue, *sourceDelegateQueue, componentSockets,
                            {"Package source", sourceCID, sacn::sACNIPMode::ipv4Only, {"lo"}, 140});
    const SACNLevels levels = ramp();
    // nullopt leaves universe 9 at the source's own priority of 140, while 300 overrides it with
    // 60. The checks on heardSources tell the two apart.
    ASSERT_TRUE(source.addUniverse(sacn::sACNSourceUniverse(9, std::nullopt, levels)).ok());
    ASSERT_TRUE(source.addUniverse(sacn::sACNSourceUniverse(300, 60, filledLevels(255))).ok());
    ASSERT_TRUE(source.startOutput(true).ok());

    // The result is kept for later, so that the source is stopped before a failed assertion can
    // leave the test.
    const bool heard = delegate->waiter.waitFor([&] { return delegate->received.size() == 2; });
    source.stopOutput();
    ASSERT_TRUE(heard) << "no levels reached the hub";
    std::lock_guard lock(delegate->waiter.mutex());
    EXPECT_EQ(delegate->received[9], levels);
    EXPECT_EQ(delegate->received[300], filledLevels(255));
    EXPECT_TRUE(delegate->errors.empty());
    const auto heardSources = hub.heardSources(9);
    ASSERT_EQ(heardSources.size(), 1u);
    EXPECT_EQ(heardSources[0].cid, sourceCID);
    EXPECT_EQ(heardSources[0].priority, 140);
    EXPECT_EQ(hub.heardSources(300)[0].priority, 60);
    EXPECT_EQ(heardSources[0].sourceName.substr(0, 14), "Package source");
    EXPECT_TRUE(hub.isReceiving());
}

// A source that sends only the slots it has: 5, then 200. Both engines hear them, the slots
// past the count at 0.
TEST_F(Interop, BothEnginesHearShortUniverses) {
    SACNLevels levels;
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i % 250 + 1);
    net::UdpSocket sender;
    ASSERT_TRUE(sender.setMulticastInterface("lo").ok());
    // Works through the common SACNEngine interface, so the hub and the service face the same
    // packets. A failing ASSERT inside leaves only this lambda, not the test.
    auto expectHeard = [&](SACNEngine& engine, WaitingDelegate& delegate) {
        engine.addReceiveUniverses(std::vector<std::uint16_t>{21});
        ASSERT_TRUE(engine.startReceiving({std::string("lo")}));
        for (std::size_t slots : {5u, 200u}) {
            SCOPED_TRACE(slots);
            SACNLevels expected{};
            std::copy_n(levels.begin(), slots, expected.begin());
            test::Bytes packet =
                test::shortDataPacket(hubPacket(sacn::testing::cidNumber(90), 21, 100, levels), slots);
            // The package's receiver samples its sources before it reports levels.
            bool heard = false;
            // Sends the packet up to 300 times with waits of up to 20 ms, about 6 s in the worst
            // case. The expected levels begin with 1, so the zeroed entry that received[21]
            // creates on first use does not match them.
            for (int i = 0; i < 300 && !heard; ++i) {
                ++packet[111];  // the sequence number: a receiver drops repeats
                ASSERT_TRUE(sender.sendTo(packet, "239.255.0.21", 5568).ok());
                heard = delegate.waiter.waitFor([&] { return delegate.received[21] == expected; }, 20ms);
            }
            EXPECT_TRUE(heard);
        }
        engine.stopReceiving();
    };
    {
        auto delegate = std::make_shared<WaitingDelegate>();
        SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &hubSockets});
        hub.setDelegate(delegate);
        expectHeard(hub, *delegate);
    }
    {
        // The hub is gone before the service starts, and this delegate begins empty, so nothing
        // the hub heard can pass for the service's.
        auto delegate = std::make_shared<WaitingDelegate>();
        SACNService service(SACNServiceEnvironment{&dispatch::SystemClock::shared(), serialQueue, &componentSockets,
                                                   &componentSockets},
                            SACNService::Settings{.sourceName = "Pelomar"});
        service.setDelegate(delegate);
        expectHeard(service, *delegate);
    }
}

// A take-over right after the once-a-second priorities: its 0xDD packet is on the wire in the
// same tick as the changed levels, not a second later; tshark reads it as such.
TEST_F(Interop, ATakeOversPerSlotPrioritiesGoOutAtOnce) {
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed";
    // Locals are destroyed in reverse order, so the capture goes before the mutex and the list its
    // callback uses, and before the queue it runs on.
    dispatch::SerialQueue captureQueue("capture", dispatch::SystemClock::shared());
    std::vector<test::Captured> caught;
    std::mutex mutex;
    test::GroupCapture capture("239.255.0.14", captureQueue, [&](test::Captured c) {
        std::lock_guard lock(mutex);
        caught.push_back(std::move(c));
    });
    SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &hubSockets});
    hub.addSourceUniverses(std::vector<std::uint16_t>{14});
    ASSERT_TRUE(hub.startOutput({.sourceName = "Hub", .cid = sacn::testing::cidNumber(79), .perSlotPriority = 150,
                                 .interfaces = {std::string("lo")}}));
    hub.setActiveOutput(true);
    auto count = [&] {
        std::lock_guard lock(mutex);
        return caught.size();
    };
    auto isPriorities = [](const test::Captured& c) { return c.bytes.size() == 638 && c.bytes[125] == 0xDD; };
    // The first priorities go out with the first levels.
    for (int i = 0; i < 200 && count() < 2; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(count(), 2u);
    // The slot is not active yet, so no priorities packet with 150 can lie before this point. The
    // range counted below, from here to the packet found, is therefore valid.
    const std::size_t before = count();
    hub.setOutputSlotsActive(14, 1, false, true);
    hub.writeOutputLevel(14, 1, 77, std::nullopt);
    // Long enough for several ticks, yet well short of the second after which the priorities would
    // come anyway.
    std::this_thread::sleep_for(300ms);
    hub.stopOutput();
    // An empty block on the serial queue runs after the captures queued before it, so none of
    // those is still waiting to be stored when the list is read.
    captureQueue.sync([] {});

    std::lock_guard lock(mutex);
    const auto taken = std::find_if(caught.begin(), caught.end(),
                                    [&](const test::Captured& c) { return isPriorities(c) && c.bytes[126] == 150; });
    ASSERT_NE(taken, caught.end()) << "no priorities for the taken slot within 300 ms";
    // Only the levels of the tick that took the change, and of the one after it if the level
    // landed a tick later, went out before it; the next once-a-second packet would follow
    // the change's four repeats.
    const auto levelsBefore = std::count_if(caught.begin() + static_cast<std::ptrdiff_t>(before), taken,
                                            [&](const test::Captured& c) { return !isPriorities(c); });
    EXPECT_LE(levelsBefore, 2);

    test::TemporaryFolder folder;
    const auto path = folder.path() / "takeover.pcap";
    test::writePcap(path.string(), {*taken});
    const std::string fields = test::runCommand("tshark -r '" + path.string() +
                                                "' --enable-heuristic acn -o acn.dmx_enable:TRUE -T fields "
                                                "-E separator=, -e acn.dmx.universe -e acn.dmx.start_code2 2>/dev/null");
    // 221 is 0xDD, the START code. The single line shows that the one packet in the file was read
    // as priorities for universe 14.
    EXPECT_EQ(fields, "14,221\n");
}

// Frames of several trackers written as output passes while the tick runs on its own: every
// packet on the wire carries one pass's values for all of them, never a mix of two frames.
TEST_F(Interop, EveryPacketCarriesOnePassForAllTrackers) {
    dispatch::SerialQueue captureQueue("capture", dispatch::SystemClock::shared());
    std::vector<test::Bytes> caught;
    std::mutex mutex;
    test::GroupCapture capture("239.255.0.15", captureQueue, [&](test::Captured c) {
        std::lock_guard lock(mutex);
        if (c.bytes.size() == 638 && c.bytes[125] == 0x00) caught.push_back(std::move(c.bytes));
    });
    SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &hubSockets});
    hub.addSourceUniverses(std::vector<std::uint16_t>{15});
    ASSERT_TRUE(hub.startOutput({.sourceName = "Hub", .cid = sacn::testing::cidNumber(80),
                                 .interfaces = {std::string("lo")}}));
    hub.setActiveOutput(true);
    // Four trackers, each a 16-bit pan and tilt: frame k puts k + tracker into all four slots.
    constexpr int kTrackers = 4;
    constexpr int kFrames = 3000;
    for (int frame = 1; frame <= kFrames; ++frame) {
        std::vector<SACNOutputWrite> pass;
        for (int tracker = 0; tracker < kTrackers; ++tracker) {
            // The factor 8 leaves room for the tracker number, so dividing by 8 gives back the
            // frame. Frame 100 writes 800 to 803 for its four trackers, and the largest value,
            // 3000 * 8 + 3 = 24003, fits in 16 bits.
            const double value = frame * 8 + tracker;
            pass.push_back({15, 1 + tracker * 4, value, true});
            pass.push_back({15, 3 + tracker * 4, value, true});
        }
        hub.writeOutputValues(pass);
        // Pausing after every fourth frame stretches the writing over at least 750 ms, so it
        // overlaps many ticks.
        if (frame % 4 == 0) std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    hub.stopOutput();
    captureQueue.sync([] {});

    std::lock_guard lock(mutex);
    // With too few packets, mixed could be 0 just for lack of anything to check.
    ASSERT_GT(caught.size(), 20u);
    std::size_t mixed = 0;
    for (const test::Bytes& packet : caught) {
        auto slot16 = [&](int address) { return packet[125 + address] * 256 + packet[126 + address]; };
        // The first tracker's pan names the frame the rest are measured against. With 792 there
        // the frame is 99, so tracker 3 should hold 795, and 803 from frame 100 would count as
        // mixed. Frame 0 means a packet sent before the first pass, with zeros throughout.
        const int frame = slot16(1) / 8;
        for (int tracker = 0; tracker < kTrackers; ++tracker) {
            const int expected = frame == 0 ? 0 : frame * 8 + tracker;
            if (slot16(1 + tracker * 4) != expected || slot16(3 + tracker * 4) != expected) ++mixed;
        }
    }
    EXPECT_EQ(mixed, 0u) << "of " << caught.size() << " packets";
}

// The package's raw receiver reports each packet with its priority and START code.
struct RawRecorder final : sacn::sACNReceiverRawDelegate {
    void socketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receivedSourceData(std::uint16_t, const sacn::sACNReceiverRawSourceData& data) override {
        waiter.update([&] { packets.push_back(data); });
    }
    void samplingStarted(std::uint16_t) override {}
    void samplingEnded(std::uint16_t) override {}
    void sourcesLost(std::uint16_t, const std::vector<Uuid>&) override {}
    void perAddressPriorityLost(std::uint16_t, const Uuid&) override {}
    void sourceLimitExceeded(std::uint16_t) override {}

    Waiter waiter;
    std::vector<sacn::sACNReceiverRawSourceData> packets;
};

TEST_F(Interop, ThePackagesReceiverHearsTheHub) {
    auto recorder = std::make_shared<RawRecorder>();
    auto delegateQueue = serialQueue("receiver delegate");
    auto receiver = sacn::sACNReceiverRaw::make(12, {sacn::sACNIPMode::ipv4Only, {"lo"}, std::nullopt, false, {}},
                                                *delegateQueue, {serialQueue, &componentSockets});
    ASSERT_TRUE(receiver);
    receiver->setDelegate(recorder);
    ASSERT_TRUE(receiver->startListening().ok());

    SACNHub hub({&dispatch::SystemClock::shared(), serialQueue, &hubSockets});
    const Uuid hubCID = sacn::testing::cidNumber(78);
    hub.addSourceUniverses(std::vector<std::uint16_t>{12});
    ASSERT_TRUE(hub.startOutput(
        {.sourceName = "Hub", .cid = hubCID, .priority = 130, .perSlotPriority = 110, .interfaces = {std::string("lo")}}));
    hub.setActiveOutput(true);
    const SACNLevels levels = ramp();
    for (std::int64_t address = 1; address <= 512; ++address) {
        // Odd addresses become active and even ones only get a level, so the finished priorities
        // must alternate between 110 and 0.
        if (address % 2 == 1) hub.setOutputSlotsActive(12, address, false, true);
        hub.writeOutputLevel(12, address, levels[static_cast<std::size_t>(address - 1)], std::nullopt);
    }

    // Looks at the end of the packet, because the writes go in address order and the last slot is
    // the last to change. Slot 512 is not active, so priorities are judged by slot 511, the
    // highest active one.
    auto has = [&](sacn::DMX::STARTCode code) {
        return std::any_of(recorder->packets.begin(), recorder->packets.end(), [&](const auto& p) {
            return p.startCode == code && p.values.size() == 512 &&
                   (code == sacn::DMX::STARTCode::null ? p.values[511] == levels[511] : p.values[510] == 110);
        });
    };
    // The priorities go out once a second, and the package holds levels back until they come.
    const bool heard = recorder->waiter.waitFor(
        [&] { return has(sacn::DMX::STARTCode::null) && has(sacn::DMX::STARTCode::perAddressPriority); }, 5s);
    hub.stopOutput();
    // Ends the receiver before the packets are read, and before a failed assertion can leave the
    // test.
    receiver.reset();
    ASSERT_TRUE(heard) << "the package did not hear the hub";
    std::lock_guard lock(recorder->waiter.mutex());
    for (const auto& p : recorder->packets) {
        EXPECT_EQ(p.cid, hubCID);
        EXPECT_EQ(p.priority, 130);
        EXPECT_EQ(p.name, "Hub");
        EXPECT_EQ(p.universe, 12);
        // Packets sent before the writes had all landed are left out.
        if (p.startCode == sacn::DMX::STARTCode::perAddressPriority && p.values[510] == 110) {
            for (std::size_t i = 0; i < 512; ++i) EXPECT_EQ(p.values[i], i % 2 == 0 ? 110 : 0) << i;
        } else if (p.values[511] == levels[511]) {
            // A priorities packet without the 110 also reaches the condition above, but its last
            // slot holds 0 and not 252, so it is not compared with the ramp.
            EXPECT_EQ(p.values, std::vector<std::uint8_t>(levels.begin(), levels.end()));
        }
    }
}

}  // namespace
