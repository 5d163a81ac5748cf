// One table of cases run against both engines through the one engine interface.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "EngineTestSupport.h"
#include "app/FeatureFlags.h"
#include "protocols/sacn/Receiver.h"
#include "sacn_service/EngineRegistries.h"
#include "sacn_service/SACNEngineFactory.h"
#include "support/SACNWire.h"

using namespace pelomar;
using namespace pelomar::testing;
using namespace std::chrono_literals;

namespace {

// Two senders with identities of their own, so a case can let one fall silent while the other goes
// on. The helpers below keep a sequence counter for each identity.
const Uuid kSourceA = sacn::testing::cidNumber(10);
const Uuid kSourceB = sacn::testing::cidNumber(11);

// An engine on fakes, seen from outside: what it joined, what it sent, what it told.
class EngineUnderTest {
public:
    // Cases reach both engines through these virtuals, so a case body need not know which one it
    // runs. What differs between the engines, the fake sockets and the packet builders, stays in
    // the two subclasses.
    virtual ~EngineUnderTest() = default;
    virtual SACNEngine& engine() = 0;
    virtual RecordingEngineDelegate& delegate() = 0;
    // Engine calls may only queue their work, so a case runs the queues before it looks at a
    // result. A duration of zero is used where queued work must take effect without time passing.
    virtual void runFor(dispatch::Duration duration) = 0;
    // The clock and queues the engine runs on, for a receiver beside it.
    virtual sacn::testing::ReceiverTestEnvironment& environment() = 0;
    // The groups the receive sockets are in.
    virtual std::set<std::string> receiveGroups() = 0;
    // A data packet of another source, as it arrives on the receive sockets.
    virtual void deliver(const Uuid& cid, std::uint16_t universe, std::uint8_t priority, const SACNLevels& levels) = 0;
    // Data packets sent to the universe's group since the last call, oldest first.
    virtual std::vector<Bytes> takeSent(std::uint16_t universe) = 0;

    // The source keeps sending every 100 ms for `duration`.
    void sendFor(const Uuid& cid, std::uint16_t universe, std::uint8_t priority, const SACNLevels& levels,
                 dispatch::Duration duration) {
        // The packet goes out before the clock moves, so a duration that is not a multiple of 100
        // ms is rounded up: 250 ms sends at 0, 100 and 200 and leaves the clock 300 ms further on.
        // A zero duration sends nothing.
        for (dispatch::Duration t{}; t < duration; t += 100ms) {
            deliver(cid, universe, priority, levels);
            runFor(100ms);
        }
    }

protected:
    // Next sequence number of each source, starting at 0 on first use and wrapping from 255 to 0.
    // It is counted by source and not by universe: a source that sends to four universes in turn
    // shows each of them numbers four apart, still going forward. A number that stood still or
    // went back could make a receiver drop the packet as out of order.
    std::map<Uuid, std::uint8_t> sequences_;
};

using WorkHere = dispatch::ManualQueue::WorkHere;

// Wraps the hub harness. Its packets come from hubPacket, and what it sent is sorted by multicast
// group when a case asks for it.
class HubUnderTest final : public EngineUnderTest {
public:
    explicit HubUnderTest(WorkHere workHere = WorkHere::never) : h_(workHere) {}
    SACNEngine& engine() override { return *h_.hub; }
    RecordingEngineDelegate& delegate() override { return *h_.delegate; }
    void runFor(dispatch::Duration duration) override { h_.environment.runFor(duration); }
    sacn::testing::ReceiverTestEnvironment& environment() override { return h_.environment; }
    std::set<std::string> receiveGroups() override {
        std::set<std::string> groups;
        // The union over the sockets still open. Empty entries and closed sockets are passed over,
        // so a group counts as left once no open socket holds it, and one held by two sockets
        // appears once.
        for (FakeHubSocket* socket : h_.sockets.made) {
            if (socket && !socket->closed) groups.insert(socket->groups.begin(), socket->groups.end());
        }
        return groups;
    }
    void deliver(const Uuid& cid, std::uint16_t universe, std::uint8_t priority, const SACNLevels& levels) override {
        // The sequence number is taken and advanced in the same expression, and the queues are
        // drained before returning, so a case can deliver several packets in a row at one instant
        // of the clock.
        h_.sockets.deliver(hubPacket(cid, universe, priority, levels, sequences_[cid]++));
        h_.environment.drain();
    }
    std::vector<Bytes> takeSent(std::uint16_t universe) override {
        // The fake sockets hand over the packets of all groups together. They are moved into sent_
        // first and only the asked group is taken out, so asking for universe 1 loses nothing of
        // universe 2. The reverse also holds: packets of a universe nobody asks for pile up, which
        // is why cases empty each universe they will look at before they start measuring.
        for (SentPacket& p : h_.sockets.takeSent()) sent_.push_back({p.group, std::move(p.bytes)});
        return take(sent_, multicastGroup(universe));
    }

    // Public and static because the other wrapper sorts its packets the same way.
    static std::vector<Bytes> take(std::vector<std::pair<std::string, Bytes>>& sent, const std::string& group) {
        std::vector<Bytes> packets;
        // The predicate moves the bytes out just before its entry is erased, and leaves entries of
        // other groups in place and in order. With {g1 a, g2 b, g1 c}, asking for g1 returns a, c
        // and leaves g2 b for a later call.
        std::erase_if(sent, [&](auto& p) {
            if (p.first != group) return false;
            packets.push_back(std::move(p.second));
            return true;
        });
        return packets;
    }

private:
    HubHarness h_;
    std::vector<std::pair<std::string, Bytes>> sent_;
};

// The counterpart for the package engine: same interface and same sequence counter, but packets
// are built field by field and sent packets are told apart by the host they went to.
class ServiceUnderTest final : public EngineUnderTest {
public:
    explicit ServiceUnderTest(WorkHere workHere = WorkHere::never) : h_(false, workHere) {}
    SACNEngine& engine() override { return *h_.service; }
    RecordingEngineDelegate& delegate() override { return *h_.delegate; }
    void runFor(dispatch::Duration duration) override { h_.environment.runFor(duration); }
    sacn::testing::ReceiverTestEnvironment& environment() override { return h_.environment; }
    std::set<std::string> receiveGroups() override {
        std::set<std::string> groups;
        for (sacn::testing::FakeReceiveSocket* socket : h_.environment.sockets.live()) {
            // A socket that has joined groups but is not listening hears nothing, so its groups do
            // not count.
            if (socket->listening) groups.insert(socket->joined.begin(), socket->joined.end());
        }
        return groups;
    }
    void deliver(const Uuid& cid, std::uint16_t universe, std::uint8_t priority, const SACNLevels& levels) override {
        sacn::testing::PacketFields fields;
        fields.cid = cid;
        fields.universe = universe;
        // Shares the post-increment scheme of the hub wrapper, so a case produces the same run of
        // sequence numbers on both engines.
        fields.sequence = sequences_[cid]++;
        fields.priority = priority;
        fields.values.assign(levels.begin(), levels.end());
        fields.name = "Other";
        h_.environment.sockets.deliverToAll(sacn::testing::dataPacket(fields));
        h_.environment.drain();
    }
    std::vector<Bytes> takeSent(std::uint16_t universe) override {
        // The host of a sent packet is its multicast group address, so it can serve as the key
        // that take compares with multicastGroup.
        for (auto& p : h_.senders.takeSent()) sent_.push_back({p.host, std::move(p.bytes)});
        return HubUnderTest::take(sent_, multicastGroup(universe));
    }

private:
    ServiceHarness h_;
    std::vector<std::pair<std::string, Bytes>> sent_;
};


// Fixture for the cases that run once per engine. SetUp builds a fresh engine for each case, so no
// counts, levels or packets carry over from one case to another. The parameter picks the wrapper:
// "hub" gives the hub, any other text the service.
struct Engines : ::testing::TestWithParam<const char*> {
    void SetUp() override { e = make(); }
    void TearDown() override { e.reset(); }

