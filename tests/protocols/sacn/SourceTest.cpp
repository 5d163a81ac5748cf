/*
 * Drives an sACNSource in virtual time and checks, packet by packet, what it hands to its sockets.
 * The fixture owns a manual clock, two manual queues and a recording socket factory; ticks()
 * advances the clock by one transmit interval, and collect() parses the recorded datagrams into
 * data rows and discovery pages. Tests call make(), add universes, call start(), run ticks and
 * compare takeRows() with an exact table. Since sequence numbers run on across stops and restarts,
 * a missing or surplus packet shows up in later rows too. The cases cover cadence, termination,
 * interface changes, discovery, validation and delegate reports.
 */
#include "protocols/sacn/Source.h"

#include <gtest/gtest.h>

#include <map>

#include <ostream>
#include <stdexcept>

#include "RecordingSender.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::dispatch;
using namespace std::chrono_literals;
using pelomar::sacn::testing::RecordingSenderFactory;
using pelomar::sacn::testing::SentDatagram;

namespace {

using SourceBytes = std::vector<std::uint8_t>;
using SourceError = sACNSourceValidationError;

constexpr char D = 'D';  // levels, START code 0x00
constexpr char P = 'P';  // per-address priorities, START code 0xDD
constexpr std::uint8_t T = kOptionsStreamTerminated;

// One data packet as it went out: the tick it left in, the socket, and its fields.
struct Row {
    // Counted from 1 after start(). A packet sent between two ticks carries the number of the tick
    // before it.
    int tick;
    std::string interfaceName;
    std::uint16_t universe;
    char kind;
    // One counter per universe, shared by D and P packets and by all interfaces: the same packet
    // on en0 and en1 has the same number.
    std::uint8_t sequence;
    std::uint8_t options;
    std::uint8_t slot1;  // level or priority of slot 1
    friend bool operator==(const Row&, const Row&) = default;
};

// Lets a failed comparison print readable rows. The one-byte fields are cast to int because a
// stream would print them as characters, and std::dec undoes the std::hex that would otherwise
// stick for slot1 and for later output.
std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{tick " << r.tick << ", " << r.interfaceName << ", U" << r.universe << ", " << r.kind << " seq "
               << int(r.sequence) << " opt 0x" << std::hex << int(r.options) << std::dec << " slot1 " << int(r.slot1)
               << "}";
}

struct DiscoveryPage {
    std::string interfaceName;
    std::string host;
    std::string sourceName;
    UniverseDiscoveryLayer layer;
};

// Serves as both the source's delegate and its debug delegate, and only appends to vectors. The
// entries appear once delegateQueue has been drained, which collect() does; a test that skips
// collect() must drain it before looking.
struct RecordingDelegate final : sACNSourceDelegate, sACNComponentDebugDelegate {
    void sourceSocketClosed(const Uuid& source, const std::optional<std::string>& interfaceName,
                            const std::string& error) override {
        closed.push_back({source, interfaceName, error});
    }
    void sourceTransmissionStarted() override { events.push_back("started"); }
    void sourceTransmissionEnded() override { events.push_back("ended"); }
    void debugLog(const std::string& text) override { debug.push_back(text); }
    void debugSocketLog(const std::string& text) override { socketDebug.push_back(text); }

    struct Closed {
        Uuid source;
        std::optional<std::string> interfaceName;
        std::string error;
    };
    std::vector<Closed> closed;
    std::vector<std::string> events;
    std::vector<std::string> debug;
    std::vector<std::string> socketDebug;
};

const Uuid kCID = *Uuid::fromString("5A3F9C21-7B44-4E0D-8F61-2C9B13E7A055");

// Members are destroyed in reverse order, so the source goes before the sockets, queues and clock
// it was given references to. Keep source declared after them.
struct SourceFixture : ::testing::Test {
    ManualClock clock;
    ManualQueue queue{std::string(kSourceQueueLabel), clock};
    ManualQueue delegateQueue{"delegate", clock};
    RecordingSenderFactory sockets;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<sACNSource> source;
    int tickCount = 0;
    std::vector<Row> rows;
    std::vector<DiscoveryPage> pages;

    // Builds a stopped source with source-wide priority 100. If the constructor throws, source
    // keeps its earlier value, as the assignment is never reached.
    void make(std::set<std::string> interfaces = {"en0"}, sACNIPMode mode = sACNIPMode::ipv4Only) {
        source = std::make_unique<sACNSource>(queue, delegateQueue, sockets,
                                              SourceSettings{"Desk", kCID, mode, std::move(interfaces), 100});
        source->setDelegate(delegate);
        source->setDebugDelegate(delegate);
    }

    // Counts ticks anew and then collects, so discovery pages sent at the start are already in
    // pages when this returns. A failed assertion leaves only this helper, not the calling test.
    void start(bool shouldOutput = true) {
        ASSERT_TRUE(source->startOutput(shouldOutput).ok());
        tickCount = 0;
        collect();
    }

