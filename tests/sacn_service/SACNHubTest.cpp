/*
 * Drives the hub on simulated time with fake sockets and checks which packets it sends and which
 * levels it hands to its delegate. Transmit tests start the output, step it tick by tick and turn
 * the caught packets into rows that are compared with a written-out transcript. Receive tests
 * deliver packets and read the delegate's record. Hub calls can leave work on its queues, so the
 * tests drain or run the environment before they look at the outcome. Reading sent packets or
 * deliveries also empties the list, so a later check covers only what came since.
 */
#include "sacn_service/hub/SACNHub.h"

#include <gtest/gtest.h>

#include <ostream>

#include "EngineTestSupport.h"
#include "support/SACNWire.h"

using namespace pelomar;
using namespace pelomar::testing;
using namespace std::chrono_literals;

namespace {

// Fixed identities for the hub and three outside senders. They must stay different, because the
// hub drops packets that carry its own CID.
const Uuid kHubCID = sacn::testing::cidNumber(1);
const Uuid kA = sacn::testing::cidNumber(10);
const Uuid kB = sacn::testing::cidNumber(11);
const Uuid kC = sacn::testing::cidNumber(12);

// One packet of a transmit transcript.
struct Row {
    int tick;
    std::uint16_t universe;
    char kind;  // 'L' levels, 'P' per-slot priorities, 'T' termination
    // The numbering is one 8-bit run per universe, shared by the three kinds, so a priorities
    // packet takes a number between two levels packets.
    int sequence;
    int slot1;  // level or priority of slot 1
    friend bool operator==(const Row&, const Row&) = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{tick " << r.tick << " U" << r.universe << " " << r.kind << " seq " << r.sequence << " slot1 "
               << r.slot1 << "}";
}

struct HubTransmit : ::testing::Test {
    void SetUp() override {
        h.hub->addSourceUniverses(std::vector<std::uint16_t>{1});
        h.hub->setActiveOutput(true);
    }

    // Uses the hub's fixed CID whatever the caller set, and restarts the tick count. A failing
    // ASSERT_TRUE leaves only this helper, so the calling test would carry on.
    void start(SACNOutputSettings settings = {}) {
        if (settings.sourceName.empty()) settings.sourceName = "Pelomar";
        settings.cid = kHubCID;
        ASSERT_TRUE(h.hub->startOutput(settings));
        h.environment.drain();
        tick_ = -1;
    }

    // Runs up to and including tick `last`, before each calling `before(tick)`.
    std::vector<Row> runTo(int last, const std::function<void(int)>& before = {}) {
        std::vector<Row> rows;
        while (tick_ < last) {
            ++tick_;
            // Runs before the clock moves, so a write made for tick 20 is in place when the hub's
            // tick 20 fires.
            if (before) before(tick_);
            // The hub's first tick is due at the start itself, so tick 0 needs no time to pass.
            // Later calls go on from tick_, which keeps these numbers in step with the hub's
            // timer.
            h.environment.runFor(tick_ == 0 ? dispatch::Duration::zero() : SACNHub::kTickInterval);
            for (const SentPacket& p : h.sockets.takeSent()) {
                const std::uint16_t universe = static_cast<std::uint16_t>(p.bytes[113] << 8 | p.bytes[114]);
                // Termination is tested first, because such a packet also has a START code and
                // would otherwise be taken for levels.
                const char kind = p.bytes[112] == 0x40 ? 'T' : p.bytes[125] == 0xDD ? 'P' : 'L';
                // Slot n lies at byte 125 + n, right after the START code at 125.
                rows.push_back({tick_, universe, kind, p.bytes[111], p.bytes[126]});
            }
        }
        return rows;
    }