    // SetUp uses the default, where work waits in the queues until the case runs them. A case that
    // needs a second engine beside e, with another queue behaviour, calls it itself.
    std::unique_ptr<EngineUnderTest> make(WorkHere workHere = WorkHere::never) {
        if (std::string(GetParam()) == "hub") return std::make_unique<HubUnderTest>(workHere);
        return std::make_unique<ServiceUnderTest>(workHere);
    }

    SACNEngine& engine() { return e->engine(); }

    void startOutput(SACNOutputSettings settings = {}) { startOutput(*e, settings); }
    // Static, with the engine passed in, so a second engine can be started exactly like e. It sets
    // the source name over whatever the caller gave. A failed ASSERT leaves only this helper, not
    // the case that called it. Some cases call it again on a running engine to change its
    // settings, and the zero-length run lets the new ones take effect.
    static void startOutput(EngineUnderTest& under, SACNOutputSettings settings = {}) {
        settings.sourceName = "Pelomar";
        ASSERT_TRUE(under.engine().startOutput(settings));
        under.engine().setActiveOutput(true);
        under.runFor(dispatch::Duration::zero());
    }

    // The newest packet of a START code sent to the universe since the last look, or none.
    std::optional<Bytes> lastSent(std::uint16_t universe, std::uint8_t startCode) {
        // Takes the universe's packets and files each under its start code, so a look for 0x00
        // also keeps the 0xDD packet for the next call. A full packet is 638 bytes: 126 up to and
        // including the start code's byte 125, then 512 slots. Bit 0x40 of byte 112 marks a
        // terminated stream, and such packets are not filed. Reading packet[125] in the same
        // statement is sound, since std::move is a cast and the bytes move only in the assignment.
        for (Bytes& packet : e->takeSent(universe)) {
            if (packet.size() == 638 && (packet[112] & 0x40) == 0) last_[{universe, packet[125]}] = std::move(packet);
        }
        // A filed packet stays in last_ after it is returned. When nothing newer was sent, the
        // same packet comes back, so a case must run the clock long enough for a new one before it
        // asks again.
        auto it = last_.find({universe, startCode});
        if (it == last_.end()) return std::nullopt;
        return it->second;
    }

    std::unique_ptr<EngineUnderTest> e;
    // Keyed by universe and start code, since levels (0x00) and per-slot priorities (0xDD) of a
    // universe travel in separate packets.
    std::map<std::pair<std::uint16_t, std::uint8_t>, Bytes> last_;
};

INSTANTIATE_TEST_SUITE_P(BothEngines, Engines, ::testing::Values("hub", "service"),
                         [](const auto& param) { return std::string(param.param); });

// Checks that universes are counted by use. The steps run in order on one engine, and each starts
// from the counts the one before left, so a step cannot be moved or dropped without changing the
// expectations after it.
TEST_P(Engines, ObserverCountsOpenAndCloseUniverses) {
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    using List = std::vector<std::uint16_t>;
    struct Step {
        const char* name;
        std::function<void(SACNEngine&)> act;
        std::set<std::string> receiveGroups;
        List outputUniverses;
    };
    // A multicast group spells the universe in its last two numbers, high byte first: 63999 is 249
    // * 256 + 255, hence 239.255.249.255. Universe 5 is counted twice by the first step, so it
    // takes two removals to close. Output universe 2 is also counted twice: the single removal
    // leaves it open, and the step with three removals closes it with one to spare.
    const Step steps[] = {
        {"add 5 twice and 7", [](SACNEngine& s) { s.addReceiveUniverses(List{5, 5, 7}); },
         {"239.255.0.5", "239.255.0.7"}, {}},
        {"remove 5 once: still open", [](SACNEngine& s) { s.removeReceiveUniverses(List{5}); },
         {"239.255.0.5", "239.255.0.7"}, {}},
        {"remove 5 again: closed", [](SACNEngine& s) { s.removeReceiveUniverses(List{5}); }, {"239.255.0.7"}, {}},
        {"remove one never added", [](SACNEngine& s) { s.removeReceiveUniverses(List{9}); }, {"239.255.0.7"}, {}},
        {"out of range is refused", [](SACNEngine& s) { s.addReceiveUniverses(List{0, 64000, 63999}); },
         {"239.255.0.7", "239.255.249.255"}, {}},
        {"and refused on removal, so counts stay", [](SACNEngine& s) { s.removeReceiveUniverses(List{0, 64000}); },
         {"239.255.0.7", "239.255.249.255"}, {}},
        {"more removals than the count close it", [](SACNEngine& s) { s.removeReceiveUniverses(List{7, 7, 7}); },
         {"239.255.249.255"}, {}},
        {"output 10, 2, 7, 2", [](SACNEngine& s) { s.addSourceUniverses(List{10, 2, 7, 2, 0, 64000}); },
         {"239.255.249.255"}, {2, 7, 10}},
        {"output: remove 2 once", [](SACNEngine& s) { s.removeSourceUniverses(List{2}); }, {"239.255.249.255"},
         {2, 7, 10}},
        {"output: remove 2 three times", [](SACNEngine& s) { s.removeSourceUniverses(List{2, 2, 2, 10}); },
         {"239.255.249.255"}, {7}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(engine());
        // Joining and leaving happen on the engine's queues, so the groups are only up to date
        // after a run.
        e->runFor(dispatch::Duration::zero());
        EXPECT_EQ(e->receiveGroups(), step.receiveGroups);
        List numbers = engine().outputUniverseNumbers();
        // The engine promises no order for its universe numbers, so they are sorted before the
        // comparison.
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, step.outputUniverses);
    }
}

// Drives the same values through the three ways of writing levels and checks the packet on the
// wire, the levels read back and the slot states after each.
TEST_P(Engines, LevelsAreRoundedClampedAndSplit) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{1});
    startOutput();
    struct Write {
        std::int64_t address;
        double value;
        bool bit16;
        std::vector<std::uint8_t> slots;  // from the address on
    };
    // A 16-bit value takes two slots, coarse byte first: 1000 is 3 * 256 + 232. Finite values
    // beyond the range stop at its end, so 300 gives 255 and 70000 gives 65535, which is 255, 255.
    // NaN and infinity are not clamped but stored as 0. The addresses are spaced so that no write
    // overlaps the next one's slots.
    const Write writes[] = {
        {1, 199.6, false, {200}},
        {3, 1000, true, {3, 232}},
        {5, 70000, true, {255, 255}},
        {7, std::numeric_limits<double>::quiet_NaN(), true, {0, 0}},
        {9, -5, false, {0}},
        {10, 300, false, {255}},
        {11, std::numeric_limits<double>::infinity(), false, {0}},
    };
    // One value at a time, a pass of values, and a pass gathered as bytes store alike; a
    // slot the pass did not write keeps its level.
    enum Way { oneByOne, valuesOfAPass, bytesOfAPass };
    for (Way way : {oneByOne, valuesOfAPass, bytesOfAPass}) {
        SCOPED_TRACE(way);
        // Slot 30 is the witness for slots a pass leaves alone. It is written on its own, before
        // the pass, and must still be at 33 in the packet afterwards.
        engine().setOutputSlotsActive(1, 30, false, true);
        engine().writeOutputValue(1, 30, 33, false);
        std::vector<SACNOutputWrite> values;
        SACNOutputFrame frame;
        for (const Write& w : writes) {
            engine().setOutputSlotsActive(1, w.address, w.bit16, true);
            // Each address is written twice within the same pass, and the last write must win. The
            // list and the frame are filled in each round, but they are handed over only in the
            // round of their own way.
            for (double value : {7.0, w.value}) {  // the first overwritten by the second
                if (way == oneByOne) engine().writeOutputValue(1, w.address, value, w.bit16);
                values.push_back({1, w.address, value, w.bit16});
                frame.write(1, w.address, value, w.bit16);
            }
        }
        if (way == valuesOfAPass) engine().writeOutputValues(values);
        if (way == bytesOfAPass) engine().writeOutputFrame(frame);
        e->runFor(1100ms);
        const auto packet = lastSent(1, 0x00);
        ASSERT_TRUE(packet);
        for (const Write& w : writes) {
            SCOPED_TRACE(w.address);
            for (std::size_t i = 0; i < w.slots.size(); ++i) {
                EXPECT_EQ((*packet)[126 + static_cast<std::size_t>(w.address) - 1 + i], w.slots[i]);
            }
        }
        EXPECT_EQ((*packet)[126 + 29], 33);
        // Read back from slots 3 and 4 as 3 * 256 + 232.
        EXPECT_EQ(engine().outputLevel(1, 3, true), 1000);
        EXPECT_EQ(engine().outputLevel(1, 1, false), 200);
        // Reads that cannot be answered give 0: universe 2 was not added, and a 16-bit read at 512
        // would need a slot 513.
        EXPECT_EQ(engine().outputLevel(2, 1, false), 0);
        EXPECT_EQ(engine().outputLevel(1, 512, true), 0);
        const auto slots = engine().outputSlots(1);
        ASSERT_TRUE(slots);
        // Indexes count from 0, so [2] is address 3 with the coarse byte of 1000, and [20] is
        // address 21, which no write here touches.
        EXPECT_EQ((*slots)[2], (SACNSlot{3, true}));
        EXPECT_EQ((*slots)[20], (SACNSlot{0, false}));
        // Without this, levels left by one way would satisfy the checks of the next even if it
        // stored nothing.
        for (const Write& w : writes) engine().writeOutputValue(1, w.address, 1, w.bit16);  // apart from the next way
    }
}