    // Runs `n` data ticks in virtual time and records what each sent.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            // Each step covers exactly one transmit interval, so at most one data tick falls into
            // it even when the test has moved the clock by a few milliseconds in between. The
            // count goes up before collect() so that the rows carry the number of this tick.
            runFor(clock, {&queue, &delegateQueue}, sACNSource::kDataTransmitInterval);
            ++tickCount;
            collect();
        }
    }

    void collect() {
        queue.drain();  // a transmitChanges still queued
        delegateQueue.drain();
        // Takes the datagrams out of the factory, so each one is parsed once. The layers are
        // peeled from the outside in, and a parse failure ends the call and drops the datagrams
        // not yet looked at.
        for (const SentDatagram& sent : sockets.takeSent()) {
            EXPECT_EQ(sent.port, kSACNPort);
            const auto root = parseRootLayer(sent.bytes);
            ASSERT_TRUE(root.ok()) << root.error().errorDescription();
            EXPECT_EQ(root->cid, kCID);
            // Discovery packets use the extended root vector and have a framing layer of their
            // own, so they must be told apart before the data framing parser sees them.
            if (root->vector == RootLayer::Vector::extended) {
                const auto framing = parseUniverseDiscoveryFramingLayer(root->data);
                ASSERT_TRUE(framing.ok()) << framing.error().errorDescription();
                const auto layer = parseUniverseDiscoveryLayer(framing->data);
                ASSERT_TRUE(layer.ok()) << layer.error().errorDescription();
                pages.push_back({sent.interfaceName, sent.host, framing->sourceName, *layer});
                continue;
            }
            const auto framing = parseDataFramingLayer(root->data);
            ASSERT_TRUE(framing.ok()) << framing.error().errorDescription();
            const auto dmp = parseDMPLayer(framing->data);
            ASSERT_TRUE(dmp.ok()) << dmp.error().errorDescription();
            // Data packets have full length even for universes created without levels: all 512
            // slots are sent.
            ASSERT_EQ(sent.bytes.size(), kDataPacketLength);
            // A row does not keep the host, so the address is checked here: it must be the
            // universe's IPv6 group or, failing that, its IPv4 group.
            if (sent.host != ipv6MulticastAddress(framing->universe)) {
                EXPECT_EQ(sent.host, ipv4MulticastAddress(framing->universe));
            }
            rows.push_back({tickCount, sent.interfaceName, framing->universe,
                            dmp->startCode == DMX::STARTCode::null ? D : P, framing->sequenceNumber,
                            framing->options, dmp->values.at(0)});
        }
    }

    // Leaves rows empty, so the next call returns only what was sent since this one.
    std::vector<Row> takeRows() { return std::exchange(rows, {}); }
};

// A universe built this way sends priority packets with START code 0xDD. One built from its number
// alone sends none, which is why P rows appear for some universes only.
sACNSourceUniverse universeWithPriorities(std::uint16_t number, std::uint8_t priority = 100) {
    return sACNSourceUniverse(number, std::nullopt, {}, SourceBytes(512, priority));
}

// Follows two universes through 45 ticks. The tick number is the source's counter plus one, and
// the counter runs from 0 to 43: tick 12 is counter 11, tick 44 is counter 43 and tick 45 is
// counter 0 again. Unchanged universes send at counters 0, 11, 22 and 33, which gives ticks 12,
// 23, 34 and 45.
TEST_F(SourceFixture, TransmitsAfterStartAndEditsAsTheCadenceSays) {
    make();
    ASSERT_TRUE(source->addUniverse(universeWithPriorities(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    start();
    ticks(5);
    // The arguments are level, optional priority, zero-based slot and universe: slot index 0 is
    // slot 1 of universe 2. For updatePriority below they are slot, universe, priority.
    ASSERT_TRUE(source->updateLevel(255, std::nullopt, 0, 2).ok());  // at counter 5
    ticks(7);
    ASSERT_TRUE(source->updatePriority(0, 1, 50).ok());
    ticks(3);
    ASSERT_TRUE(source->removeUniverse(2).ok());
    ticks(3);
    // After the third termination packet the universe is still listed; the tick after that takes
    // it out. A caller that wants to add the number again has to wait for that fourth tick.
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1, 2}));
    ticks(1);
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1}));
    ticks(26);

    // Universe 1 shows the shared counter: at tick 1 its data packet takes 0 and its priority
    // packet 1, so tick 2 goes on with 2. The priority change makes the universe dirty like a
    // level change, hence data at ticks 13, 14 and 15 but a priority packet at tick 13 only.
    const std::vector<Row> expected = {
        // Dirty after the start: data in three ticks, the priority packet in the first.
        {1, "en0", 1, D, 0, 0, 0},   {1, "en0", 1, P, 1, 0, 100}, {1, "en0", 2, D, 0, 0, 0},
        {2, "en0", 1, D, 2, 0, 0},   {2, "en0", 2, D, 1, 0, 0},
        {3, "en0", 1, D, 3, 0, 0},   {3, "en0", 2, D, 2, 0, 0},
        // A level change at counter 5: counters 5, 6, 7.
        {6, "en0", 2, D, 3, 0, 255}, {7, "en0", 2, D, 4, 0, 255}, {8, "en0", 2, D, 5, 0, 255},
        // Keep-alive at counter 11.
        {12, "en0", 1, D, 4, 0, 0},  {12, "en0", 2, D, 6, 0, 255},
        // A per-slot priority that falls goes ahead of the data packet (one that rises, as at
        // the start, behind it).
        {13, "en0", 1, P, 5, 0, 50},  {13, "en0", 1, D, 6, 0, 0},
        {14, "en0", 1, D, 7, 0, 0},  {15, "en0", 1, D, 8, 0, 0},
        // Removal: three termination packets, no priority packets, then silence.
        {16, "en0", 2, D, 7, T, 255}, {17, "en0", 2, D, 8, T, 255}, {18, "en0", 2, D, 9, T, 255},
        {23, "en0", 1, D, 9, 0, 0},  {34, "en0", 1, D, 10, 0, 0},
        // Counter 0 again: data and the once-a-second priority packet.
        {45, "en0", 1, D, 11, 0, 0}, {45, "en0", 1, P, 12, 0, 50},
    };
    EXPECT_EQ(takeRows(), expected);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started"}));
    // The recording sockets count sends made while closed; there must be none.
    EXPECT_EQ(sockets.sendsWhileClosed, 0);
}