    HubHarness h;
    int tick_ = -1;
};

// Without changes, levels are due on ticks divisible by 11 and priorities on ticks divisible by
// 44. Tick 22 falls among the repeats of the change at 20, so it brings one packet and not two,
// and 33 is the next keep-alive.
TEST_F(HubTransmit, AChangeGoesOutFiveTimesThenOnlyKeepAlives) {
    start();
    const std::vector<Row> rows = runTo(56, [&](int tick) {
        if (tick == 20) h.hub->writeOutputValue(1, 1, 42, false);
    });
    const std::vector<Row> expected = {
        // The new universe counts as changed: the packet, four repeats, the priorities at 0.
        {0, 1, 'L', 0, 0}, {0, 1, 'P', 1, 0}, {1, 1, 'L', 2, 0}, {2, 1, 'L', 3, 0}, {3, 1, 'L', 4, 0},
        {4, 1, 'L', 5, 0}, {11, 1, 'L', 6, 0},
        // The change at tick 20 and its repeats, then the keep-alive rhythm again.
        {20, 1, 'L', 7, 42}, {21, 1, 'L', 8, 42}, {22, 1, 'L', 9, 42}, {23, 1, 'L', 10, 42}, {24, 1, 'L', 11, 42},
        {33, 1, 'L', 12, 42}, {44, 1, 'L', 13, 42}, {44, 1, 'P', 14, 0}, {55, 1, 'L', 15, 42},
    };
    EXPECT_EQ(rows, expected);
}

// A new change takes the place of a waiting repeat, so each tick sends just the newest value. The
// written value differs from the one before even at the wrap, where 255 is followed by 0.
TEST_F(HubTransmit, ChangesOnEveryTickNeverRepeatAndSequencesWrap) {
    start();
    int value = 0;
    const std::vector<Row> rows = runTo(300, [&](int) { h.hub->writeOutputValue(1, 1, ++value % 256, false); });
    std::vector<int> sequences;
    int previousTick = -1;
    for (const Row& row : rows) {
        if (row.kind == 'L') {
            EXPECT_NE(row.tick, previousTick) << row;
            previousTick = row.tick;
        }
        sequences.push_back(row.sequence);
    }
    // One levels packet per tick plus the priorities every 44 ticks, numbered in one run.
    ASSERT_EQ(rows.size(), 301u + 7u);
    // The 308 packets run past 255, so the numbers are compared modulo 256.
    for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], (sequences[i - 1] + 1) % 256) << i;
}

TEST_F(HubTransmit, PriorityPacketCarriesThePerSlotPriorityOfActiveSlotsOnly) {
    start({.sourceName = "Pelomar", .priority = 300, .perSlotPriority = 150});
    // The 16-bit flag activates slots 2 and 3 together, the coarse and the fine half, which are
    // bytes 127 and 128 of the packet.
    h.hub->setOutputSlotsActive(1, 2, true, true);
    h.hub->writeOutputValue(1, 2, 1000, true);  // the slots' levels, which their priority waits for
    h.environment.drain();
    h.environment.runFor(dispatch::Duration::zero());
    const auto sent = h.sockets.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    const Bytes& priorities = sent[1].bytes;
    EXPECT_EQ(priorities[125], 0xDD);
    EXPECT_EQ(priorities[108], 100);  // above 200: sent as 100
    EXPECT_EQ(priorities[126], 0);
    EXPECT_EQ(priorities[127], 150);
    EXPECT_EQ(priorities[128], 150);
    EXPECT_EQ(priorities[129], 0);
    EXPECT_EQ(sent[1].group, "239.255.0.1");
    EXPECT_EQ(sent[1].port, 5568);
}

// Activation alone sends nothing: ticks 25 and 26 bring no priorities until the write at 27. The
// release at 50 needs no level. These extra packets leave the rhythm alone, so 44 and 88 still
// come.
TEST_F(HubTransmit, ChangedActiveFlagsSendThePrioritiesOnTheNextTickThenOncePerSecondAgain) {
    start({.sourceName = "Pelomar", .perSlotPriority = 150});
    const std::vector<Row> rows = runTo(90, [&](int tick) {
        if (tick == 25) h.hub->setOutputSlotsActive(1, 1, false, true);  // a take-over
        if (tick == 27) h.hub->writeOutputValue(1, 1, 0, false);         // its level, unchanged
        if (tick == 30) h.hub->setOutputSlotsActive(1, 1, false, true);  // no change
        if (tick == 50) h.hub->setOutputSlotsActive(1, 1, false, false);  // the release, while idle
    });
    std::vector<std::pair<int, int>> priorities;  // tick, slot 1
    for (const Row& row : rows)
        if (row.kind == 'P') priorities.emplace_back(row.tick, row.slot1);
    // The take-over waits for the slot's first level: the same level, already on the wire.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {27, 150}, {44, 150}, {50, 0}, {88, 0}};
    EXPECT_EQ(priorities, expected);
}

