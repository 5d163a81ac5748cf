// A source of this package in a second process and our receivers in this one, over real
// sockets on the loopback interface. Both sides keep virtual time: the source transmits
// when the test tells it to tick, and the receivers' clock moves 23 ms per tick. Wall time
// only bounds the waits, so a lost packet fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSupport.h"
#include "ReceiverTestSupport.h"
#include "protocols/sacn/ComponentSocket.h"
#include "protocols/sacn/RawReceiver.h"
#include "protocols/sacn/Receiver.h"
#include "protocols/sacn/Source.h"
#include "support/InteropSource.h"
#include "support/NetworkNamespace.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;

namespace {

const Uuid kSourceCID = *Uuid::fromString("6B1E0C2D-93A4-4F57-8E21-0D4C7A9B3F18");

// The source process, with the test's CID.
class InteropSource final : public test::InteropSource {
public:
    InteropSource() : test::InteropSource(PELOMAR_SACN_INTEROP_SOURCE, kSourceCID.toString()) {}
};

struct RawView final : sACNReceiverRawDelegate {
    void socketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receivedSourceData(std::uint16_t, const sACNReceiverRawSourceData& data) override {
        ++packets;
        EXPECT_EQ(data.cid, kSourceCID);
        EXPECT_EQ(data.name, "Interop");
        priority = data.priority;
        (data.startCode == DMX::STARTCode::null ? levels : priorities) = data.values;
    }
    void samplingStarted(std::uint16_t) override {}
    void samplingEnded(std::uint16_t) override {}
    void sourcesLost(std::uint16_t, const std::vector<Uuid>& sources) override { lost = sources; }
    void perAddressPriorityLost(std::uint16_t, const Uuid&) override {}
    void sourceLimitExceeded(std::uint16_t) override {}

    int packets = 0;
    std::uint8_t priority = 0;
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> priorities;
    std::vector<Uuid> lost;
};

struct MergedView final : sACNReceiverDelegate {
    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receiverMergedData(const sACNReceiverMergedData& data) override { last = data; }
    void receiverStartedSampling(std::uint16_t) override {}
    void receiverEndedSampling(std::uint16_t) override {}
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
    void receiverExceededSourceLimit(std::uint16_t) override {}

    std::optional<sACNReceiverMergedData> last;
};

class ReceiverInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
        sACNReceiverSettings settings;
        settings.interfaces = {"lo"};
        raw = sACNReceiverRaw::make(7, settings, env.delegateQueue, env.environment(&sockets));
        merged = sACNReceiver::make(7, settings, env.delegateQueue, env.environment(&sockets));
        raw->setDelegate(rawView);
        merged->setDelegate(mergedView);
        ASSERT_TRUE(raw->startListening());
        ASSERT_TRUE(merged->start());
        source = std::make_unique<InteropSource>();
        ASSERT_TRUE(source->started());
    }

    // Ticks the source, waits for its packets, and moves virtual time on, until `done`.
    bool tickUntil(const std::function<bool()>& done) {
        for (int tick = 0; tick < 400; ++tick) {
            if (source->command("tick") != "ok") return false;
            const int before = rawView->packets;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
            while (rawView->packets == before && std::chrono::steady_clock::now() < until) {
                env.drain();
                std::this_thread::yield();
            }
            env.runFor(23ms);
            if (done()) return true;
        }
        return false;
    }

    ReceiverTestEnvironment env;
    ComponentSocketFactory sockets;
    std::shared_ptr<RawView> rawView = std::make_shared<RawView>();
    std::shared_ptr<MergedView> mergedView = std::make_shared<MergedView>();
    std::unique_ptr<sACNReceiverRaw> raw;
    std::unique_ptr<sACNReceiver> merged;
    std::unique_ptr<InteropSource> source;  // goes first: the far end stops before the receivers
};