// transmitChanges() sends a change without waiting for the tick. The packet counts as one of the
// three a change owes, and a second call too soon after the first leaves its change to the ticks.
TEST_F(SourceFixture, TransmitChangesSendsAChangeBetweenTicksAsTheFirstOfItsDirtyPackets) {
    make();
    ASSERT_TRUE(source->addUniverse(universeWithPriorities(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    start();
    ticks(8);
    (void)takeRows();

    // Moves off the tick grid: the clock now stands 10 ms after tick 8, so what is collected here
    // is still stamped 8.
    runFor(clock, {&queue, &delegateQueue}, 10ms);
    source->transmitChanges();  // nothing changed: nothing to send
    collect();
    EXPECT_TRUE(takeRows().empty());
    ASSERT_TRUE(source->updatePriority(0, 1, 50).ok());
    ASSERT_TRUE(source->updateLevel(200, std::nullopt, 0, 2).ok());
    // One call carries both pending changes, so universes 1 and 2 go out together.
    source->transmitChanges();
    collect();
    // 1 ms later: too close behind, so the tick sends it.
    runFor(clock, {&queue, &delegateQueue}, 1ms);
    ASSERT_TRUE(source->updateLevel(201, std::nullopt, 0, 2).ok());
    source->transmitChanges();
    collect();
    // Runs ticks 9 to 12. At tick 12 universe 1 sends its keep-alive, while the packet of universe
    // 2 is the third it owes for level 201 and falls on the same counter, so it goes out once, not
    // twice.
    ticks(4);

    const std::vector<Row> expected = {
        // Between ticks 8 and 9: the changes, a fallen priority ahead of its data packet.
        {8, "en0", 1, P, 4, 0, 50}, {8, "en0", 1, D, 5, 0, 0}, {8, "en0", 2, D, 3, 0, 200},
        // Tick 9 comes less than a tick after them and sends nothing. Universe 1 owes two
        // more dirty packets; universe 2 changed again and owes three.
        {10, "en0", 1, D, 6, 0, 0}, {10, "en0", 2, D, 4, 0, 201},
        {11, "en0", 1, D, 7, 0, 0}, {11, "en0", 2, D, 5, 0, 201},
        // The keep-alive cycle never moved: counter 11.
        {12, "en0", 1, D, 8, 0, 0}, {12, "en0", 2, D, 6, 0, 201},
    };
    EXPECT_EQ(takeRows(), expected);
}

// Removing an interface while sending makes the universes dirty again, so the retired socket gets
// its three termination packets at ticks 6, 7 and 8 without waiting for a keep-alive.
TEST_F(SourceFixture, SendsTerminationCopiesOnARetiredInterfaceThenDropsIt) {
    make({"en0", "en1"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(5);
    ASSERT_TRUE(source->updateInterfaces({"en1"}).ok());
    ticks(7);
    const std::vector<Row> expected = {
        {1, "en0", 1, D, 0, 0, 0}, {1, "en1", 1, D, 0, 0, 0},
        {2, "en0", 1, D, 1, 0, 0}, {2, "en1", 1, D, 1, 0, 0},
        {3, "en0", 1, D, 2, 0, 0}, {3, "en1", 1, D, 2, 0, 0},
        // en0 gets the termination copy of each packet, en1 the packet itself.
        {6, "en0", 1, D, 3, T, 0}, {6, "en1", 1, D, 3, 0, 0},
        {7, "en0", 1, D, 4, T, 0}, {7, "en1", 1, D, 4, 0, 0},
        {8, "en0", 1, D, 5, T, 0}, {8, "en1", 1, D, 5, 0, 0},
        {12, "en1", 1, D, 6, 0, 0},
    };
    EXPECT_EQ(takeRows(), expected);
    // The factory no longer finds a live socket of that name: the source has destroyed it, not
    // just closed it.
    EXPECT_EQ(sockets.socket("en0"), nullptr);
    EXPECT_EQ(sockets.liveCount(), 1u);
}

// A new interface does not mark the universes dirty: en1 gets its first packet with the keep-alive
// at tick 12 and joins the running sequence at 3.
TEST_F(SourceFixture, AddsAnInterfaceWithoutTerminatingAnything) {
    make({"en0"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(3);
    takeRows();
    ASSERT_TRUE(source->updateInterfaces({"en0", "en1"}).ok());
    // The socket is made and started within the call, as the source is already listening.
    ASSERT_NE(sockets.socket("en1"), nullptr);
    EXPECT_TRUE(sockets.isListening("en1"));
    ticks(9);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{12, "en0", 1, D, 3, 0, 0}, {12, "en1", 1, D, 3, 0, 0}}));
}

// With output never started no receiver is owed a termination, so the socket goes within
// updateInterfaces() and no tick is needed.
TEST_F(SourceFixture, DropsRetiredSocketsAtOnceWhileStopped) {
    make({"en0", "en1"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    ASSERT_TRUE(source->updateInterfaces({"en1"}).ok());
    EXPECT_EQ(sockets.liveCount(), 1u);
    start();
    ticks(1);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "en1", 1, D, 0, 0, 0}}));
}

// Switching output off and retiring en0 fall into the same gap between ticks. One run of three
// packets serves both, and en1 gets the termination option as well because the whole source goes
// silent.
TEST_F(SourceFixture, DropsARetiredSocketWhenOutputWasSwitchedOffMeanwhile) {
    make({"en0", "en1"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(3);
    takeRows();
    source->setShouldOutput(false);
    ASSERT_TRUE(source->updateInterfaces({"en1"}).ok());
    ticks(4);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{4, "en0", 1, D, 3, T, 0},
                                            {4, "en1", 1, D, 3, T, 0},
                                            {5, "en0", 1, D, 4, T, 0},
                                            {5, "en1", 1, D, 4, T, 0},
                                            {6, "en0", 1, D, 5, T, 0},
                                            {6, "en1", 1, D, 5, T, 0}}));
    // No universe is active any more, yet the removed interface must not stay behind.
    EXPECT_EQ(sockets.socket("en0"), nullptr);
    source->setShouldOutput(true);
    ticks(3);
    for (const Row& row : takeRows()) EXPECT_EQ(row.interfaceName, "en1") << row;
}

// en0 is retired after tick 3 and en1 after tick 4. The second change makes the universe dirty for
// three more ticks, so en0 gets four termination copies, at ticks 4 to 7, and en1 gets three. Both
// sockets are gone by tick 8.
TEST_F(SourceFixture, ASecondRetirementKeepsTheFirstOneGoing) {
    make({"en0", "en1", "en2"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(3);
    takeRows();
    ASSERT_TRUE(source->updateInterfaces({"en1", "en2"}).ok());
    ticks(1);
    ASSERT_TRUE(source->updateInterfaces({"en2"}).ok());
    ticks(4);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{4, "en0", 1, D, 3, T, 0}, {4, "en1", 1, D, 3, 0, 0},
                                            {4, "en2", 1, D, 3, 0, 0}, {5, "en0", 1, D, 4, T, 0},
                                            {5, "en1", 1, D, 4, T, 0}, {5, "en2", 1, D, 4, 0, 0},
                                            {6, "en0", 1, D, 5, T, 0}, {6, "en1", 1, D, 5, T, 0},
                                            {6, "en2", 1, D, 5, 0, 0}, {7, "en0", 1, D, 6, T, 0},
                                            {7, "en1", 1, D, 6, T, 0}, {7, "en2", 1, D, 6, 0, 0}}));
    EXPECT_EQ(sockets.socket("en0"), nullptr);
    EXPECT_EQ(sockets.socket("en1"), nullptr);
    EXPECT_EQ(sockets.liveCount(), 1u);
}