// Each universe numbers its own packets. Ticks 0 to 4 used up 0 to 5, for five levels packets and
// one of priorities, so both termination runs start at 6.
TEST_F(HubTransmit, EndOfOutputSendsThreeTerminationsThenReportsTheCompletion) {
    h.hub->addSourceUniverses(std::vector<std::uint16_t>{2});
    start();
    runTo(5);
    h.hub->endOutput(CompletionAction::open, true);
    const std::vector<Row> rows = runTo(9);
    const std::vector<Row> expected = {
        {6, 1, 'T', 6, 0}, {6, 2, 'T', 6, 0}, {7, 1, 'T', 7, 0},
        {7, 2, 'T', 7, 0}, {8, 1, 'T', 8, 0}, {8, 2, 'T', 8, 0},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(h.delegate->completions.empty());
    // 200 ms after the call: passive, no packets, the completion delivered.
    h.environment.runFor(200ms - 4 * SACNHub::kTickInterval - 1ms);
    EXPECT_TRUE(h.delegate->completions.empty());
    // Four ticks and the wait above make 199 ms since endOutput, and this millisecond completes
    // the 200.
    h.environment.runFor(1ms);
    EXPECT_EQ(h.delegate->completions, std::vector{CompletionAction::open});
    EXPECT_FALSE(h.hub->activeOutput());
    h.environment.runFor(1s);
    EXPECT_TRUE(h.sockets.takeSent().empty());
}

// A passive hub has no stream to end, so a drain is enough and no time has to pass before the
// completion.
TEST_F(HubTransmit, EndOfOutputOnAPassiveMachineReportsAtOnceAndSendsNothing) {
    start();
    h.hub->setActiveOutput(false);
    h.hub->endOutput(CompletionAction::indicator, false);
    h.environment.drain();
    EXPECT_EQ(h.delegate->completions, std::vector{CompletionAction::indicator});
    h.environment.runFor(1s);
    EXPECT_TRUE(h.sockets.takeSent().empty());
}

// Removal takes three ticks, one termination on each, before the universe is gone. The other
// universe keeps its own numbering and keep-alive rhythm meanwhile.
TEST_F(HubTransmit, RemovingAUniverseTerminatesItsStreamThenDropsIt) {
    h.hub->addSourceUniverses(std::vector<std::uint16_t>{2});
    start();
    runTo(5);
    h.hub->removeSourceUniverses(std::vector<std::uint16_t>{1});
    const std::vector<Row> rows = runTo(11);
    const std::vector<Row> expected = {
        {6, 1, 'T', 6, 0}, {7, 1, 'T', 7, 0}, {8, 1, 'T', 8, 0},
        // Universe 2 runs on: its keep-alive at timerIndex 11 comes on time.
        {11, 2, 'L', 6, 0},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(h.hub->outputUniverseNumbers(), std::vector<std::uint16_t>{2});
}

TEST_F(HubTransmit, RemovingWhilePassiveDropsAtOnce) {
    start();
    h.hub->setActiveOutput(false);
    h.hub->removeSourceUniverses(std::vector<std::uint16_t>{1});
    h.environment.drain();
    EXPECT_TRUE(h.hub->outputUniverseNumbers().empty());
}

// Adding the universe again calls off the two terminations still owed. The stream goes on at tick
// 7 with number 7, and running to tick 20 shows that the earlier removal does not catch up with
// it.
TEST_F(HubTransmit, AUniverseAddedAgainWhileItsStreamEndsStays) {
    start();
    runTo(5);
    h.hub->removeSourceUniverses(std::vector<std::uint16_t>{1});
    EXPECT_EQ(runTo(6), (std::vector<Row>{{6, 1, 'T', 6, 0}}));
    h.hub->addSourceUniverses(std::vector<std::uint16_t>{1});
    const std::vector<Row> rows = runTo(20);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (Row{7, 1, 'L', 7, 0}));
    EXPECT_EQ(h.hub->outputUniverseNumbers(), std::vector<std::uint16_t>{1});
}

TEST_F(HubTransmit, APassChangeGoesOutBetweenTicksAndItsRepeatsStayOnTheTick) {
    start();
    runTo(20);
    // Moves the clock between ticks 20 and 21. Each later runTo step then ends 5 ms after a tick
    // and still contains exactly one.
    h.environment.runFor(5ms);
    const std::vector<SACNOutputWrite> pass{{1, 1, 42, false}};
    h.hub->writeOutputValues(pass);
    h.environment.runFor(dispatch::Duration::zero());
    const std::vector<SentPacket> early = h.sockets.takeSent();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].bytes[126], 42);
    EXPECT_EQ(early[0].bytes[111], 7);  // the numbering runs on
    EXPECT_EQ(early[0].group, "239.255.0.1");

    // Tick 21 comes less than a tick after the early packet, so the repeats start at 22.
    const std::vector<Row> expected = {
        {22, 1, 'L', 8, 42},  {23, 1, 'L', 9, 42},  {24, 1, 'L', 10, 42},
        {25, 1, 'L', 11, 42}, {33, 1, 'L', 12, 42}, {44, 1, 'L', 13, 42}, {44, 1, 'P', 14, 0},
    };
    EXPECT_EQ(runTo(45), expected);

    // The same pass on a passive machine waits for the tick that finds it active.
    h.hub->setActiveOutput(false);
    const std::vector<SACNOutputWrite> later{{1, 1, 50, false}};
    h.hub->writeOutputValues(later);
    h.environment.runFor(dispatch::Duration::zero());
    EXPECT_TRUE(h.sockets.takeSent().empty());
    h.hub->setActiveOutput(true);
    // The change was kept while the hub was passive. The next tick sends it as number 15,
    // following the priorities' 14.
    const std::vector<Row> rows = runTo(46);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{46, 1, 'L', 15, 50}));
}

