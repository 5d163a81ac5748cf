/*
 * Runs the sACN service inside a harness whose environment advances the clock in steps and whose
 * fake sockets and senders stand in for the network. The tests feed it levels, slot activity and
 * received packets, then read back the packets it sent and what its delegate was told. Nothing can
 * be observed until the environment has run, so each check on sent packets or delivered reports
 * follows a run or a drain. Most level tests share a fixture that sends and receives on the same
 * universe, so a received level can come back out in the sent packets.
 */
#include "sacn_service/service/SACNService.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "protocols/sacn/Source.h"

using namespace pelomar;
using namespace pelomar::testing;
using namespace std::chrono_literals;

namespace {

const Uuid kSourceCid = sacn::testing::cidNumber(10);

// The state endOutput finds. All three have a started source; the middle one is active but has no
// universe to send.
enum class Before { transmitting, outputsWithoutUniverses, passive };
enum class Delivered { atOnce, afterTheStreamsEnd };

TEST(SACNService, EndOfOutputByCompletionAndState) {
    struct Case {
        CompletionAction completion;
        bool terminate;
        Before before;
        Delivered delivered;
        bool stillOutputs;  // the package's output flag afterwards
    };
    using enum CompletionAction;
    // Termination makes the completion wait even for passive output. Without it, only none and
    // shutdown wait, and only while something transmits. The flag changes in just two rows: open
    // and indicator without termination turn an active output off. The passive rows were off
    // beforehand.
    const Case cases[] = {
        {none, false, Before::transmitting, Delivered::afterTheStreamsEnd, true},
        {shutdown, false, Before::transmitting, Delivered::afterTheStreamsEnd, true},
        // Nothing transmits, so there is no end of transmission to wait for.
        {shutdown, false, Before::outputsWithoutUniverses, Delivered::atOnce, true},
        {none, false, Before::passive, Delivered::atOnce, false},
        {open, true, Before::transmitting, Delivered::afterTheStreamsEnd, true},
        {newShow, true, Before::passive, Delivered::afterTheStreamsEnd, false},
        {open, false, Before::transmitting, Delivered::atOnce, false},
        {newShow, false, Before::passive, Delivered::atOnce, false},
        {indicator, false, Before::transmitting, Delivered::atOnce, false},
        {indicator, false, Before::passive, Delivered::atOnce, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.completion)) + " before " +
                     std::to_string(static_cast<int>(c.before)));
        ServiceHarness h;
        if (c.before != Before::outputsWithoutUniverses) {
            h.service->addSourceUniverses(std::vector<std::uint16_t>{1});
        }
        ASSERT_TRUE(h.service->startOutput({.sourceName = "Pelomar"}));
        h.service->setActiveOutput(c.before != Before::passive);
        h.environment.runFor(100ms);
        h.senders.takeSent();

        h.service->endOutput(c.completion, c.terminate);
        // Runs what is already due without moving the clock, which is what separates a completion
        // delivered at once from one that waits for the streams to end.
        h.environment.runFor(dispatch::Duration::zero());
        if (c.delivered == Delivered::atOnce) {
            EXPECT_EQ(h.delegate->completions, std::vector{c.completion});
        } else {
            EXPECT_TRUE(h.delegate->completions.empty());
            h.environment.runFor(200ms);
            EXPECT_EQ(h.delegate->completions, std::vector{c.completion});
        }
        // Two more seconds would bring out a second completion, so the count below proves there is
        // exactly one.
        h.environment.runFor(2s);
        EXPECT_EQ(h.delegate->completions.size(), 1u);
        EXPECT_EQ(h.service->activeOutput(), c.stillOutputs);
    }
}

// Levels as the package sends them for universe 1, slot 10.
struct ServiceOutput : ::testing::Test {
    explicit ServiceOutput(bool merge = false) : h(merge) {}