// The stop takes over from the retirement: one packet goes out at tick 4 and three more for the
// stop.
TEST_F(SourceFixture, AStopDuringARetirementStillDropsTheSocket) {
    make({"en0", "en1"});
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(3);
    ASSERT_TRUE(source->updateInterfaces({"en1"}).ok());
    ticks(1);
    source->stopOutput();
    ticks(4);
    EXPECT_EQ(sockets.socket("en0"), nullptr);
    takeRows();
    start();
    ticks(1);
    // Sequence 7 follows from 0 to 2 after the start, 3 during the retirement and 4 to 6 during
    // the stop. A restart goes on counting, it does not begin at 0.
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "en1", 1, D, 7, 0, 0}}));
}

// A stop takes three more ticks: the termination packets still need the sockets, which close only
// after the last of them.
TEST_F(SourceFixture, StopSendsTerminationThenClosesTheSockets) {
    make();
    ASSERT_TRUE(source->addUniverse(universeWithPriorities(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    start();
    ticks(3);
    takeRows();
    source->stopOutput();
    // Turns false within stopOutput(), although packets are still to come. The sockets' own state
    // is checked separately further down.
    EXPECT_FALSE(source->isListening());
    ticks(1);
    EXPECT_EQ(source->addUniverse(sACNSourceUniverse(3)).error(), SourceError::sourceTerminating);
    // The new level shows in the packets of ticks 5 and 6, but it does not extend the stop: the
    // count stays at three.
    EXPECT_TRUE(source->updateLevels(SourceBytes(512, 9), 1).ok());  // accepted during the stop
    ticks(3);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{4, "en0", 1, D, 4, T, 0},
                                            {4, "en0", 2, D, 3, T, 0},
                                            {5, "en0", 1, D, 5, T, 9},
                                            {5, "en0", 2, D, 4, T, 0},
                                            {6, "en0", 1, D, 6, T, 9},
                                            {6, "en0", 2, D, 5, T, 0}}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started", "ended"}));
    EXPECT_FALSE(sockets.isListening("en0"));
    // A stop ends the transmission, not the configuration: the universes are still there for the
    // next start.
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1, 2}));
    // The timers are gone: nothing more, not even discovery.
    pages.clear();
    // Long enough for three discovery intervals of ten seconds, so a timer left running would
    // show.
    runFor(clock, {&queue, &delegateQueue}, 30s);
    collect();
    EXPECT_TRUE(takeRows().empty());
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(sockets.sendsWhileClosed, 0);
}