// The hub turns passive before tick 0, so no number has been used. Passive ticks use none either,
// and the first active tick sends the current level 9 with number 0.
TEST_F(HubTransmit, APassiveBackupKeepsItsChangesForWhenItBecomesActive) {
    start();
    h.hub->setActiveOutput(false);
    runTo(50, [&](int tick) {
        if (tick == 30) h.hub->writeOutputValue(1, 1, 9, false);
    });
    EXPECT_TRUE(h.sockets.takeSent().empty());
    h.hub->setActiveOutput(true);
    const std::vector<Row> rows = runTo(51);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), (Row{51, 1, 'L', 0, 9}));
}

TEST_F(HubTransmit, NothingGoesOutOnceOutputIsStopped) {
    start();
    runTo(3);
    h.hub->stopOutput();
    h.hub->writeOutputValue(1, 1, 5, false);
    // Forces one more tick on the hub's own queue after the stop. Stopping after tick 3 also
    // leaves one repeat owed, which must not go out either.
    h.hub->mainQueue().sync([&] { h.hub->outputTick(); });
    h.environment.runFor(1s);
    EXPECT_TRUE(h.sockets.takeSent().empty());
}

TEST_F(HubTransmit, MergeFillsTheUndrivenSlotsWithReceivedLevels) {
    h.hub->addReceiveUniverses(std::vector<std::uint16_t>{1});
    ASSERT_TRUE(h.hub->startReceiving({std::nullopt}));
    start({.sourceName = "Pelomar", .perSlotPriority = 120, .merge = true});
    h.hub->setOutputSlotsActive(1, 1, false, true);
    h.hub->writeOutputValue(1, 1, 50, false);
    SACNLevels received = filledLevels(200);
    // A received 0 is not the same as a slot nobody fills: slot 3 goes out at 0 but still carries
    // priority 120.
    received[2] = 0;
    h.sockets.deliver(hubPacket(kA, 1, 100, received));
    h.environment.runFor(dispatch::Duration::zero());
    const auto sent = h.sockets.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    const Bytes& levels = sent[0].bytes;
    EXPECT_EQ(levels[126], 50);   // driven slot: own level
    EXPECT_EQ(levels[127], 200);  // the others: received
    EXPECT_EQ(levels[128], 0);
    const Bytes& priorities = sent[1].bytes;
    ASSERT_EQ(priorities[125], 0xDD);
    // Received slots count as active.
    EXPECT_TRUE(std::all_of(priorities.begin() + 126, priorities.end(), [](std::uint8_t p) { return p == 120; }));
    // The record keeps the own slots, not the merged ones.
    EXPECT_EQ((*h.hub->outputSlots(1))[1], (SACNSlot{0, false}));
}

