/*
 * Tests the receiver that collects universe discovery pages from sACN sources and reports each
 * source's list to a delegate. The fixture joins a receiver to fake sockets, a test clock and a
 * recording delegate; tests deliver pages, move the clock and compare the recorded lines. A source
 * is reported when a complete run of pages brings a new or changed list, and reported lost after
 * more than 20 seconds of silence. Further tests cover stopping and restarting, broken packets,
 * multicast groups and changes of interface.
 */
#include "protocols/sacn/DiscoveryReceiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "ReceiverTestSupport.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Acts as both delegates and turns each receiver callback into one line of text: elapsed
// milliseconds, then the event. Comparing the lines checks order, time and content together. Debug
// texts go to a separate list, and socket debug texts are dropped.
class RecordingDiscoveryDelegate final : public sACNDiscoveryReceiverDelegate, public sACNComponentDebugDelegate {
public:
    explicit RecordingDiscoveryDelegate(ReceiverTestEnvironment& env) : env_(env) {}

    void discoveryReceiverSocketClosed(const std::optional<std::string>& interfaceName,
                                       const std::string& error) override {
        note("socketClosed " + interfaceName.value_or("default") + " " + error);
    }
    void discoveryReceiverReceivedSource(const sACNDiscoveryReceiverSource& source) override {
        received.push_back(source);
        // The last CID byte serves as a short source number, so the source made with number 1
        // appears as S1, followed by the size of its list.
        note("source S" + std::to_string(source.cid.bytes()[15]) + " " + std::to_string(source.universes.size()));
    }
    void discoveryReceiverLostSources(const std::vector<Uuid>& sources) override {
        std::string line = "lost";
        // Sources lost in one callback share a line, so one report of two sources differs from two
        // separate reports.
        for (const Uuid& cid : sources) line += " S" + std::to_string(cid.bytes()[15]);
        note(line);
    }
    void debugLog(const std::string& text) override { debug.push_back(text); }
    void debugSocketLog(const std::string&) override {}

    std::vector<std::string> transcript;
    std::vector<sACNDiscoveryReceiverSource> received;
    std::vector<std::string> debug;

private:
    void note(const std::string& what) {
        // Receiver callbacks must arrive on the delegate queue; one from elsewhere fails the test
        // even if its text is right.
        EXPECT_TRUE(env_.delegateQueue.isCurrent());
        transcript.push_back(std::to_string(env_.elapsedMs()) + " " + what);
    }

    ReceiverTestEnvironment& env_;
};

// Consecutive universes from first on: range(513, 88) gives 513 to 600.
std::vector<std::uint16_t> range(std::uint16_t first, std::size_t count) {
    std::vector<std::uint16_t> universes(count);
    std::iota(universes.begin(), universes.end(), first);
    return universes;
}

class DiscoveryReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { make(sACNIPMode::ipv4Only, {}); }
    void make(sACNIPMode ipMode, const std::set<std::string>& interfaces) {
        // The old receiver has to go before the new one is made. With the assignment alone, the
        // new one would be constructed while the old one still existed.
        receiver.reset();
        receiver = std::make_unique<sACNDiscoveryReceiver>(ipMode, interfaces, env.delegateQueue, env.environment());
        receiver->setDelegate(recorder);
        receiver->setDebugDelegate(recorder);
    }
    void start() {
        auto started = receiver->startListening();
        // A failed ASSERT returns only from this helper. The failure is recorded, but the calling
        // test runs on.
        ASSERT_TRUE(started) << errorDescription(started.error());
    }
    // Sends one discovery page to the sockets and drains the queues, so callbacks it caused are
    // recorded before the caller checks. Page numbers start at 0, and number equal to last marks
    // the end of a run.
    void page(std::uint8_t source, std::uint8_t number, std::uint8_t last, const std::vector<std::uint16_t>& universes,
              const std::string& name = "Desk") {
        env.sockets.deliverToAll(discoveryPacket(cidNumber(source), name, number, last, universes));
        env.drain();
    }

    // Members are destroyed in reverse order: receiver, recorder, then the environment that the
    // recorder refers to. Keep env first.
    ReceiverTestEnvironment env;
    std::shared_ptr<RecordingDiscoveryDelegate> recorder = std::make_shared<RecordingDiscoveryDelegate>(env);
    std::unique_ptr<sACNDiscoveryReceiver> receiver;
};