// A source started silent still sends three termination packets when it stops. Switching output on
// after the first of them must not clear the option on the other two or keep the sockets open.
TEST_F(SourceFixture, SwitchingOutputOnDuringAStopLetsTheStopFinish) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start(false);
    ticks(3);
    source->stopOutput();
    ticks(1);
    source->setShouldOutput(true);
    ticks(5);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{4, "en0", 1, D, 0, T, 0},
                                            {5, "en0", 1, D, 1, T, 0},
                                            {6, "en0", 1, D, 2, T, 0}}));
    EXPECT_FALSE(sockets.isListening("en0"));
    // The setting itself is kept, even though this stop runs to its end.
    EXPECT_TRUE(source->shouldOutput());
    runFor(clock, {&queue, &delegateQueue}, 1s);
    collect();
    EXPECT_TRUE(takeRows().empty());
}

// The removal has sent one of its termination packets when the stop begins. The stop must finish
// the removal, or universe 2 would come back with the next start.
TEST_F(SourceFixture, AUniverseRemovedBeforeAStopIsGoneAfterIt) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    start();
    ticks(3);
    ASSERT_TRUE(source->removeUniverse(2).ok());
    ticks(1);
    source->stopOutput();
    ticks(5);
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1}));
    takeRows();
    start();
    ticks(1);
    // Universe 1 used 0 to 2 after the first start and 3 to 5 for the stop, so the restart sends
    // 6.
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "en0", 1, D, 6, 0, 0}}));
}

// startOutput() during a stop cancels it: the two termination packets still owed are replaced by
// ordinary dirty ones.
TEST_F(SourceFixture, RestartDuringAStopRunsOneTimerAndKeepsRunning) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(3);
    source->stopOutput();
    ticks(1);  // one of the three termination packets is out
    takeRows();
    // Calls startOutput() directly and resets the tick count by hand; takeRows() just before has
    // cleared the rows of the earlier ticks.
    ASSERT_TRUE(source->startOutput(true).ok());
    tickCount = 0;
    // The socket is started a second time, not replaced by a new one.
    EXPECT_EQ(sockets.starts("en0"), 2);
    EXPECT_TRUE(sockets.isListening("en0"));
    ticks(12);
    // One timer: three dirty ticks, then one keep-alive, without termination options.
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "en0", 1, D, 4, 0, 0},
                                            {2, "en0", 1, D, 5, 0, 0},
                                            {3, "en0", 1, D, 6, 0, 0},
                                            {12, "en0", 1, D, 7, 0, 0}}));
    // No stale stop: new universes are welcome, and when none is left the source keeps
    // listening instead of closing its sockets.
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    ASSERT_TRUE(source->removeUniverse(1).ok());
    ASSERT_TRUE(source->removeUniverse(2).ok());
    // More than enough ticks for both universes to send their termination and be removed.
    ticks(10);
    EXPECT_TRUE(source->isListening());
    EXPECT_TRUE(sockets.isListening("en0"));
    // Running out of universes is reported as an end of transmission, although the source goes on
    // listening.
    EXPECT_EQ(delegate->events.back(), "ended");
}

// Going silent differs from a stop: the termination packets are the same, but the source keeps
// listening, its timers run and its universes stay.
TEST_F(SourceFixture, SwitchedOffSendsTerminationThenFallsSilent) {
    make();
    ASSERT_TRUE(source->addUniverse(universeWithPriorities(1)).ok());
    start();
    ticks(3);
    takeRows();
    source->setShouldOutput(true);  // unchanged: nothing happens
    ticks(1);
    source->setShouldOutput(false);
    // Runs to tick 54, past several keep-alive counters and counter 0, so the table also shows
    // that neither keep-alives nor the once-a-second priority packet go out while silent.
    ticks(50);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{5, "en0", 1, D, 4, T, 0},
                                            {6, "en0", 1, D, 5, T, 0},
                                            {7, "en0", 1, D, 6, T, 0}}));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"started", "ended"}));
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1}));
    EXPECT_TRUE(source->isListening());

    // A change while silent sends three more termination packets.
    ASSERT_TRUE(source->updateLevels(SourceBytes(512, 3), 1).ok());
    ticks(5);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{55, "en0", 1, D, 7, T, 3},
                                            {56, "en0", 1, D, 8, T, 3},
                                            {57, "en0", 1, D, 9, T, 3}}));

    // Switched on again: dirty and active from counter 0.
    source->setShouldOutput(true);
    ticks(3);
    // The counter starts over at 0 at tick 60, so the priority packet goes out there, behind the
    // data as its values have not fallen.
    EXPECT_EQ(takeRows(), (std::vector<Row>{{60, "en0", 1, D, 10, 0, 3},
                                            {60, "en0", 1, P, 11, 0, 100},
                                            {61, "en0", 1, D, 12, 0, 3},
                                            {62, "en0", 1, D, 13, 0, 3}}));
}