    // Returns void because gtest's ASSERT macros need that. The universe is both source and
    // receiver here, which the merging tests rely on.
    void start(std::int64_t perSlotPriority = 100, bool merge = false) {
        h.service->addSourceUniverses(std::vector<std::uint16_t>{1});
        h.service->addReceiveUniverses(std::vector<std::uint16_t>{1});
        ASSERT_TRUE(h.service->startReceiving({std::nullopt}));
        ASSERT_TRUE(h.service->startOutput({.sourceName = "Pelomar", .perSlotPriority = perSlotPriority, .merge = merge}));
        h.service->setActiveOutput(true);
        h.environment.runFor(100ms);
    }
    // The last packet of the START code sent to universe 1.
    Bytes last(std::uint8_t startCode) {
        for (auto& p : h.senders.takeSent()) {
            // A full packet is 638 bytes: 126 up to and including the START code at byte 125, then
            // 512 slots. Packets of every START code are filed, not just the one asked for, so a
            // test can read the levels first and the priorities of the same run afterwards.
            if (p.host == "239.255.0.1" && p.bytes.size() == 638) last_[p.bytes[125]] = p.bytes;
        }
        // A START code not seen yet yields empty bytes, which callers check before indexing.
        return last_[startCode];
    }
    // The slot counts from 0 while the service's addresses count from 1: address 10 is slot 9, at
    // byte 135. The result is -1 when no level packet was ever sent, which no real level can be.
    int sentLevel(std::size_t slot) {
        h.environment.runFor(300ms);
        const Bytes packet = last(0x00);
        return packet.empty() ? -1 : packet[126 + slot];
    }
    // Every slot of universe 1 active and at `level`.
    void driveEverySlot(std::uint8_t level) {
        std::vector<OutputSlotActivity> every;
        for (std::int64_t address = 1; address <= 512; ++address) every.push_back({1, address, false, true});
        // Activation comes before the levels because an activated slot waits for the next level
        // written to it.
        h.service->setOutputSlotsActivity(every);
        writeEverySlot(level);
    }
    void writeEverySlot(std::uint8_t level) {
        SACNOutputFrame frame;
        for (std::int64_t address = 1; address <= 512; ++address) frame.write(1, address, level, false);
        h.service->writeOutputFrame(frame);
    }
    // Keeps a source alive for 3 seconds, one packet every 100 ms. The 300 ms that sentLevel runs
    // afterwards stays well below sACN's 2.5 second data loss timeout, so the received levels
    // still count then.
    void receive(std::uint8_t level) {
        sacn::testing::TestSource source(10, 1);
        for (int i = 0; i < 30; ++i) {
            h.environment.sockets.deliverToAll(source.levels(level));
            h.environment.runFor(100ms);
        }
    }

    ServiceHarness h;
    std::map<std::uint8_t, Bytes> last_;
};

// A slot made active takes its priority only with the next level written to it: until then
// a receiver would take its old level (0 here) over a lower-priority source.
TEST_F(ServiceOutput, AnInactiveSlotSendsZeroAndAnActivatedOneWaitsForItsLevel) {
    start();
    h.service->writeOutputValue(1, 10, 77, false);
    EXPECT_EQ(sentLevel(9), 0);
    EXPECT_EQ(h.service->outputLevel(1, 10, false), 77);  // the mirror keeps it
    h.service->setOutputSlotsActive(1, 10, false, true);
    EXPECT_EQ(sentLevel(9), 0);
    EXPECT_EQ(last(0xDD)[126 + 9], 0);
    // The same 77 has to be written again: the one kept from before the activation does not
    // release the slot.
    h.service->writeOutputValue(1, 10, 77, false);
    EXPECT_EQ(sentLevel(9), 77);
    EXPECT_EQ(last(0xDD)[126 + 9], 100);
}

TEST_F(ServiceOutput, MergingPassesReceivedLevelsThroughInactiveSlots) {
    start(100, true);
    h.service->setOutputSlotsActive(1, 1, false, true);
    h.service->writeOutputValue(1, 1, 50, false);
    receive(200);
    // The own slot outranks the received one at priority 100, so 50 stands although 200 is higher.
    EXPECT_EQ(sentLevel(0), 50);
    EXPECT_EQ(sentLevel(1), 200);
    // While merging, every slot goes out at the per-slot priority.
    const Bytes priorities = last(0xDD);
    ASSERT_FALSE(priorities.empty());
    EXPECT_EQ(priorities[126 + 1], 100);
}