TEST_F(HubTransmit, SendSocketBindsOnItsInterfaceAndSendsThere) {
    start({.sourceName = "Pelomar", .interfaces = {std::string("lo"), std::nullopt}});
    ASSERT_EQ(h.sockets.made.size(), 2u);
    EXPECT_EQ(h.sockets.made[0]->boundPort, 0);
    EXPECT_EQ(h.sockets.made[0]->boundInterface, "lo");
    EXPECT_EQ(h.sockets.made[0]->multicastInterface, "lo");
    EXPECT_EQ(h.sockets.made[1]->boundInterface, "");
    h.environment.runFor(dispatch::Duration::zero());
    const auto sent = h.sockets.takeSent();
    // Each packet to every socket, numbered once.
    ASSERT_EQ(sent.size(), 4u);
    // Levels and priorities for two sockets make four packets. Indexes 0 and 2 are the same levels
    // packet, one per socket, and equal bytes mean equal sequence numbers.
    EXPECT_EQ(sent[0].bytes, sent[2].bytes);
}

// The failure shows twice: startOutput returns false, and the message reaches the delegate once
// the queues are drained.
TEST_F(HubTransmit, ASendSocketThatCannotBindStopsTheStart) {
    h.sockets.failBind = true;
    EXPECT_FALSE(h.hub->startOutput({.sourceName = "Pelomar", .interfaces = {std::string("eth9")}}));
    h.environment.drain();
    EXPECT_EQ(h.delegate->errors, std::vector<std::string>{"[SACNHub] Could not bind to send port on eth9"});
    h.environment.runFor(1s);
    EXPECT_TRUE(h.sockets.takeSent().empty());
}

// A 16-bit value puts its high byte at the address and its low byte in the next slot: 258 is 1 *
// 256 + 2, so slot 511 becomes 1 and slot 512 becomes 2, over the 255 written before. Slot 512 has
// no next slot, so a 16-bit write there keeps only the high byte and a 16-bit read gives 0.
TEST_F(HubTransmit, LevelWritesAtTheEdges) {
    start();
    h.hub->writeOutputValue(1, 512, 65535, true);  // coarse only at 512
    h.hub->writeOutputValue(1, 511, 258, true);
    h.hub->writeOutputValue(1, 513, 9, false);
    h.hub->writeOutputValue(64000, 1, 9, false);  // past the last universe
    h.environment.drain();
    EXPECT_EQ(h.hub->outputLevel(1, 511, true), 258);
    EXPECT_EQ(h.hub->outputLevel(1, 512, false), 2);
    h.hub->writeOutputValue(1, 512, 65535, true);
    h.environment.drain();
    EXPECT_EQ(h.hub->outputLevel(1, 512, false), 255);
    EXPECT_EQ(h.hub->outputLevel(1, 512, true), 0);
    h.hub->setOutputSlotsActive(1, 512, true, true);  // 16-bit at 512: nothing
    h.environment.drain();
    EXPECT_FALSE((*h.hub->outputSlots(1))[511].active);
}

// Reception.

struct HubReceive : ::testing::Test {
    void SetUp() override {
        // The hub can tell its own packets from others only by this CID, so it is set before
        // anything is delivered.
        h.hub->updateCID(kHubCID);
        h.hub->addReceiveUniverses(std::vector<std::uint16_t>{7});
        ASSERT_TRUE(h.hub->startReceiving({std::nullopt}));
    }
    void send(const Uuid& cid, std::uint8_t priority, std::uint8_t level, std::uint16_t universe = 7) {
        h.sockets.deliver(hubPacket(cid, universe, priority, filledLevels(level)));
        h.environment.drain();
    }
    // The slot-1 level of each delivery since the last call.
    std::vector<int> deliveries() {
        std::vector<int> levels;
        for (const auto& r : h.delegate->received) levels.push_back(r.levels[0]);
        h.delegate->received.clear();
        return levels;
    }