// Silent ticks use up no sequence numbers: the first packet, at tick 21, has number 0. Discovery
// is held back as well.
TEST_F(SourceFixture, StartedSilentSendsNothingButCounts) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start(false);
    ticks(20);
    EXPECT_TRUE(takeRows().empty());
    EXPECT_TRUE(pages.empty());
    source->setShouldOutput(true);
    ticks(1);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{21, "en0", 1, D, 0, 0, 0}}));
}

// Starting with no universe reports nothing at first, and the first tick then reports an end
// without an earlier start. Listeners must cope with that order.
TEST_F(SourceFixture, TellsTheDelegateWhenTransmissionStartsAndEnds) {
    make();
    start();
    EXPECT_TRUE(delegate->events.empty());  // no universe yet
    ticks(1);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ended"}));
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    delegateQueue.drain();
    // Two universes are added but only the first one begins a transmission, so there is one event.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"ended", "started"}));
    ticks(3);
    EXPECT_EQ(delegate->events.size(), 2u);
}

// Covers the three states in turn. Stopped, only existence and values are checked; started, a
// second start fails; with a universe terminating, changes to it fail but its number still counts
// as taken.
TEST_F(SourceFixture, RefusesWhatTheStateDoesNotAllow) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    EXPECT_EQ(source->addUniverse(sACNSourceUniverse(1)).error(), SourceError::universeExists);
    EXPECT_EQ(source->removeUniverse(9).error(), SourceError::universeDoesNotExist);
    EXPECT_EQ(source->updateLevels(SourceBytes(512, 1), 9).error(), SourceError::universeDoesNotExist);
    // Levels must come as exactly 512 values, priorities must not exceed 200, and slots are
    // zero-based, so 511 is the last and 512 the first one refused.
    EXPECT_EQ(source->updateLevels(SourceBytes(511, 1), 1).error(), SourceError::incorrectLevelsCount);
    EXPECT_EQ(source->updatePriorities(SourceBytes(512, 201), 1).error(), SourceError::invalidPriorities);
    EXPECT_EQ(source->updateLevel(1, std::nullopt, 512, 1).error(), SourceError::invalidSlotNumber);
    EXPECT_EQ(source->updatePriority(0, 1, 201).error(), SourceError::invalidPriorities);

    start();
    const auto again = source->startOutput(true);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(errorDescription(again.error()), "The source is already started");

    ASSERT_TRUE(source->removeUniverse(1).ok());
    EXPECT_EQ(source->updateLevels(SourceBytes(512, 1), 1).error(), SourceError::universeTerminating);
    EXPECT_EQ(source->updateUniverse(sACNSourceUniverse(1)).error(), SourceError::universeTerminating);
    EXPECT_EQ(source->addUniverse(sACNSourceUniverse(1)).error(), SourceError::universeExists);
    // Three termination packets and the tick that removes the universe; only then is the number
    // free again.
    ticks(4);
    EXPECT_EQ(source->updateLevels(SourceBytes(512, 1), 1).error(), SourceError::universeDoesNotExist);
    EXPECT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
}

// Levels reach the universe of their number however the universes came and went: added out
// of order, one removed while stopped, one while sending, one added back.
TEST_F(SourceFixture, LevelsReachTheUniverseOfTheirNumberAsUniversesComeAndGo) {
    make();
    for (std::uint16_t u : {7, 2, 30, 5}) ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(u)).ok());
    ASSERT_TRUE(source->removeUniverse(2).ok());  // stopped: gone at once
    start();
    ticks(3);
    ASSERT_TRUE(source->removeUniverse(30).ok());  // sending: gone after its termination
    // Three termination ticks, the tick that drops universe 30, and one to spare.
    ticks(5);
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(3)).ok());
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{3, 5, 7}));
    takeRows();
    struct Case {
        std::uint16_t universe;
        bool exists;
    };
    // Besides the universes that are there, the table has one removed while stopped (2), one
    // removed while sending (30) and one never added (6). The last lies between existing numbers,
    // where a lookup that settles for the nearest entry would find a neighbour.
    const Case cases[] = {{2, false}, {3, true}, {5, true}, {7, true}, {30, false}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.universe);
        // Writes each universe's own number as its level, so a value that lands in the wrong
        // universe shows in firstSlots.
        const auto updated = source->updateLevel(static_cast<std::uint8_t>(c.universe), std::nullopt, 0, c.universe);
        EXPECT_EQ(updated.ok(), c.exists);
        if (!c.exists) {
            EXPECT_EQ(updated.error(), SourceError::universeDoesNotExist);
        }
    }
    ticks(1);
    std::map<std::uint16_t, std::uint8_t> firstSlots;
    for (const Row& row : takeRows())
        if (row.kind == D) firstSlots[row.universe] = row.slot1;
    EXPECT_EQ(firstSlots, (std::map<std::uint16_t, std::uint8_t>{{3, 3}, {5, 5}, {7, 7}}));
}