// A pass may list its universes in any order, and ones the engine does not send.
TEST_P(Engines, APassStoresEveryUniverseWhateverItsOrder) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{1, 2, 3});
    startOutput();
    // Covers ascending and descending order, a universe the engine was not given (9) in the
    // middle, and passes that leave universes out.
    const std::vector<std::vector<std::uint16_t>> orders = {{1, 2, 3}, {3, 2, 1}, {2, 9, 1, 3}, {3}, {3, 1}};
    // Goes up with each write, so no two writes share a level and a stale one cannot pass for new.
    // The third pass writes 17 to universe 2, 18 to 9, 19 to 1 and 20 to 3.
    std::uint8_t level = 10;
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        SACNOutputFrame frame;
        // Starts from the levels held before the pass, so a universe the pass leaves out is
        // expected to keep its level rather than fall to 0.
        std::map<std::uint16_t, int> expected{{1, engine().outputLevel(1, 5, false)},
                                              {2, engine().outputLevel(2, 5, false)},
                                              {3, engine().outputLevel(3, 5, false)}};
        for (std::uint16_t universe : order) {
            frame.write(universe, 5, ++level, false);
            if (universe <= 3) expected[universe] = level;
        }
        engine().writeOutputFrame(frame);
        e->runFor(dispatch::Duration::zero());
        for (const auto& [universe, value] : expected)
            EXPECT_EQ(engine().outputLevel(universe, 5, false), value) << universe;
    }
}

// Measures when packets leave, in steps of 1 ms. Universe 1 is changed twice in quick succession
// while universe 2 is left alone, which shows the immediate send, the minimum gap and the
// undisturbed keep-alives in one run.
TEST_P(Engines, APassGoesOutAtOnceWhileUnchangedUniversesKeepTheirCadence) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{1, 2});
    startOutput();
    engine().setOutputSlotsActive(1, 1, false, true);
    // Steady by now; then 50 ms past a keep-alive of universe 1, so its next packet may go
    // out at once and the one after is far off.
    e->runFor(2000ms);
    (void)e->takeSent(1);
    while (e->takeSent(1).empty()) e->runFor(1ms);
    e->runFor(50ms);
    (void)e->takeSent(1);
    (void)e->takeSent(2);

    struct Sent {
        int atMs;  // since the first write
        int slot1;
    };
    std::map<std::uint16_t, std::vector<Sent>> sent;
    // Called after each step, so a packet's time is exact to 1 ms. Only full level packets are
    // kept; per-slot priority packets have another start code and would spoil the gaps.
    auto collect = [&](int atMs) {
        for (std::uint16_t universe : {1, 2}) {
            for (const Bytes& p : e->takeSent(universe)) {
                if (p.size() == 638 && p[125] == 0x00) sent[universe].push_back({atMs, p[126]});
            }
        }
    };
    const std::vector<SACNOutputWrite> first{{1, 1, 42, false}};
    const std::vector<SACNOutputWrite> second{{1, 1, 43, false}};
    for (int ms = 0; ms <= 1000; ++ms) {
        if (ms == 0) engine().writeOutputValues(first);
        // Too close behind the first: it waits for a tick at least a tick after it.
        if (ms == 2) engine().writeOutputValues(second);
        // The first round runs the queues without moving the clock, so a packet recorded at 0 left
        // without waiting for a tick. The second write is handed over at the start of round 2,
        // when the clock stands 1 ms after the first.
        e->runFor(ms == 0 ? dispatch::Duration::zero() : 1ms);
        collect(ms);
    }

    // Indexing the map creates an empty list for a universe that sent nothing, which the size
    // check below then reports. The reference stays valid when universe 2 is looked up later,
    // since std::map does not move its elements.
    const std::vector<Sent>& one = sent[1];
    ASSERT_GE(one.size(), 3u);
    EXPECT_EQ(one[0].atMs, 0);
    EXPECT_EQ(one[0].slot1, 42);
    EXPECT_EQ(one[1].slot1, 43);
    // Never closer than a tick to the one before: no universe goes out faster than DMX512.
    EXPECT_GE(one[1].atMs, 22);
    // The second level goes out with the first tick that is at least a tick after the immediate
    // packet. At worst one tick falls just short and the next is used, so the wait stays below two
    // ticks of about 22.7 ms.
    EXPECT_LE(one[1].atMs, 2 * 23);
    for (std::size_t i = 1; i < one.size(); ++i) EXPECT_GE(one[i].atMs - one[i - 1].atMs, 22) << i;
    // Universe 2 changed nothing: keep-alives only, eleven ticks apart.
    const std::vector<Sent>& two = sent[2];
    ASSERT_GE(two.size(), 4u);
    for (std::size_t i = 1; i < two.size(); ++i) {
        SCOPED_TRACE(i);
        // Eleven ticks make about 250 ms. The tolerance of 1 ms covers the whole-millisecond steps
        // in which the packets are collected.
        EXPECT_NEAR(two[i].atMs - two[i - 1].atMs, 250, 1);
    }
}