TEST_F(ServiceOutput, WithPerSlotPriorityOneTheHigherLevelWins) {
    start(1, true);
    h.service->setOutputSlotsActive(1, 1, false, true);
    h.service->writeOutputValue(1, 1, 50, false);
    receive(200);
    // The same levels as in the test above, but with equal priorities the result is max(50, 200) =
    // 200.
    EXPECT_EQ(sentLevel(0), 200);
}

TEST_F(ServiceOutput, ANewPerSlotPriorityReachesTheActiveSlotsOnly) {
    start();
    h.service->setOutputSlotsActive(1, 3, false, true);
    h.service->writeOutputValue(1, 3, 5, false);
    // The priority is set on the source's own queue, and sync returns only once that is done, so
    // the run below starts with the new value.
    h.service->source().queue().sync([&] { h.service->source().setPerSlotPriority(120); });
    h.environment.runFor(1100ms);
    const Bytes priorities = last(0xDD);
    ASSERT_FALSE(priorities.empty());
    EXPECT_EQ(priorities[126 + 2], 120);
    // Address 4 was never activated. Without merging, an inactive slot keeps priority 0 whatever
    // the new priority is.
    EXPECT_EQ(priorities[126 + 3], 0);
    const auto slots = h.service->outputSlots(1);
    ASSERT_TRUE(slots);
    EXPECT_TRUE((*slots)[2].active);
    EXPECT_FALSE((*slots)[3].active);
}

// With every slot active, the own levels go out without passing through the merger. What
// asks the merger next must still find the latest levels there, not those of an older pass.
TEST_F(ServiceOutput, ASlotLetGoLeavesTheOthersAtTheirLatestLevels) {
    start();
    driveEverySlot(40);
    EXPECT_EQ(sentLevel(0), 40);
    writeEverySlot(60);
    EXPECT_EQ(sentLevel(0), 60);
    h.service->setOutputSlotsActive(1, 2, false, false);
    EXPECT_EQ(sentLevel(1), 0);
    // A merger still holding the first pass would bring back 40 here.
    EXPECT_EQ(sentLevel(0), 60);
    EXPECT_EQ(sentLevel(2), 60);
    writeEverySlot(70);
    // One slot is now inactive, so this write takes the path through the merger and must arrive
    // there too.
    EXPECT_EQ(sentLevel(0), 70);
    EXPECT_EQ(sentLevel(1), 0);
}

// At per-slot priority 1 the received levels tie with the own ones: the higher wins.
TEST_F(ServiceOutput, MergingTurnedOnMergesTheLatestOwnLevels) {
    start(1, false);
    driveEverySlot(40);
    writeEverySlot(60);
    EXPECT_EQ(sentLevel(0), 60);
    h.service->setMergeInput(true);
    receive(50);
    // max(60, 50) = 60. Had the merger kept the older own level of 40, the received 50 would win,
    // which is why the received level lies between the two.
    EXPECT_EQ(sentLevel(0), 60);
    receive(90);
    writeEverySlot(70);
    // max(70, 90) = 90: a new own level does not push out a higher received one.
    EXPECT_EQ(sentLevel(0), 90);
    h.service->setMergeInput(false);
    writeEverySlot(80);
    // The source's 90 is less than a second old and would still beat 80, so 80 shows that merging
    // is off and not that the source timed out.
    EXPECT_EQ(sentLevel(5), 80);
}