// Edits made before the start leave no trace of their own: the first packet carries the new level
// with sequence 0, and the removed universe appears neither in the data nor in the discovery page.
TEST_F(SourceFixture, ChangesWhileStoppedWaitForTheStart) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2)).ok());
    ASSERT_TRUE(source->updateLevels(SourceBytes(512, 8), 1).ok());
    ASSERT_TRUE(source->removeUniverse(2).ok());  // at once while stopped
    EXPECT_EQ(source->universeNumbers(), (std::vector<std::uint16_t>{1}));
    start();
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.at(0).layer.universes, (std::vector<std::uint16_t>{1}));
    ticks(1);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "en0", 1, D, 0, 0, 8}}));
}

// Pages go out at the start and at each ten-second mark after it. The debug line comes with each
// round that is not silent, even when there is no universe to list.
TEST_F(SourceFixture, SendsDiscoveryPagesAtStartAndEveryTenSeconds) {
    make();
    start();
    EXPECT_TRUE(pages.empty());  // no universes, no pages
    delegateQueue.drain();
    EXPECT_EQ(delegate->debug, (std::vector<std::string>{"Sending universe discovery message(s) multicast"}));
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(7)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(3)).ok());
    runFor(clock, {&queue, &delegateQueue}, 10s);
    collect();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].host, ipv4UniverseDiscoveryAddress);
    EXPECT_EQ(pages[0].sourceName, "Desk");
    // Page 0 of last page 0, with the universes sorted although 7 was added before 3.
    EXPECT_EQ(pages[0].layer, (UniverseDiscoveryLayer{0, 0, {3, 7}}));
    EXPECT_EQ(delegate->debug.size(), 2u);

    // Silent: neither pages nor the debug line.
    source->setShouldOutput(false);
    runFor(clock, {&queue, &delegateQueue}, 10s);
    collect();
    EXPECT_EQ(pages.size(), 1u);
    EXPECT_EQ(delegate->debug.size(), 2u);

    source->setShouldOutput(true);
    source->updateName("Stage Left");
    // The page is built when it is sent, so it has the name set since the previous one.
    runFor(clock, {&queue, &delegateQueue}, 10s);
    collect();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].sourceName, "Stage Left");
}

// 1025 universes make two pages of 512 and a third with one. Pages count from 0, so the last is 2,
// and they begin with universes 1, 513 and 1025.
TEST_F(SourceFixture, PagesUniverseListsBy512) {
    make();
    for (std::uint16_t u = 1; u <= 1025; ++u) ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(u)).ok());
    start();
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pages[p].layer.page, p);
        EXPECT_EQ(pages[p].layer.lastPage, 2);
        EXPECT_EQ(pages[p].layer.universes.size(), p < 2 ? 512u : 1u);
        EXPECT_EQ(pages[p].layer.universes.front(), 1 + 512 * p);
    }
}

// Reads the datagrams directly instead of through start() and ticks(), because a row keeps no
// host. The discovery page from the start comes first, then the data packet, each to IPv4 before
// IPv6. Universe 258 is 1 * 256 + 2, hence the final 1 and 2 in both data addresses.
TEST_F(SourceFixture, SendsToBothFamiliesInOrder) {
    make({"en0"}, sACNIPMode::ipv4And6);
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(258)).ok());
    ASSERT_TRUE(source->startOutput(true).ok());
    runFor(clock, {&queue, &delegateQueue}, sACNSource::kDataTransmitInterval);
    std::vector<std::string> hosts;
    for (const auto& sent : sockets.takeSent()) hosts.push_back(sent.host);
    EXPECT_EQ(hosts, (std::vector<std::string>{"239.255.250.214", "ff18::83:00:fa:d6", "239.255.1.2",
                                               "ff18::83:00:01:02"}));
}

// With IPv4 alone an empty interface set is allowed and means one socket without a name, recorded
// as an empty string. Modes with IPv6 throw instead, from the constructor as well as from
// updateInterfaces().
TEST_F(SourceFixture, NeedsAnInterfaceForIPv6AndKeepsTheDefaultSocketOtherwise) {
    EXPECT_THROW(make({}, sACNIPMode::ipv6Only), std::invalid_argument);
    make({}, sACNIPMode::ipv4Only);
    // Counts over both make() calls, so the one that threw has made no socket. The empty update
    // below must not make one either.
    EXPECT_EQ(sockets.made, 1);
    ASSERT_TRUE(source->updateInterfaces({}).ok());
    EXPECT_EQ(sockets.made, 1);
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(1);
    EXPECT_EQ(takeRows(), (std::vector<Row>{{1, "", 1, D, 0, 0, 0}}));
    // Default -> named: the default socket is retired through termination copies.
    ASSERT_TRUE(source->updateInterfaces({"en0"}).ok());
    ticks(4);
    // Only the first row is checked: the unnamed socket gets the termination copy of the packet
    // made after the change.
    EXPECT_EQ(takeRows().at(0), (Row{2, "", 1, D, 1, T, 0}));
    EXPECT_EQ(sockets.socket(""), nullptr);
    EXPECT_THROW((void)sACNSource(queue, delegateQueue, sockets, {"x", kCID, sACNIPMode::ipv4And6, {"en0"}, 100})
                     .updateInterfaces({}),
                 std::invalid_argument);
}