// The program's queues run a pass handed over while they are idle on the pass's thread,
// reading its frame where it lies: the same packets go out as from a pass queued with a
// copy, only at once, and a frame changed or dropped after the call changes nothing.
TEST_P(Engines, APassRunOnTheCallersThreadSendsWhatAQueuedOneSends) {
    std::unique_ptr<EngineUnderTest> here = make(WorkHere::whenIdle);
    // Index 0 is the engine whose passes wait in a queue, index 1 the one that runs them on the
    // caller's thread. The lists of sent packets below use the same indexes.
    EngineUnderTest* const both[] = {e.get(), here.get()};
    const std::vector<std::uint16_t> universes{1, 2};
    for (EngineUnderTest* under : both) {
        under->engine().addSourceUniverses(universes);
        startOutput(*under);
        // All of universe 1 is driven but only slots 7 and 8 of universe 2, so a pass can change
        // one universe and leave the other's packets as they are.
        for (std::int64_t address = 1; address <= 512; ++address) under->engine().setOutputSlotsActive(1, address, false, true);
        under->engine().setOutputSlotsActive(2, 7, true, true);
        under->runFor(1000ms);
        for (std::uint16_t u : universes) (void)under->takeSent(u);
    }
    // A ramp over the universe that wraps at 256: with offset 0, address 1 gets 1 and address 256
    // gets 0; with offset 9, address 1 gets 10 and address 247 gets 0. Two offsets that differ by
    // 9 leave no slot at its old level, while the same offset again changes nothing.
    const auto whole = [](int offset) {
        return [offset](SACNOutputFrame& f) {
            for (int a = 1; a <= 512; ++a) f.write(1, a, (a + offset) % 256, false);
        };
    };
    struct Pass {
        const char* name;
        std::function<void(SACNOutputFrame&)> write;
        std::uint16_t changes;                    // the universe it changes, 0 for none
        std::function<void(SACNEngine&)> before;  // after the pass began, before it is handed over
    };
    // The order matters, since each pass is judged against the levels the one before left. The
    // third repeats the second and so changes no universe. In the last, slots 3 and 4 start at 12
    // and 13, and slot 3 is released between the start of the pass and its handing over.
    const Pass passes[] = {
        {"a whole universe", whole(0), 1, nullptr},
        {"again, every level new", whole(9), 1, nullptr},
        {"the same levels", whole(9), 0, nullptr},
        {"a 16-bit slot of the other universe", [](SACNOutputFrame& f) { f.write(2, 7, 40000, true); }, 2, nullptr},
        {"a slot released after the pass began", [](SACNOutputFrame& f) { f.write(1, 3, 250, false); f.write(1, 4, 251, false); },
         1, [](SACNEngine& engine) { engine.releaseOutputAddress(1, 3, false); }},
    };
    // Past the last pass's repeats and 50 ms past a keep-alive, alike on both: the next
    // levels may go out at once.
    const auto quiet = [&] {
        auto waited = 150ms;
        here->runFor(waited);
        (void)here->takeSent(2);
        for (; here->takeSent(2).empty(); waited += 1ms) here->runFor(1ms);
        here->runFor(50ms);
        // Both engines must move by the same time, or their packets would no longer match in
        // number and content. If the keep-alive turns up 40 ms into the search, waited is 190 ms,
        // and both clocks have moved 240 ms.
        e->runFor(waited + 50ms);
        for (EngineUnderTest* under : both) {
            for (std::uint16_t u : universes) (void)under->takeSent(u);
        }
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        quiet();
        std::map<std::uint16_t, std::vector<Bytes>> sent[2];
        for (int i = 0; i < 2; ++i) {
            SACNEngine& engine = both[i]->engine();
            // On the heap so that it can be destroyed right after the call. An engine that read
            // the frame later would be reading freed memory.
            auto frame = std::make_unique<SACNOutputFrame>();
            // The release count is taken before the pass's before step runs, as in a pass that was
            // already under way when the release came.
            frame->releasesSeen = engine.releasesSoFar();
            if (pass.before) pass.before(engine);
            pass.write(*frame);
            engine.writeOutputFrame(*frame);
            frame.reset();  // a queued pass holds a copy of its own
            // Collected before any queue is run. On the caller's-thread engine the changed
            // universe must already be out and the unchanged one must have sent nothing. The pass
            // with a release in front of it is left out of that check and only compared at the
            // end.
            for (std::uint16_t u : universes) sent[i][u] = both[i]->takeSent(u);
            if (both[i] == here.get() && !pass.before) {
                for (std::uint16_t u : universes)
                    EXPECT_EQ(!sent[i][u].empty(), u == pass.changes) << "universe " << u << " before any queue ran";
            }
            both[i]->runFor(100ms);
            for (std::uint16_t u : universes) {
                for (Bytes& packet : both[i]->takeSent(u)) sent[i][u].push_back(std::move(packet));
            }
        }
        for (std::uint16_t u : universes) {
            SCOPED_TRACE(u);
            // Compares whole packets in order, not just their levels, so a packet too many, one
            // too few or a different header byte fails too.
            EXPECT_EQ(sent[1][u], sent[0][u]);
            if (u == pass.changes) {
                EXPECT_FALSE(sent[0][u].empty());
            }
            for (std::int64_t address : {1, 3, 4, 7, 8, 512})
                EXPECT_EQ(here->engine().outputLevel(u, address, false), e->engine().outputLevel(u, address, false)) << address;
        }
    }
    // The outcome of the last pass: the released slot stays at 0 although the frame carried 250
    // for it, while its neighbour takes 251 from the same frame.
    EXPECT_EQ(e->engine().outputLevel(1, 3, false), 0);
    EXPECT_EQ(e->engine().outputLevel(1, 4, false), 251);
}

// A stored priority outside 0...200 (a damaged or hand-edited show): above 200 the default
// engine sends 100 for both, the package engine 100 for the per-slot priority and 200, its
// source's limit, for the universe priority; below 0 both send 0.
TEST_P(Engines, PrioritiesOutsideTheirRangeGoOutAsEachEngineSendsThem) {
    struct Case {
        std::int64_t priority, perSlot;
        std::uint8_t hubPriority, servicePriority, sentPerSlot;
    };
    // The rows sit on both sides of each limit. For 201 / 201 the hub sends 100 and 100, the
    // service 200 and 100. At 200 and below the two agree, including 0 for a universe priority of
    // 0 and for negative values.
    const Case cases[] = {
        {150, 120, 150, 150, 120}, {0, 1, 0, 0, 1},           {200, 200, 200, 200, 200}, {201, 201, 100, 200, 100},
        {255, 255, 100, 200, 100}, {300, 1000, 100, 200, 100}, {-5, -5, 0, 0, 0},          {199, 150, 199, 199, 150},
    };
    const bool hub = std::string(GetParam()) == "hub";
    engine().addSourceUniverses(std::vector<std::uint16_t>{4});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.priority << " / " << c.perSlot);
        // Output is started again on the same engine for each row, with only the priorities
        // changed.
        startOutput({.priority = c.priority, .perSlotPriority = c.perSlot});
        engine().setOutputSlotsActive(4, 2, false, true);
        engine().writeOutputValue(4, 2, 9, false);
        // Longer than the one second between priority packets, so the packets found below carry
        // this row's settings and not those of the row before.
        e->runFor(1100ms);
        const auto levels = lastSent(4, 0x00);
        const auto priorities = lastSent(4, 0xDD);
        ASSERT_TRUE(levels && priorities);
        const std::uint8_t universePriority = hub ? c.hubPriority : c.servicePriority;
        EXPECT_EQ((*levels)[108], universePriority);
        EXPECT_EQ((*priorities)[108], universePriority);
        // Byte 127 is slot 2, the driven one. Byte 128 is slot 3, which nobody drives, so it must
        // have priority 0 whatever the settings say.
        EXPECT_EQ((*priorities)[127], c.sentPerSlot);
        EXPECT_EQ((*priorities)[128], 0);
    }
}