    HubHarness h;
};

// The 1.5 s count from B's last packet. Levels differ from send to send, so a number missing from
// the deliveries means a refusal and not an unchanged level.
TEST_F(HubReceive, AHigherPrioritySourceTakesOverAndTheFirstComesBackAfterItFallsSilent) {
    send(kA, 100, 1);
    send(kB, 120, 2);
    send(kA, 100, 3);  // refused while B sends
    h.environment.runFor(1499ms);
    send(kA, 100, 4);  // B silent 1.499 s: still refused
    h.environment.runFor(1ms);
    send(kA, 100, 5);  // 1.5 s: accepted again
    EXPECT_EQ(deliveries(), (std::vector<int>{1, 2, 5}));
}

TEST_F(HubReceive, PacketsReadTogetherAreReportedOnceWithTheLatestLevels) {
    h.sockets.deliver(std::vector<Bytes>{hubPacket(kA, 7, 100, filledLevels(1)), hubPacket(kA, 7, 100, filledLevels(2)),
                                         hubPacket(kA, 7, 100, filledLevels(3))});
    h.environment.drain();
    EXPECT_EQ(deliveries(), (std::vector<int>{3}));
}

TEST_F(HubReceive, ALowerPrioritySourceWaitsUntilTheFirstFallsSilent) {
    send(kA, 100, 1);
    send(kB, 90, 2);
    h.environment.runFor(1500ms);
    send(kB, 90, 3);
    EXPECT_EQ(deliveries(), (std::vector<int>{1, 3}));
    EXPECT_EQ(h.hub->heardSources(7).size(), 2u);  // A stays listed
}

// C at 110 beats A's 100 and is accepted although B at 120 sent just before, so this is not a
// plain highest-priority choice.
TEST_F(HubReceive, EqualPrioritiesAndLaterSourcesAreComparedWithTheFirst) {
    send(kA, 100, 1);
    send(kB, 120, 2);
    send(kC, 110, 3);  // compared with A, not with B
    send(kB, 120, 4);
    send(kA, 100, 5);  // refused: B heard lately
    EXPECT_EQ(deliveries(), (std::vector<int>{1, 2, 3, 4}));
}

// The first packet is delivered although its zeros equal an empty universe. One packet uses up the
// request for 7, so the fourth is held back again.
TEST_F(HubReceive, UnchangedLevelsAreDeliveredOnlyWhenAskedFor) {
    send(kA, 100, 0);  // the first packet of a new universe always goes through
    send(kA, 100, 0);
    h.hub->requestAllLevels(std::vector<std::uint16_t>{7, 9});
    send(kA, 100, 0);
    send(kA, 100, 0);
    EXPECT_EQ(deliveries(), (std::vector<int>{0, 0}));
    ASSERT_TRUE(h.delegate->received.empty());
}

TEST_F(HubReceive, OwnPacketsOtherUniversesAndPerSlotPrioritiesAreIgnored) {
    send(kHubCID, 100, 1);
    send(kA, 100, 2, 8);
    h.sockets.deliver(hubPacket(kA, 7, 100, filledLevels(3), 0, sacn::DMX::STARTCode::perAddressPriority));
    h.environment.drain();
    EXPECT_TRUE(deliveries().empty());
    EXPECT_FALSE(h.hub->isReceiving());
}

TEST_F(HubReceive, ShortUniversesAreReadWithTheMissingSlotsAtZero) {
    SACNLevels levels;
    // The levels run from 1 to 250 and never hit 0, so a 0 in the result is a slot the packet did
    // not carry.
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i % 250 + 1);
    // The order matters: 1 after 200 shows that slots 2 to 200 fall back to 0 and keep nothing of
    // the longer packet.
    for (std::size_t slots : {5u, 200u, 1u, 512u}) {
        SCOPED_TRACE(slots);
        h.sockets.deliver(test::shortDataPacket(hubPacket(kA, 7, 100, levels), slots));
        h.environment.drain();
        ASSERT_EQ(h.delegate->received.size(), 1u);
        const SACNLevels& got = h.delegate->received.front().levels;
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < slots ? levels[i] : 0) << i;
        h.delegate->received.clear();
    }
}