TEST_F(DiscoveryReceiverTest, AssemblesATwoPageListAndReportsItOnceThenItsLoss) {
    start();
    // The list is split into 512 and 88 universes. Nothing is reported after the first page, and
    // the second yields one report with all 600 joined in order.
    const auto first = range(1, 512), second = range(513, 88);
    page(1, 0, 1, first);
    EXPECT_THAT(recorder->transcript, IsEmpty());
    page(1, 1, 1, second);
    ASSERT_THAT(recorder->transcript, ElementsAre("0 source S1 600"));
    EXPECT_EQ(recorder->received[0].universes, range(1, 600));
    EXPECT_EQ(recorder->received[0].name, "Desk");

    // An unchanged run gives no report but does restart the silence timer. The last page arrives
    // at 10000 ms, so 30000 ms is exactly 20 s of silence and the loss is seen at 30500 ms.
    env.runFor(10s);
    page(1, 0, 1, first);  // the same run again
    page(1, 1, 1, second);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S1 600"));

    env.runFor(20s);  // silent for exactly 20 s: not yet lost
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S1 600"));
    env.runFor(500ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S1 600", "30500 lost S1"));
}

TEST_F(DiscoveryReceiverTest, ReportsAChangeOnTheLastPageAndWaitsForACompleteRun) {
    start();
    auto second = range(513, 88);
    page(1, 0, 1, range(1, 512));
    page(1, 1, 1, second);
    // 700 replaces 600 as the last entry, so the list stays in ascending order and differs only on
    // its second page.
    second.back() = 700;
    page(1, 0, 1, range(1, 512));
    page(1, 1, 1, second);  // the change is on page 1: reported after it
    ASSERT_EQ(recorder->received.size(), 2u);
    EXPECT_EQ(recorder->received[1].universes.back(), 700);

    second.back() = 701;
    page(1, 1, 1, second);  // page 0 was lost: out of sequence, dropped
    EXPECT_EQ(recorder->received.size(), 2u);
    page(1, 0, 1, range(1, 512));
    page(1, 1, 1, second);
    ASSERT_EQ(recorder->received.size(), 3u);
    EXPECT_EQ(recorder->received[2].universes.back(), 701);
}

TEST_F(DiscoveryReceiverTest, ReportsASinglePageWhenItsListChanges) {
    start();
    struct Step {
        const char* name;
        std::vector<std::uint16_t> universes;
        bool reported;
    };
    // Each step follows on from the one before, with the same source. Lists that fall, such as 5,
    // 3, 9, are not reported, while equal neighbours such as 4, 4, 7 are. An empty list counts as
    // a change after a filled one, but not when repeated.
    const Step steps[] = {
        {"new", {1, 2, 3}, true},      {"same", {1, 2, 3}, false},     {"changed", {1, 2, 4}, true},
        {"shorter", {1, 2}, true},     {"longer", {1, 2, 9}, true},    {"out of order", {5, 3, 9}, false},
        {"again out of order", {5, 3, 9}, false}, {"equal neighbours", {4, 4, 7}, true}, {"empty", {}, true},
        {"empty again", {}, false},
    };
    std::size_t expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Page 0 of last page 0 is a complete run, so each step can be judged at once.
        page(1, 0, 0, step.universes, "Rack");
        if (step.reported) ++expected;
        // This must stop the test on a mismatch, since back() below would otherwise read an older
        // report or an empty vector.
        ASSERT_EQ(recorder->received.size(), expected);
        if (step.reported) {
            EXPECT_EQ(recorder->received.back().universes, step.universes);
        }
    }
}

// A first empty list is news because the source is new, even though there are no universes to
// compare.
TEST_F(DiscoveryReceiverTest, ANewSourceWithAnEmptyListIsReportedOnce) {
    start();
    page(2, 0, 0, {});
    page(2, 0, 0, {});
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S2 0"));
}