TEST_P(Engines, PerSlotPrioritiesMarkTheDrivenSlots) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{4});
    startOutput({.priority = 120, .perSlotPriority = 150});
    // A 16-bit slot pair at address 2 covers slots 2 and 3, bytes 127 and 128. Slot 3 is then
    // written with 0 and must still carry priority 150: the priority tells that a slot is driven,
    // not that its level is above 0.
    engine().setOutputSlotsActive(4, 2, true, true);
    engine().writeOutputValue(4, 2, 9, false);
    engine().writeOutputValue(4, 3, 0, false);
    e->runFor(1100ms);
    const auto levels = lastSent(4, 0x00);
    const auto priorities = lastSent(4, 0xDD);
    ASSERT_TRUE(levels && priorities);
    EXPECT_EQ((*levels)[108], 120);
    EXPECT_EQ((*levels)[127], 9);
    EXPECT_EQ((*priorities)[126], 0);
    EXPECT_EQ((*priorities)[127], 150);
    EXPECT_EQ((*priorities)[128], 150);
    EXPECT_EQ((*priorities)[129], 0);

    // Released: inactive and level 0.
    engine().releaseOutputAddress(4, 2, true);
    e->runFor(1100ms);
    EXPECT_EQ((*lastSent(4, 0x00))[127], 0);
    EXPECT_EQ((*lastSent(4, 0xDD))[127], 0);
    EXPECT_EQ(engine().outputLevel(4, 2, false), 0);

    // Many at once, in order; a slot outside the universes or the universe is passed over.
    const std::vector<OutputSlotActivity> activity{
        {4, 5, false, true}, {4, 6, true, true}, {4, 7, false, false}, {64000, 5, false, true}, {4, 0, false, true}};
    // Entries are applied in order. The 16-bit entry at 6 switches on slots 6 and 7, then the next
    // one switches 7 off again. Universe 64000 and address 0 lie outside the valid ranges and must
    // not disturb the entries around them.
    engine().setOutputSlotsActivity(activity);
    // Slot 7 gets a level as well, so its missing priority below can only come from its being
    // switched off.
    for (std::int64_t address : {5, 6, 7}) engine().writeOutputValue(4, address, 1, address == 6);
    e->runFor(1100ms);
    const auto many = lastSent(4, 0xDD);
    ASSERT_TRUE(many);
    EXPECT_EQ((*many)[126 + 4], 150);
    EXPECT_EQ((*many)[126 + 5], 150);
    EXPECT_EQ((*many)[126 + 6], 0) << "the later entry wins";
    EXPECT_EQ((*many)[126 + 3], 0);
}

// A receiver merging by per-slot priority takes a slot at the level it last heard with the
// priority: it must only ever hear a slot at its priority with the level its writer gave it,
// never a 0 or the level the slot held before. Slot 5 is taken before its level comes, let go
// with its level kept, taken again over an old level, released, and finally its writer moves
// to slot 20; slot 8 is driven throughout.
TEST_P(Engines, ASlotGainsItsPriorityBehindItsLevelAndLosesItAheadOfTheLevelsChange) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{4});
    startOutput({.perSlotPriority = 150});
    // One output pass as a frame. The release count is read before the levels are written, so a
    // frame made after a release may write the released slot again.
    auto pass = [&](std::initializer_list<std::pair<std::int64_t, int>> levels) {
        SACNOutputFrame frame;
        frame.releasesSeen = engine().releasesSoFar();
        for (const auto& [address, level] : levels) frame.write(4, address, level, false);
        engine().writeOutputFrame(frame);
    };
    engine().setOutputSlotsActive(4, 8, false, true);
    pass({{8, 77}});
    // No level can equal it, so the level check fails as soon as the slot is heard with any
    // priority. It differs from the -1 of heldAfter, which stands for the state at the end of a
    // step and not for each packet within it.
    constexpr int kNone = -2;
    struct Step {
        const char* name;
        std::function<void()> act;
        // Slot address -> the one level it may be heard at with its priority (kNone: no priority).
        std::map<std::size_t, int> levelAtPriority;
        std::map<std::size_t, int> heldAfter;        // slot address -> its level, or -1 for no priority
    };
    // Each step starts from the state the previous one left. Switching a slot off keeps its level
    // (200 after the third step), while a release also sets it to 0. That is why taking the slot
    // again must not show 200 with a priority, and why a release must withdraw the priority before
    // the 0 goes out.
    const Step steps[] = {
        {"taken before its level comes", [&] { engine().setOutputSlotsActive(4, 5, false, true); }, {{5, kNone}},
         {{5, -1}}},
        {"its level comes", [&] { pass({{8, 77}, {5, 200}}); }, {{5, 200}}, {{5, 200}}},
        {"let go, levels kept", [&] { engine().setOutputSlotsActive(4, 5, false, false); }, {{5, 200}},
         {{5, -1}}},
        {"taken again over its old level", [&] { engine().setOutputSlotsActive(4, 5, false, true); }, {{5, kNone}},
         {{5, -1}}},
        {"a new level", [&] { pass({{8, 77}, {5, 120}}); }, {{5, 120}}, {{5, 120}}},
        {"released", [&] { engine().releaseOutputAddress(4, 5, false); }, {{5, 120}}, {{5, -1}}},
        {"moved",
         [&] {
             engine().setOutputSlotsActive(4, 5, false, true);
             pass({{8, 77}, {5, 90}});
             // Gives slot 5 time to be heard at 90 with its priority before it is given up, so the
             // release that follows has something to withdraw.
             e->runFor(100ms);
             engine().releaseOutputAddress(4, 5, false);
             engine().setOutputSlotsActive(4, 20, false, true);
             pass({{8, 77}, {20, 90}});
         },
         {{5, 90}, {20, 90}}, {{5, -1}, {20, 90}}},
    };
    // Kept across all steps like a real receiver's memory: levels and priorities arrive in
    // separate packets, and each packet is judged against what the other kind said last.
    test::HeardFromSource heard;
    e->runFor(300ms);
    for (const Bytes& packet : e->takeSent(4)) heard.hear(packet);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Past the next once-a-second priority packet, so each step's state has been repeated.
        e->runFor(1100ms);
        const std::vector<Bytes> sent = e->takeSent(4);
        // The check runs after each packet and not just at the end of the step, because a wrong
        // pairing of level and priority may last for a single packet. A slot heard at priority 0
        // may have any level, since such a slot is not taken.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            heard.hear(sent[i]);
            std::map<std::size_t, int> allowed = step.levelAtPriority;
            allowed[8] = 77;
            for (const auto& [address, level] : allowed) {
                if (heard.priority[address - 1] == 0) continue;
                ASSERT_EQ(heard.level[address - 1], level) << "slot " << address << ", packet " << i;
                EXPECT_EQ(heard.priority[address - 1], 150);
            }
        }
        // The state the step must settle in, after the transitional packets have been checked one
        // by one.
        for (const auto& [address, level] : step.heldAfter) {
            EXPECT_EQ(heard.priority[address - 1], level < 0 ? 0 : 150) << "slot " << address;
            if (level >= 0) {
                EXPECT_EQ(heard.level[address - 1], level) << "slot " << address;
            }
        }
    }
}