// The limit is inclusive: at exactly 2 s the hub still counts as receiving, and a millisecond
// later it does not.
TEST_F(HubReceive, ReceivingLastsTwoSecondsAfterTheLastValidPacket) {
    EXPECT_FALSE(h.hub->isReceiving());
    send(kA, 100, 1);
    h.environment.runFor(2s);
    EXPECT_TRUE(h.hub->isReceiving());
    h.environment.runFor(1ms);
    EXPECT_FALSE(h.hub->isReceiving());
}

TEST_F(HubReceive, ASenderChangingItsCIDCannotGrowTheSourceList) {
    send(kA, 100, 1);
    for (int i = 0; i < 3000; ++i) {
        h.environment.runFor(1ms);
        Uuid::Bytes flood{0xF1};
        // 250 CIDs take turns, each back after 250 ms. A sends every 100 ms, so it is never silent
        // long enough for priority 50 to get in, and its unchanged level leaves one delivery for
        // the whole run.
        flood[15] = static_cast<std::uint8_t>(i % 250);
        send(Uuid(flood), 50, 9);
        if (i % 100 == 0) send(kA, 100, 1);
    }
    const auto sources = h.hub->heardSources(7);
    EXPECT_LE(sources.size(), SACNHub::kMaxHeardSources);
    // The live source was kept and the flood never won a slot.
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.cid == kA; }));
    EXPECT_EQ(deliveries(), std::vector<int>{1});
}

TEST_F(HubReceive, ManyUniversesSpreadOverSocketsOfEightMemberships) {
    std::vector<std::uint16_t> universes;
    for (std::uint16_t u = 100; u < 125; ++u) universes.push_back(u);
    h.hub->addReceiveUniverses(universes);
    h.environment.drain();
    std::vector<std::size_t> memberships;
    // Entries can be null or closed, and only the sockets still open count towards the
    // memberships.
    for (FakeHubSocket* socket : h.sockets.made) {
        if (socket && !socket->closed) memberships.push_back(socket->groups.size());
    }
    EXPECT_EQ(memberships, (std::vector<std::size_t>{8, 8, 8, 2}));  // these 25 and the fixture's 7
    EXPECT_TRUE(h.delegate->errors.empty());
    for (FakeHubSocket* socket : h.sockets.made) {
        if (socket && !socket->closed) {
            EXPECT_TRUE(socket->isReceiving());
            EXPECT_TRUE(socket->portReuse);
            EXPECT_EQ(socket->boundPort, 5568);
        }
    }
    send(kA, 100, 7, 124);
    EXPECT_EQ(deliveries(), std::vector<int>{7});
}

// Each failure is switched on alone, so the messages come in a known order. In the last case
// reception already runs, and the report names the one group that failed: 300 is 1 * 256 + 44,
// hence 239.255.1.44.
TEST_F(HubReceive, StartFailuresAreReported) {
    h.sockets.failJoin = true;
    EXPECT_FALSE(h.hub->startReceiving({std::string("eth9")}));
    h.sockets.failJoin = false;
    h.sockets.failBind = true;
    EXPECT_FALSE(h.hub->startReceiving({std::nullopt}));
    h.sockets.failBind = false;
    ASSERT_TRUE(h.hub->startReceiving({std::nullopt}));
    h.sockets.failJoin = true;
    h.hub->addReceiveUniverses(std::vector<std::uint16_t>{300});
    h.environment.drain();
    EXPECT_EQ(h.delegate->errors, (std::vector<std::string>{
                                      "[SACNHub] Could not join multicast groups on eth9",
                                      "[SACNHub] Could not bind to port 5568",
                                      "[SACNHub] Could not join multicast group 239.255.1.44 for universe 300 on Default",
                                  }));
}

// No drain stands between the stop and the checks, so stopReceiving must have left the groups and
// closed the sockets by the time it returns.
TEST_F(HubReceive, StoppingLeavesTheGroupsAndClosesTheSockets) {
    h.hub->stopReceiving();
    for (FakeHubSocket* socket : h.sockets.made) {
        if (socket) {
            EXPECT_TRUE(socket->closed);
            EXPECT_TRUE(socket->groups.empty());
        }
    }
    send(kA, 100, 1);
    EXPECT_TRUE(deliveries().empty());
}

}  // namespace