TEST_F(ReceiverInterop, AgreesWithASourceOfThePackageOnEveryLevelAndPriority) {
    std::vector<std::uint8_t> levels(512), priorities(512);
    for (std::size_t slot = 0; slot < 512; ++slot) {
        levels[slot] = static_cast<std::uint8_t>(slot % 251 + 1);
        priorities[slot] = static_cast<std::uint8_t>(slot % 200 + 1);
    }
    auto mergedLevels = [&] {
        return std::vector<std::uint8_t>(mergedView->last->levels.begin(), mergedView->last->levels.end());
    };

    // Start: the raw receiver sees what was sent; the merge reports once sampling is over.
    ASSERT_TRUE(tickUntil([&] {
        return rawView->levels == levels && rawView->priorities == priorities && mergedView->last.has_value();
    }));
    EXPECT_EQ(rawView->priority, 120);
    EXPECT_EQ(mergedLevels(), levels);
    const MergedWinners& winners = mergedView->last->winners;
    for (std::size_t slot = 0; slot < winners.size(); ++slot) ASSERT_EQ(winners[slot], kSourceCID);
    EXPECT_EQ(mergedView->last->activeSources, std::vector<Uuid>{kSourceCID});

    // Edits: a level, a per-address priority that leaves its slot, the source's priority.
    ASSERT_EQ(source->command("level 4 200"), "ok");
    ASSERT_EQ(source->command("priority 9 0"), "ok");
    ASSERT_EQ(source->command("universePriority 80"), "ok");
    levels[4] = 200;
    priorities[9] = 0;
    ASSERT_TRUE(tickUntil([&] {
        return rawView->levels == levels && rawView->priorities == priorities && rawView->priority == 80 &&
               mergedView->last->levels[4] == 200 && !mergedView->last->winners[9].has_value();
    }));
    auto expectedMerge = levels;
    expectedMerge[9] = 0;
    EXPECT_EQ(mergedLevels(), expectedMerge);

    // Termination: the stream ends, both receivers lose the source, the merge empties.
    ASSERT_EQ(source->command("stop"), "ok");
    ASSERT_TRUE(tickUntil([&] { return !rawView->lost.empty() && mergedView->last->activeSources.empty(); }));
    EXPECT_EQ(rawView->lost, std::vector<Uuid>{kSourceCID});
    EXPECT_EQ(mergedLevels(), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(mergedView->last->winners, SlotWinners{});
}

// Which universes have had data; filled from the receivers' delegate queue.
class UniverseTally final : public sACNReceiverRawDelegate {
public:
    explicit UniverseTally(Waiter& waiter) : waiter_(waiter) {}
    void socketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receivedSourceData(std::uint16_t universe, const sACNReceiverRawSourceData& data) override {
        if (data.values.empty() || data.values[0] != universe) return;
        waiter_.update([&] { seen.insert(universe); });
    }
    void samplingStarted(std::uint16_t) override {}
    void samplingEnded(std::uint16_t) override {}
    void sourcesLost(std::uint16_t, const std::vector<Uuid>&) override {}
    void perAddressPriorityLost(std::uint16_t, const Uuid&) override {}
    void sourceLimitExceeded(std::uint16_t) override {}
    std::set<std::uint16_t> seen;  // under the waiter's mutex

private:
    Waiter& waiter_;
};

// A socket may join 20 groups; 24 universes on one interface must all be heard, each
// receiver on sockets of its own, while sharing port 5568.
TEST(ReceiverOverLoopback, HearsMoreUniversesThanOneSocketMayJoin) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    constexpr std::uint16_t kUniverses = 24;
    Waiter waiter;
    dispatch::SerialQueue delegateQueue("test.loopback.delegate");
    ComponentSocketFactory sockets;
    ReceiverEnvironment environment{
        [](const std::string& label) { return std::make_shared<dispatch::SerialQueue>(label); }, &sockets};
    auto tally = std::make_shared<UniverseTally>(waiter);
    std::vector<std::unique_ptr<sACNReceiverRaw>> receivers;
    sACNReceiverSettings settings;
    settings.interfaces = {"lo"};
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
        receivers.push_back(sACNReceiverRaw::make(u, settings, delegateQueue, environment));
        receivers.back()->setDelegate(tally);
        auto started = receivers.back()->startListening();
        ASSERT_TRUE(started) << "universe " << u << ": " << errorDescription(started.error());
    }

    dispatch::SerialQueue sourceQueue{std::string(kSourceQueueLabel)};
    dispatch::SerialQueue sourceDelegateQueue("test.loopback.source.delegate");
    sACNSource source(sourceQueue, sourceDelegateQueue, sockets,
                      SourceSettings{"Loopback", Uuid::generate(), sACNIPMode::ipv4Only, {"lo"}, 100});
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
        ASSERT_TRUE(source.addUniverse(
            sACNSourceUniverse(u, std::nullopt, {}, std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(u)))));
    }
    ASSERT_TRUE(source.startOutput(true));
    EXPECT_TRUE(waiter.waitFor([&] { return tally->seen.size() == kUniverses; }))
        << "heard " << tally->seen.size() << " of " << kUniverses << " universes";
    source.stopOutput();
    receivers.clear();
}

// The same from another host: the source in one namespace, the receivers in another, joined
// by a veth pair. Datagrams from outside are where port sharing by SO_REUSEPORT would hand
// each to one socket of the port, joined or not; every universe must still be heard.
TEST(ReceiverOverVeth, EveryReceiverOnTheSharedPortHearsItsUniverse) {
    std::string why;
    auto veth = test::VethNamespaces::make(why);
    if (!veth) GTEST_SKIP() << why;
    constexpr std::uint16_t kUniverses = 24;
    Waiter waiter;
    ReceiverTestEnvironment env;
    ComponentSocketFactory sockets;
    auto tally = std::make_shared<UniverseTally>(waiter);
    std::vector<std::unique_ptr<sACNReceiverRaw>> receivers;
    sACNReceiverSettings settings;
    settings.interfaces = {veth->interfaceName(1)};
    // Made and started on this thread while it is in the receivers' namespace: the queues
    // are drained here, so the sockets open there.
    veth->enter(1);
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
        receivers.push_back(sACNReceiverRaw::make(u, settings, env.delegateQueue, env.environment(&sockets)));
        receivers.back()->setDelegate(tally);
        auto started = receivers.back()->startListening();
        ASSERT_TRUE(started) << "universe " << u << ": " << errorDescription(started.error());
    }
    veth->enter(0);
    dispatch::ManualQueue sourceQueue{std::string(kSourceQueueLabel), env.clock};
    dispatch::ManualQueue sourceDelegateQueue{"test.veth.source.delegate", env.clock};
    sACNSource source(sourceQueue, sourceDelegateQueue, sockets,
                      SourceSettings{"Veth", Uuid::generate(), sACNIPMode::ipv4Only, {veth->interfaceName(0)}, 100});
    for (std::uint16_t u = 1; u <= kUniverses; ++u) {
        ASSERT_TRUE(source.addUniverse(
            sACNSourceUniverse(u, std::nullopt, {}, std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(u)))));
    }
    ASSERT_TRUE(source.startOutput(true));
    veth->leave();

    auto heard = [&] {
        std::lock_guard lock(waiter.mutex());
        return tally->seen.size();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (heard() < kUniverses && std::chrono::steady_clock::now() < deadline) {
        source.tick();  // a changed universe is sent on its first three ticks, then kept alive
        env.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        env.drain();
    }
    EXPECT_EQ(heard(), kUniverses);
    source.stopOutput();
    sourceQueue.drain();
    receivers.clear();
}

}  // namespace