// A pass that began while the slot was still driven hands its frame in after the release:
// the slot stays at 0. A frame begun after the release (another conversion on the slot)
// writes it again.
TEST_P(Engines, AFrameBegunBeforeAReleaseLeavesTheReleasedSlotAtZero) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{4});
    startOutput({});
    for (std::int64_t address : {2, 3}) engine().setOutputSlotsActive(4, address, false, true);
    SACNOutputFrame before;
    // The count of releases belongs to the start of the pass. It is what lets the engine tell
    // later that slot 2 was released after this frame began.
    before.releasesSeen = engine().releasesSoFar();
    before.write(4, 2, 9, false);
    before.write(4, 3, 8, false);
    engine().writeOutputFrame(before);
    e->runFor(100ms);
    ASSERT_EQ(engine().outputLevel(4, 2, false), 9);

    engine().releaseOutputAddress(4, 2, false);
    // The same frame again, as a late pass would bring it. Its release count is now behind the
    // engine's, so its level for slot 2 is dropped, while slot 3 is still written.
    engine().writeOutputFrame(before);
    e->runFor(1100ms);
    EXPECT_EQ(engine().outputLevel(4, 2, false), 0);
    EXPECT_EQ(engine().outputLevel(4, 3, false), 8) << "a slot not released takes the frame";
    ASSERT_TRUE(lastSent(4, 0x00));
    EXPECT_EQ((*lastSent(4, 0x00))[127], 0);

    SACNOutputFrame after;
    // Reads the count after the release, so this frame is newer than it and its level for slot 2
    // is stored.
    after.releasesSeen = engine().releasesSoFar();
    after.write(4, 2, 7, false);
    engine().writeOutputFrame(after);
    e->runFor(100ms);
    EXPECT_EQ(engine().outputLevel(4, 2, false), 7);
}

// The first and the last sACN universe take levels and per-slot priorities, read back and
// on the wire, and are heard; 0 and 64000 are refused throughout.
TEST_P(Engines, UniversesOneTo63999TakeLevelsAndPrioritiesAndTheOnesBeyondAreRefused) {
    struct Case {
        // Wider than the 16 bits of a universe number because the calls by slot take it so. All
        // four values fit when cast down for the calls that take lists.
        std::int64_t universe;
        bool valid;
    };
    const Case cases[] = {{1, true}, {63999, true}, {0, false}, {64000, false}};
    std::vector<std::uint16_t> universes;
    for (const Case& c : cases) universes.push_back(static_cast<std::uint16_t>(c.universe));
    engine().addSourceUniverses(universes);
    engine().addReceiveUniverses(universes);
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    startOutput({.perSlotPriority = 150});
    EXPECT_EQ(engine().lastSlotUniverse(), 63999);
    SACNOutputFrame frame;
    // Slot 3 goes through the frame and slots 4 and 5 through a single 16-bit write, so both paths
    // are tried with the refused universes among the valid ones.
    for (const Case& c : cases) {
        engine().setOutputSlotsActive(c.universe, 3, false, true);
        engine().setOutputSlotsActive(c.universe, 4, true, true);
        frame.write(c.universe, 3, 44, false);
        engine().writeOutputValue(c.universe, 4, 45 * 256 + 46, true);
    }
    engine().writeOutputFrame(frame);
    SACNLevels heard{};
    heard[0] = 9;
    // All at once: a source the package's receiver stops hearing leaves the merge.
    for (int i = 0; i < 30; ++i) {
        // Every universe is served in each round, 30 rounds of 100 ms. One after the other would
        // leave universe 1 silent for seconds while the next was fed.
        for (const Case& c : cases) e->deliver(kSourceA, static_cast<std::uint16_t>(c.universe), 100, heard);
        e->runFor(100ms);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.universe);
        const auto u = static_cast<std::uint16_t>(c.universe);
        EXPECT_EQ(engine().outputLevel(c.universe, 3, false), c.valid ? 44 : 0);
        EXPECT_EQ(engine().outputLevel(c.universe, 4, true), c.valid ? 45 * 256 + 46 : 0);
        EXPECT_EQ(engine().receivedLevel(c.universe, 1, false), c.valid ? 9 : 0);
        const auto levels = lastSent(u, 0x00);
        const auto priorities = lastSent(u, 0xDD);
        EXPECT_EQ(engine().outputSlots(u).has_value(), c.valid);
        if (!c.valid) {
            // A refused universe must send nothing at all, neither levels nor per-slot priorities.
            EXPECT_FALSE(levels || priorities);
            continue;
        }
        ASSERT_TRUE(levels && priorities);
        // The shift binds tighter than the bitwise or, so this joins the two universe bytes, high
        // byte first: 63999 arrives as 249 and 255.
        EXPECT_EQ((*levels)[113] << 8 | (*levels)[114], c.universe);
        // Indexes 2, 3 and 4 are addresses 3, 4 and 5: the frame's 44, then the coarse 45 and the
        // fine 46 of the 16-bit value.
        for (std::size_t slot : {2u, 3u, 4u}) {
            EXPECT_EQ((*levels)[126 + slot], slot == 2 ? 44 : slot == 3 ? 45 : 46) << slot;
            EXPECT_EQ((*priorities)[126 + slot], 150) << slot;
        }
        EXPECT_EQ((*engine().outputSlots(u))[2], (SACNSlot{44, true}));
    }
    std::vector<std::uint16_t> numbers = engine().outputUniverseNumbers();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<std::uint16_t>{1, 63999}));
}

TEST_P(Engines, ReceivedLevelsReachTheDelegateAndTheReads) {
    engine().addReceiveUniverses(std::vector<std::uint16_t>{6});
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    SACNLevels levels{};
    levels[0] = 0x12;
    levels[1] = 0x34;
    levels[511] = 9;
    // Long enough for the engine to have taken the new source into its merge before the levels are
    // read.
    e->sendFor(kSourceA, 6, 100, levels, 3s);
    ASSERT_FALSE(e->delegate().received.empty());
    EXPECT_EQ(e->delegate().received.back().universe, 6);
    EXPECT_EQ(e->delegate().received.back().levels, levels);
    // 0x12 * 256 + 0x34 is 4660. The reads after it show the edges: a 16-bit read at 512 has no
    // second slot, universe 7 was not added and 0 is no universe, so they give 0.
    EXPECT_EQ(engine().receivedLevel(6, 1, true), 4660);
    EXPECT_EQ(engine().receivedLevel(6, 512, false), 9);
    EXPECT_EQ(engine().receivedLevel(6, 512, true), 0);
    EXPECT_EQ(engine().receivedLevel(7, 1, false), 0);
    EXPECT_EQ(engine().receivedLevel(0, 1, false), 0);
    EXPECT_TRUE(engine().isReceiving());

    // Unchanged levels come again only when asked for.
    e->delegate().received.clear();
    e->sendFor(kSourceA, 6, 100, levels, 300ms);
    EXPECT_TRUE(e->delegate().received.empty());
    // Universe 8 is not being received and must bring nothing. Three more packets follow, yet
    // exactly one delivery is expected: the request is used up by the first.
    engine().requestAllLevels(std::vector<std::uint16_t>{6, 8});
    e->sendFor(kSourceA, 6, 100, levels, 300ms);
    ASSERT_EQ(e->delegate().received.size(), 1u);
    EXPECT_EQ(e->delegate().received[0].levels, levels);
}