// The source's name and priority are read when a packet is built, so they reach receivers with
// whatever goes out next. A change of either alone brings no packet forward.
TEST_F(SourceFixture, NameAndPriorityReachTheNextPacketWithoutMarkingDirty) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(2, 30)).ok());
    source->updatePriority(250);
    start();
    ticks(3);
    source->updateName("Stage Right");
    // Ticks 4 to 12: only the keep-alives at counter 11, as nothing was marked dirty.
    runFor(clock, {&queue, &delegateQueue}, sACNSource::kDataTransmitInterval * 9);
    const auto datagrams = sockets.takeSent();
    ASSERT_EQ(datagrams.size(), 2u);
    std::vector<DataFramingLayer> keepAlives;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto root = parseRootLayer(datagrams[i].bytes);
        ASSERT_TRUE(root.ok());
        const auto framing = parseDataFramingLayer(root->data);
        ASSERT_TRUE(framing.ok());
        keepAlives.push_back(*framing);
    }
    EXPECT_EQ(keepAlives[0].sourceName, "Stage Right");
    EXPECT_EQ(keepAlives[0].priority, 200);  // the source's, capped
    EXPECT_EQ(keepAlives[1].priority, 30);   // the universe's own
}

// Only en1 fails, so this also covers a start that breaks off with another interface in the set.
// The source must come out of it not listening and able to start again.
TEST_F(SourceFixture, PassesSocketStartErrorsThrough) {
    make({"en0", "en1"});
    sockets.startFailure = [](const std::optional<std::string>& name) -> std::optional<sACNComponentSocketError> {
        if (name == "en1") return sACNComponentSocketError{sACNComponentSocketError::Kind::couldNotBind, {}, "X: Could not bind transmit socket."};
        return std::nullopt;
    };
    const auto started = source->startOutput(true);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(errorDescription(started.error()), "X: Could not bind transmit socket.");
    EXPECT_FALSE(source->isListening());
    sockets.startFailure = nullptr;
    EXPECT_TRUE(source->startOutput(true).ok());
}

// A close without an error is an ordinary one and is not reported; one with an error text reaches
// the delegate with the source's CID and the interface name.
TEST_F(SourceFixture, ReportsSocketClosesAndForwardsSocketLogs) {
    make();
    sockets.socket("en0");  // not started yet
    start();
    auto* socket = sockets.socket("en0");
    ASSERT_NE(socket, nullptr);
    socket->closeWithError(std::nullopt);
    socket->closeWithError("Connection refused");
    socket->log("Transmit socket did send data");
    queue.drain();
    delegateQueue.drain();
    ASSERT_EQ(delegate->closed.size(), 1u);
    EXPECT_EQ(delegate->closed[0].source, kCID);
    EXPECT_EQ(delegate->closed[0].interfaceName, "en0");
    EXPECT_EQ(delegate->closed[0].error, "Connection refused");
    EXPECT_EQ(delegate->socketDebug, (std::vector<std::string>{"Transmit socket did send data"}));
    source->stopOutput();
    // After the stop a socket error is no longer reported, so the count stays at one.
    socket->closeWithError("late");
    queue.drain();
    delegateQueue.drain();
    EXPECT_EQ(delegate->closed.size(), 1u);
}

// The level alternates between 1 and 2, so each update is a real change and the universe is dirty
// at each tick. That gives one packet per tick, and the row index equals the sequence number up to
// 255; row 256 has 0.
TEST_F(SourceFixture, SequenceNumbersWrapAfter255) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    for (int i = 0; i < 258; ++i) {
        ASSERT_TRUE(source->updateLevel(static_cast<std::uint8_t>(i % 2 + 1), std::nullopt, 0, 1).ok());
        ticks(1);
    }
    const auto all = takeRows();
    ASSERT_EQ(all.size(), 258u);
    EXPECT_EQ(all[255].sequence, 255);
    EXPECT_EQ(all[256].sequence, 0);
    EXPECT_EQ(all[257].sequence, 1);
}

// The destructor does not wait for termination packets: one dirty packet is still owed after two
// ticks, yet nothing more is sent. Running the clock afterwards would also show a timer or queued
// task that outlived the source.
TEST_F(SourceFixture, DestroyingTheSourceStopsAtOnce) {
    make();
    ASSERT_TRUE(source->addUniverse(sACNSourceUniverse(1)).ok());
    start();
    ticks(2);
    takeRows();
    source.reset();
    runFor(clock, {&queue, &delegateQueue}, 1s);
    EXPECT_TRUE(sockets.takeSent().empty());
    EXPECT_EQ(sockets.liveCount(), 0u);
}

// The sockets build their per-datagram lines only while a debug delegate takes them.
TEST_F(SourceFixture, AsksForSocketLinesOnlyWithADebugDelegate) {
    make();
    start();
    auto* socket = sockets.socket("en0");
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(socket->ownerWantsLog());
    source->setDebugDelegate({});
    EXPECT_FALSE(socket->ownerWantsLog());
    source->setDebugDelegate(delegate);
    EXPECT_TRUE(socket->ownerWantsLog());
}

}  // namespace