TEST_F(DiscoveryReceiverTest, StopForgetsSourcesWithoutReportsAndStartsOnlyOnce) {
    start();
    EXPECT_TRUE(receiver->isListening());
    // A second start is refused through the returned error, not an exception, and the receiver
    // keeps working, as the next page shows.
    auto again = receiver->startListening();
    ASSERT_FALSE(again);
    EXPECT_EQ(errorDescription(again.error()), "The receiver is already started");
    page(1, 0, 0, {1});
    receiver->stopListening();
    EXPECT_FALSE(env.sockets.live().front()->listening);
    // 30 s is past the 20 s limit, so a source still remembered would have been reported lost by
    // now.
    env.runFor(30s);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S1 1"));
    start();  // the same socket, started again; the source is new again
    page(1, 0, 0, {1});
    EXPECT_THAT(recorder->transcript, ElementsAre("0 source S1 1", "30000 source S1 1"));
    EXPECT_EQ(env.sockets.live().front()->starts, 2);
}

TEST_F(DiscoveryReceiverTest, IgnoresDataPacketsAndReportsBrokenRootLayers) {
    start();
    TestSource data(3);
    // A valid data packet is dropped without a debug text. Only the damaged packet below leaves
    // one, and neither reaches the source reports.
    env.sockets.deliverToAll(data.levels(1));
    auto broken = discoveryPacket(cidNumber(1), "Desk", 0, 0, {1});
    broken[0] = 0x00;
    broken[1] = 0x11;
    env.sockets.deliverToAll(broken);
    env.drain();
    EXPECT_THAT(recorder->transcript, IsEmpty());
    EXPECT_THAT(recorder->debug, ElementsAre("Invalid Preamble or Postamble Size in Root Layer."));
}

TEST_F(DiscoveryReceiverTest, JoinsTheDiscoveryGroupsOfItsMode) {
    struct Case {
        sACNIPMode mode;
        std::vector<std::string> groups;
    };
    // Both addresses end in the same two bytes, 250.214 being fa:d6 in hex. In the mixed mode one
    // socket joins both groups, IPv4 first, and the comparison depends on that order.
    const Case cases[] = {
        {sACNIPMode::ipv4Only, {"239.255.250.214"}},
        {sACNIPMode::ipv6Only, {"ff18::83:00:fa:d6"}},
        {sACNIPMode::ipv4And6, {"239.255.250.214", "ff18::83:00:fa:d6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)));
        make(c.mode, {"lo", "eth1"});
        start();
        // One socket per interface. The count also shows that the previous case's receiver left no
        // live sockets behind.
        ASSERT_EQ(env.sockets.live().size(), 2u);
        for (FakeReceiveSocket* socket : env.sockets.live()) {
            EXPECT_EQ(socket->joined, c.groups);
            EXPECT_TRUE(socket->reusePort);
            EXPECT_EQ(socket->port, 5568);
        }
    }
    EXPECT_EQ(env.labels.back(), "com.ostvale.Veltrane.discoveryReceiverSocketDelegate");
    // IPv6 needs named interfaces, so an empty set throws here, while SetUp builds an IPv4
    // receiver with none.
    EXPECT_THROW(sACNDiscoveryReceiver(sACNIPMode::ipv6Only, {}, env.delegateQueue, env.environment()),
                 std::invalid_argument);
}

TEST_F(DiscoveryReceiverTest, KeepsItsSourcesAcrossAnInterfaceChange) {
    start();
    page(1, 0, 0, {1, 2});
    // The change happens while listening: the new socket is already running without another start.
    // The same list then gives no second report, so the known sources outlived the old socket.
    ASSERT_TRUE(receiver->updateInterfaces({"lo"}));
    ASSERT_EQ(env.sockets.live().size(), 1u);
    EXPECT_EQ(env.sockets.live().front()->interface, "lo");
    EXPECT_TRUE(env.sockets.live().front()->listening);
    page(1, 0, 0, {1, 2});
    EXPECT_EQ(recorder->received.size(), 1u);
    env.sockets.live().front()->closeWithError("Network is down");
    env.drain();
    EXPECT_EQ(recorder->transcript.back(), "0 socketClosed lo Network is down");
}

}  // namespace