TEST(SACNService, ReceivingIsAnsweredOnceAfterDataArrived) {
    ServiceHarness h;
    h.service->addReceiveUniverses(std::vector<std::uint16_t>{7});
    ASSERT_TRUE(h.service->startReceiving({std::nullopt}));
    sacn::testing::TestSource source(10, 7);
    for (int i = 0; i < 30; ++i) {
        h.environment.sockets.deliverToAll(source.levels(5));
        h.environment.runFor(100ms);
    }
    EXPECT_TRUE(h.service->isReceiving());
    // Asking clears the answer: no packet arrived since the call above, so the second one is
    // false.
    EXPECT_FALSE(h.service->isReceiving());
    EXPECT_NE(std::find(h.environment.labels.begin(), h.environment.labels.end(),
                        "com.brenholt.Pelomar.sACNServiceReceivers"),
              h.environment.labels.end());
}

TEST(SACNService, StartFailuresAreReportedWithTheirText) {
    ServiceHarness h;
    h.senders.startFailure = [](const std::optional<std::string>&) {
        return sacn::sACNComponentSocketError{sacn::sACNComponentSocketError::Kind::couldNotBind, {}, "no socket"};
    };
    h.service->addSourceUniverses(std::vector<std::uint16_t>{1});
    EXPECT_FALSE(h.service->startOutput({.sourceName = "Pelomar"}));
    h.environment.sockets.failJoins = true;
    h.service->addReceiveUniverses(std::vector<std::uint16_t>{5});
    EXPECT_FALSE(h.service->startReceiving({std::nullopt}));
    // The reports reach the delegate through the queues, so they must run before the errors are
    // counted.
    h.environment.drain();
    ASSERT_EQ(h.delegate->errors.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the error's own text open.
    EXPECT_EQ(h.delegate->errors[0].rfind("[sACN] Could not start output due to error: ", 0), 0u) << h.delegate->errors[0];
    EXPECT_EQ(h.delegate->errors[1].rfind("[sACN] Could not receive for universe 5 due to error: ", 0), 0u)
        << h.delegate->errors[1];
}

}  // namespace

namespace {

TEST(SACNService, InterfaceChangesAndRepeatedStartsAreToldApart) {
    using Change = SACNInterfaceChange;
    using Start = SACNStartResult;
    ServiceHarness h;
    h.service->addReceiveUniverses(std::vector<std::uint16_t>{7});
    h.service->addSourceUniverses(std::vector<std::uint16_t>{1});
    const SACNInterfaces lo{std::string("lo")};
    const SACNInterfaces both{std::string("lo"), std::nullopt};

    EXPECT_EQ(h.service->changeReceiveInterfaces(lo), Change::changed);
    EXPECT_EQ(h.service->changeReceiveInterfaces(lo), Change::unchanged);
    // The default interface counts as a name of its own.
    EXPECT_EQ(h.service->changeReceiveInterfaces(both), Change::changed);
    EXPECT_EQ(h.service->startReceivers(), Start::started);
    EXPECT_EQ(h.service->startReceivers(), Start::alreadyStarted);

    EXPECT_EQ(h.service->changeSourceInterfaces(lo), Change::changed);
    EXPECT_EQ(h.service->changeSourceInterfaces(lo), Change::unchanged);
    EXPECT_EQ(h.service->startSource({.sourceName = "Pelomar", .interfaces = lo}), Start::started);
    EXPECT_EQ(h.service->startSource({.sourceName = "Pelomar", .interfaces = lo}), Start::alreadyStarted);
    // startOutput counts a source that already runs as success, where startSource tells the two
    // apart.
    EXPECT_TRUE(h.service->startOutput({.sourceName = "Pelomar", .interfaces = lo}));
    h.service->stopOutput();
    // After the stop the same configuration is a real start again.
    EXPECT_EQ(h.service->startSource({.sourceName = "Pelomar", .interfaces = lo}), Start::started);

    // From here each join fails. The receivers are running, so moving them to another interface
    // needs new joins and cannot succeed.
    h.environment.sockets.failJoins = true;
    EXPECT_EQ(h.service->changeReceiveInterfaces({std::string("eth1")}), Change::failed);
    // A failed change keeps the old set, so the same set again is no change.
    EXPECT_EQ(h.service->changeReceiveInterfaces(both), Change::unchanged);
    h.environment.drain();
    EXPECT_FALSE(h.delegate->errors.empty());
}

}  // namespace