TEST_P(Engines, TheHigherPrioritySourceWinsAndTheOtherTakesOverWhenItIsLost) {
    engine().addReceiveUniverses(std::vector<std::uint16_t>{6});
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    // The two sources are interleaved within each 100 ms. Calling sendFor for one after the other
    // would leave the first silent while the second sends.
    for (dispatch::Duration t{}; t < 3s; t += 100ms) {
        e->deliver(kSourceA, 6, 100, filledLevels(10));
        e->deliver(kSourceB, 6, 90, filledLevels(20));
        e->runFor(100ms);
    }
    EXPECT_EQ(engine().receivedLevel(6, 1, false), 10);
    // Well past the 2.5 s after which a receiver gives up a silent source, so the lower priority
    // has time to take over.
    e->sendFor(kSourceB, 6, 90, filledLevels(20), 5s);  // A falls silent
    EXPECT_EQ(engine().receivedLevel(6, 1, false), 20);
    EXPECT_EQ(e->delegate().received.back().levels[0], 20);
}

TEST_P(Engines, MergeFillsTheUndrivenSlotsWithReceivedLevels) {
    engine().addReceiveUniverses(std::vector<std::uint16_t>{1});
    engine().addSourceUniverses(std::vector<std::uint16_t>{1});
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    startOutput({.perSlotPriority = 100, .merge = true});
    // Slot 1 is the engine's own and keeps its 50 although 200 is received for it: the merge fills
    // only slots that are not driven and does not take the higher level. Bytes 127 and 637 are
    // slots 2 and 512.
    engine().setOutputSlotsActive(1, 1, false, true);
    engine().writeOutputValue(1, 1, 50, false);
    e->sendFor(kSourceA, 1, 100, filledLevels(200), 3s);
    const auto packet = lastSent(1, 0x00);
    ASSERT_TRUE(packet);
    EXPECT_EQ((*packet)[126], 50);
    EXPECT_EQ((*packet)[127], 200);
    EXPECT_EQ((*packet)[637], 200);
    // The own levels read back without the merge.
    EXPECT_EQ(engine().outputLevel(1, 2, false), 0);
}

TEST_P(Engines, EndingOutputTerminatesTheStreamsThenHandsBackTheCompletion) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{3});
    startOutput();
    e->runFor(500ms);
    // Throws away the ordinary packets sent so far, so the loop below sees only what follows the
    // end of output.
    e->takeSent(3);
    engine().endOutput(CompletionAction::open, true);
    e->runFor(1s);
    int terminations = 0;
    for (const Bytes& packet : e->takeSent(3)) {
        // Each level packet after the end must carry the terminated bit, so one ordinary packet
        // among them fails the case. Packets with other start codes are not counted, and three
        // terminations are expected.
        if (packet[125] == 0x00) {
            EXPECT_EQ(packet[112], 0x40);
            ++terminations;
        }
    }
    EXPECT_EQ(terminations, 3);
    // Compares the whole list, so the completion must come exactly once.
    EXPECT_EQ(e->delegate().completions, std::vector{CompletionAction::open});
    e->runFor(1s);
    EXPECT_TRUE(e->takeSent(3).empty());
}

TEST_P(Engines, EndingOutputWhilePassiveHandsBackAtOnce) {
    engine().addSourceUniverses(std::vector<std::uint16_t>{3});
    startOutput();
    engine().setActiveOutput(false);
    e->runFor(500ms);
    e->takeSent(3);
    engine().endOutput(CompletionAction::indicator, false);
    // No time passes here: with output inactive there is no stream left to terminate, so the
    // completion may not wait for one.
    e->runFor(dispatch::Duration::zero());
    EXPECT_EQ(e->delegate().completions, std::vector{CompletionAction::indicator});
}

// What a receiver that merges by priority makes of slot 1.
struct MergedSlot final : sacn::sACNReceiverDelegate {
    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receiverMergedData(const sacn::sACNReceiverMergedData& data) override { level = data.levels[0]; }
    void receiverStartedSampling(std::uint16_t) override {}
    void receiverEndedSampling(std::uint16_t) override {}
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
    void receiverExceededSourceLimit(std::uint16_t) override {}
    std::optional<std::uint8_t> level;
};

// A backup one priority above its primary goes inactive (a reset to tracking): it ends its
// stream, and a receiver shows the primary's level at once, not after its 2.5 s source
// time-out.
// Active again, it is heard again.
TEST_P(Engines, GoingInactiveTerminatesTheStreamsSoTheOtherSourceTakesOverAtOnce) {
    // The receiver under observation runs on the engine's own clock, queues and fake sockets, so
    // advancing the engine advances both.
    sacn::testing::ReceiverTestEnvironment& environment = e->environment();
    auto merged = std::make_shared<MergedSlot>();
    auto receiver = sacn::sACNReceiver::make(1, {}, environment.delegateQueue, environment.environment());
    receiver->setDelegate(merged);
    ASSERT_TRUE(receiver->start().ok());
    sacn::testing::TestSource primary(5, 1);

    engine().addSourceUniverses(std::vector<std::uint16_t>{1});
    // Both priorities are set to 101, so the backup wins whether a receiver goes by the universe
    // priority or by the per-slot one. Its identity differs from the primary's, or the receiver
    // could not tell the two streams apart.
    startOutput({.cid = sacn::testing::cidNumber(6), .priority = 101, .perSlotPriority = 101});
    engine().setOutputSlotsActive(1, 1, false, true);
    engine().writeOutputValue(1, 1, 200, false);
    std::vector<Bytes> sent;
    // Both sources on the wire for `duration`, the primary every 100 ms, in 1 ms steps.
    auto run = [&](dispatch::Duration duration) {
        for (dispatch::Duration t{}; t < duration; t += 1ms) {
            if (environment.elapsedMs() % 100 == 0) environment.sockets.deliverToAll(primary.levels(50));
            e->runFor(1ms);
            for (Bytes& packet : e->takeSent(1)) {
                // Feeds the engine's own packets back to the receive sockets, since the fake
                // senders do not reach them by themselves. Delivery comes first because the next
                // statement moves the bytes away.
                environment.sockets.deliverToAll(packet);
                sent.push_back(std::move(packet));
            }
            environment.drain();
        }
    };
    run(3s);
    ASSERT_EQ(merged->level, std::optional<std::uint8_t>(200)) << "the backup wins by priority";

    sent.clear();
    engine().setActiveOutput(false);
    run(100ms);
    std::vector<int> options;
    for (const Bytes& packet : sent) {
        if (packet[125] == 0x00) options.push_back(packet[112]);
    }
    // Exactly three level packets, each with the terminated bit: no ordinary packet may slip out
    // between them.
    EXPECT_EQ(options, (std::vector<int>{0x40, 0x40, 0x40}));
    // The receiver drops a terminated source at its next look, twice a second.
    run(sacn::sACNReceiverRaw::kHeartbeatInterval);
    // Only 100 ms and one heartbeat have passed since the backup went inactive, well short of the
    // 2.5 s time-out, so the change must come from the terminated stream.
    EXPECT_EQ(merged->level, std::optional<std::uint8_t>(50)) << "the primary's level, not after the source time-out";
    sent.clear();
    run(3s);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(merged->level, std::optional<std::uint8_t>(50));

    engine().setActiveOutput(true);
    run(100ms);
    ASSERT_FALSE(sent.empty());
    // The first packet is an ordinary one and already carries 200: the level written before the
    // pause was kept while the engine was inactive.
    EXPECT_EQ(sent.front()[112], 0x00);
    EXPECT_EQ(sent.front()[126], 200);
    // Heard again once the receiver has sampled the returning source.
    run(2s);
    EXPECT_EQ(merged->level, std::optional<std::uint8_t>(200));
    receiver->stop();
}

TEST_P(Engines, ZoneActionsAndConversionsRegisterThroughTheAdapters) {
    ASSERT_TRUE(engine().startReceiving({std::nullopt}));
    EngineDeskUniverseRegistry desk(engine());
    EngineConversionOutput conversions(engine(), [] { return nullptr; }, [](const Conversion&) { return false; });
    // The desk and a conversion each count universe 12 for themselves. After the desk gives it up
    // the group must stay joined, and only the conversion's removal closes it.
    desk.addReceiveUniverse(12);
    conversions.addInputUniverses(std::vector<std::uint16_t>{12});
    conversions.addOutputUniverses(std::vector<std::uint16_t>{12});
    e->runFor(dispatch::Duration::zero());
    EXPECT_EQ(e->receiveGroups(), std::set<std::string>{"239.255.0.12"});
    EXPECT_EQ(engine().outputUniverseNumbers(), std::vector<std::uint16_t>{12});
    desk.removeReceiveUniverse(12);
    e->runFor(dispatch::Duration::zero());
    EXPECT_EQ(e->receiveGroups(), std::set<std::string>{"239.255.0.12"});
    conversions.removeInputUniverses(std::vector<std::uint16_t>{12});
    conversions.removeOutputUniverses(std::vector<std::uint16_t>{12});
    e->runFor(dispatch::Duration::zero());
    EXPECT_TRUE(e->receiveGroups().empty());
    EXPECT_TRUE(engine().outputUniverseNumbers().empty());
    EXPECT_EQ(conversions.lastSlotUniverse(), engine().lastSlotUniverse());
}

// With the flag off the factory must build a hub, with it on a service. The casts to pointers give
// null for the wrong type and fail the check, while the cast to a reference would throw.
TEST(SACNEngineFactory, TheFeatureFlagChoosesTheEngine) {
    const SACNDeviceIdentity device{"Pelomar", sacn::testing::cidNumber(3)};
    auto hub = makeSACNEngine(FeatureFlags(false), device);
    auto service = makeSACNEngine(FeatureFlags(true), device);
    EXPECT_NE(dynamic_cast<SACNHub*>(hub.get()), nullptr);
    EXPECT_NE(dynamic_cast<SACNService*>(service.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SACNHub&>(*hub).cid(), device.cid);
    EXPECT_EQ(hub->lastSlotUniverse(), 63999);
    EXPECT_EQ(service->lastSlotUniverse(), 63999);
}

TEST(SACNOutputBytes, ValuesBecomeBytes) {
    struct Case {
        double value;
        bool bit16;
        SACNOutputBytes bytes;
    };
    // Rounding comes with a clamp: 255.5 would round to 256 and must stop at 255, and 1e300 must
    // be held back before it becomes an integer, since converting it directly is undefined. An
    // 8-bit value has no second byte; 256 in 16 bits is 1, 0. NaN and negative infinity give 0.
    const Case cases[] = {
        {0, false, {0, std::nullopt}},     {255.4, false, {255, std::nullopt}}, {255.5, false, {255, std::nullopt}},
        {-1, false, {0, std::nullopt}},    {1e300, false, {255, std::nullopt}}, {65535, true, {255, 255}},
        {65536, true, {255, 255}},         {256, true, {1, 0}},                 {-0.4, true, {0, 0}},
        {std::nan(""), true, {0, 0}},      {-INFINITY, true, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(outputBytes(c.value, c.bit16), c.bytes) << c.value;
    // The two functions differ only above 200: clampedPriority stops at 200, sentPriority falls
    // back to 100, so 201 becomes 200 in one and 100 in the other.
    EXPECT_EQ(clampedPriority(-4), 0);
    EXPECT_EQ(clampedPriority(201), 200);
    EXPECT_EQ(clampedPriority(1'000'000), 200);
    EXPECT_EQ(clampedPriority(90), 90);
    EXPECT_EQ(sentPriority(-4), 0);
    EXPECT_EQ(sentPriority(200), 200);
    EXPECT_EQ(sentPriority(201), 100);
    EXPECT_EQ(sentPriority(1'000'000), 100);
}

// A copy for the engine's queue holds the frame it was made from and nothing of an earlier
// one whose storage it reuses; copies in flight together stay apart.
TEST(SACNFrameCopies, EachCopyHoldsItsOwnFrameWhateverStorageItReuses) {
    SACNFrameCopies copies;
    // Each write goes to address 1, so the first level of each universe is enough to recognise the
    // frame a copy came from.
    const auto frameOf = [](std::initializer_list<std::pair<std::int64_t, double>> writes) {
        SACNOutputFrame frame;
        for (const auto& [universe, value] : writes) frame.write(universe, 1, value, false);
        return frame;
    };
    const SACNOutputFrame big = frameOf({{1, 10}, {2, 20}, {3, 30}});
    const SACNOutputFrame small = frameOf({{9, 90}});
    using Seen = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    const Seen bigSeen{{1, 10}, {2, 20}, {3, 30}};
    const Seen smallSeen{{9, 90}};
    const auto seenIn = [](const SACNFrameCopies::Universes& copy) {
        Seen seen;
        for (const auto& u : copy) seen.emplace_back(u.universe, u.levels[0]);
        return seen;
    };
    // Both copies are held at once before either is recycled, so they cannot share storage. Had
    // the second reused the first's, bigSeen would no longer match.
    auto first = copies.copy(big);
    auto second = copies.copy(small);  // while the first is still in flight
    EXPECT_EQ(seenIn(first), bigSeen);
    EXPECT_EQ(seenIn(second), smallSeen);
    // Hands the storage back by move; first and second must not be read after this.
    copies.recycle(std::move(first));
    copies.recycle(std::move(second));
    // Each later copy takes a spare, the big one's storage among them.
    const std::pair<const SACNOutputFrame*, const Seen*> later[] = {
        {&small, &smallSeen}, {&small, &smallSeen}, {&big, &bigSeen}, {&small, &smallSeen}};
    // The small frame after the big one is the telling case: storage for three universes now holds
    // one, and leftovers would show as {2, 20} and {3, 30} behind {9, 90}. Each copy is recycled
    // before the next is made, so there is a spare to reuse every time.
    for (const auto& [frame, seen] : later) {
        auto again = copies.copy(*frame);
        EXPECT_EQ(seenIn(again), *seen);
        copies.recycle(std::move(again));
    }
}

}  // namespace
