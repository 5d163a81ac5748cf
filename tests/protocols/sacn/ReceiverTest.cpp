/*
 * Drives one receiver for universe 7 with packets from test sources and checks the merged levels,
 * the winners and the order and time of its callbacks. The fixture starts the receiver at 0 ms, so
 * a test begins inside a sampling period of 1500 ms; endSampling() steps past it and clears the
 * record. send() delivers a packet and drains the queues, and env.runFor() moves virtual time,
 * which the recorder writes in front of each callback, as in "1500 merged S1,S2". The later tests
 * build receivers of their own, for the range of universes, a delegate queue with a real thread,
 * and the queue check in source().
 */
#include "protocols/sacn/Receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "ReceiverTestSupport.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;
using ::testing::ElementsAre;

namespace {

std::string nameOf(const std::optional<Uuid>& cid) {
    return cid ? "S" + std::to_string(cid->bytes()[15]) : "-";
}

// Keeps the order in which the receiver lists the sources, so the transcripts check that order
// too.
std::string namesOf(const std::vector<Uuid>& cids) {
    std::string text;
    for (const Uuid& cid : cids) text += (text.empty() ? "" : ",") + nameOf(cid);
    return text;
}

// Slots count from 1 as on a lighting desk: {1, 200} sets values[0] and {512, 40} sets
// values[511]. A slot must lie between 1 and count, since the index is not checked. Slots not
// named stay 0, which in a priority packet keeps the source out of them.
std::vector<std::uint8_t> levelsWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> slots,
                                     std::size_t count = 512) {
    std::vector<std::uint8_t> values(count, 0);
    for (auto [slot, value] : slots) values[slot - 1] = value;
    return values;
}

class RecordingReceiverDelegate final : public sACNReceiverDelegate {
public:
    explicit RecordingReceiverDelegate(ReceiverTestEnvironment& env) : env_(env) {}

    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>& interfaceName,
                              const std::string& error) override {
        note("socketClosed " + interfaceName.value_or("default") + " " + error);
    }
    void receiverMergedData(const sACNReceiverMergedData& data) override {
        EXPECT_EQ(data.universe, 7);
        // The count is sent separately from the list, so the two are compared on each report.
        EXPECT_EQ(data.numberOfActiveSources, static_cast<int>(data.activeSources.size()));
        merged.push_back(data);
        note("merged " + namesOf(data.activeSources));
    }
    void receiverStartedSampling(std::uint16_t) override { note("startedSampling"); }
    void receiverEndedSampling(std::uint16_t) override { note("endedSampling"); }
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>& sources) override {
        note("lost " + namesOf(sources));
    }
    void receiverExceededSourceLimit(std::uint16_t) override { note("sourceLimit"); }

    std::vector<std::string> transcript;
    std::vector<sACNReceiverMergedData> merged;

private:
    // All callbacks pass through here, so each one is checked to arrive on the delegate queue. The
    // time in front is virtual and therefore exact.
    void note(const std::string& what) {
        EXPECT_TRUE(env_.delegateQueue.isCurrent());
        transcript.push_back(std::to_string(env_.elapsedMs()) + " " + what);
    }

    ReceiverTestEnvironment& env_;
};

class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = sACNReceiver::make(7, {}, env.delegateQueue, env.environment());
        ASSERT_NE(receiver, nullptr);
        // Set before start(), so that the recorder sees "startedSampling" at 0 ms.
        receiver->setDelegate(recorder);
        auto started = receiver->start();
        ASSERT_TRUE(started) << errorDescription(started.error());
        env.drain();
    }
    void send(const std::vector<std::uint8_t>& packet) {
        env.sockets.deliverToAll(packet);
        env.drain();
    }
    // Past the first sampling period, with the transcript emptied.
    void endSampling() {
        // Sources sent before this call are in the merge afterwards, and their packets are then
        // reported at once. The clock stands at 1500, which is why later transcripts start there.
        env.runFor(1500ms);
        recorder->transcript.clear();
        recorder->merged.clear();
    }
    // Needs at least one recorded report, as back() on an empty vector is undefined. Tests that
    // may have none check the size or transcript first.
    const sACNReceiverMergedData& last() const { return recorder->merged.back(); }

    // The recorder is built with a reference to env, so env must be declared before it. The
    // receiver comes last and is destroyed first, while its queues and sockets still exist.
    ReceiverTestEnvironment env;
    std::shared_ptr<RecordingReceiverDelegate> recorder = std::make_shared<RecordingReceiverDelegate>(env);
    std::unique_ptr<sACNReceiver> receiver;
};

TEST_F(ReceiverTest, SourcesHeardWhileSamplingAreReportedTogetherAtItsEnd) {
    TestSource a(1), b(2);
    b.priority = 150;
    send(a.levels(levelsWith({{1, 200}, {2, 10}, {512, 40}})));
    env.runFor(1000ms);
    send(b.levels(levelsWith({{1, 50}, {2, 60}})));
    send(a.levels(levelsWith({{1, 200}, {2, 10}, {512, 40}})));
    env.runFor(500ms);
    // Sampling is over, so this packet is reported at once, although its 41 in slot 512 loses to
    // the higher priority and the merged levels stay the same.
    send(a.levels(levelsWith({{1, 200}, {2, 10}, {512, 41}})));
    EXPECT_THAT(recorder->transcript, ElementsAre("0 startedSampling", "1500 merged S1,S2", "1500 endedSampling",
                                                  "1500 merged S1,S2"));
    const sACNReceiverMergedData& atEnd = recorder->merged.front();
    EXPECT_EQ(atEnd.levels[0], 50);  // the higher priority wins whatever the level
    EXPECT_EQ(atEnd.winners[0], cidNumber(2));
    EXPECT_EQ(atEnd.levels[1], 60);
    // The second source sends 0 here but has priority 150, so it wins the slot and the other's 40
    // does not show.
    EXPECT_EQ(atEnd.levels[511], 0);
    EXPECT_EQ(atEnd.winners[511], cidNumber(2));
    EXPECT_EQ(atEnd.numberOfActiveSources, 2);
    EXPECT_EQ(last().levels[511], 0);
}

TEST_F(ReceiverTest, SampledSourcesArriveWithTheirLevelCountAndPriorities) {
    TestSource shortUniverse(1), withPriorities(2);
    send(shortUniverse.levels(std::vector<std::uint8_t>(24, 90)));
    send(withPriorities.levels(std::vector<std::uint8_t>(512, 30)));
    // Only slots 25 and 26 get a priority; the other 510 are 0, so this source takes no part in
    // them. That leaves slots 1 to 24 to the short universe, although both sources have the same
    // universe priority.
    send(withPriorities.priorities(levelsWith({{25, 200}, {26, 200}})));
    env.runFor(1500ms);
    ASSERT_EQ(recorder->merged.size(), 1u);
    const sACNReceiverMergedData& data = last();
    EXPECT_EQ(data.levels[23], 90);
    EXPECT_EQ(data.winners[23], cidNumber(1));
    EXPECT_EQ(data.levels[24], 30);  // per-address 200 beats universe priority 100
    EXPECT_EQ(data.winners[25], cidNumber(2));
    // Per-address 0 keeps it out; the short universe still takes part there, at level 0.
    EXPECT_EQ(data.levels[26], 0);
    EXPECT_EQ(data.winners[26], cidNumber(1));
    EXPECT_EQ(data.winners[0], cidNumber(1));
}

TEST_F(ReceiverTest, ASourceWithPrioritiesButNoLevelsHoldsReportsBack) {
    endSampling();
    TestSource steady(1), newcomer(2), silent(3);
    send(steady.levels(10));  // outside sampling: held for up to 1500 ms
    send(newcomer.levels(20));
    send(steady.priorities(100));
    send(newcomer.priorities(100));  // its levels are still held: pending at the receiver
    send(steady.levels(10));
    EXPECT_THAT(recorder->transcript, ElementsAre());
    // With these levels no source is pending any more, so the reports held back so far come out as
    // one, with both sources in it.
    send(newcomer.levels(20));
    EXPECT_THAT(recorder->transcript, ElementsAre("1500 merged S1,S2"));

    send(silent.levels(30));
    send(silent.priorities(100));  // pending again, then never sends levels
    // The two working sources send every 500 ms so that only the third times out. It was last
    // heard at 1500; at 4000 exactly 2500 ms have passed, which is not yet too long, so the loss
    // comes at 4500. Until then their packets give no report, and the loss lifts the hold.
    for (int i = 0; i < 6; ++i) {
        env.runFor(500ms);
        for (TestSource* source : {&steady, &newcomer}) {
            send(source->levels(10));
            send(source->priorities(100));
        }
    }
    // Guards the iterator range below. Only the first three entries are compared, because the
    // packets sent at 4500 after the loss may add more.
    ASSERT_GE(recorder->transcript.size(), 3u);
    EXPECT_THAT(std::vector(recorder->transcript.begin(), recorder->transcript.begin() + 3),
                ElementsAre("1500 merged S1,S2", "4500 merged S1,S2", "4500 lost S3"));
}

TEST_F(ReceiverTest, LosingOnlySampledSourcesReportsTheLossButNoMerge) {
    TestSource source(1);
    send(source.levels(5));
    // The source ends its stream while still being sampled. The loss is reported at 500 ms, not on
    // the packet itself, and since no merged report ever named the source, no merge has to take it
    // out again.
    send(source.levels(5, kOptionsStreamTerminated));
    env.runFor(500ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 startedSampling", "500 lost S1"));
    env.runFor(1000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 startedSampling", "500 lost S1", "1500 endedSampling"));
}

TEST_F(ReceiverTest, LostPrioritiesOfAnActiveSourceAreReported) {
    TestSource source(1);
    send(source.levels(5));
    send(source.priorities(levelsWith({{1, 200}})));
    endSampling();
    send(source.levels(5));
    ASSERT_EQ(recorder->merged.size(), 1u);
    // The priorities were sent at 0 ms and still apply. In slot 2 the only source has priority 0,
    // so the slot has no winner at all, which differs from a winner at level 0.
    EXPECT_FALSE(last().winners[1].has_value());  // per-address 0 outside slot 1
    for (int i = 0; i < 3; ++i) {
        env.runFor(500ms);
        send(source.levels(5));
    }
    // At 3000 the priorities have been silent for more than 2500 ms: the loss is reported,
    // then the packet's own data; both at universe priority now.
    ASSERT_EQ(recorder->merged.size(), 5u);
    // This is the report at 2500, exactly 2500 ms after the priorities were sent: they have not
    // timed out yet, so slot 2 is still without a winner.
    EXPECT_FALSE(recorder->merged[2].winners[1].has_value());
    EXPECT_EQ(recorder->merged[3].winners[1], cidNumber(1));
    EXPECT_THAT(recorder->transcript, ElementsAre("1500 merged S1", "2000 merged S1", "2500 merged S1",
                                                  "3000 merged S1", "3000 merged S1"));
}

// After an interface change the raw receiver samples again. A source already in the merge
// keeps reporting through it, and a newcomer stays out of the reports until it ends.
TEST_F(ReceiverTest, AKnownSourceKeepsReportingThroughALaterSamplingPeriod) {
    TestSource known(1), newcomer(2);
    send(known.levels(10));
    endSampling();
    // The second sampling period starts here at 1500 and so ends at 3000.
    ASSERT_TRUE(receiver->updateInterfaces({"lo"}));
    env.drain();
    send(known.levels(11));
    send(newcomer.levels(99));
    send(known.levels(12));
    EXPECT_THAT(recorder->transcript, ElementsAre("1500 startedSampling", "1500 merged S1", "1500 merged S1"));
    EXPECT_EQ(last().levels[0], 12);
    // source() aborts when called off the delegate queue, so the lookup has to run inside sync().
    env.delegateQueue.sync([&] {
        auto sampled = receiver->source(cidNumber(2));
        ASSERT_TRUE(sampled);
        EXPECT_TRUE(sampled->isSampling);
    });
    env.runFor(1500ms);
    EXPECT_EQ(recorder->transcript.back(), "3000 endedSampling");
    // Both sources have the same priority, so the higher level wins: 99 over 12. The known source
    // was last heard 1500 ms ago and still counts as active.
    EXPECT_EQ(last().levels[0], 99);
    EXPECT_EQ(last().numberOfActiveSources, 2);
}

TEST_F(ReceiverTest, PacketsReadTogetherGiveOneReportOfTheirLastMerge) {
    TestSource a(1), b(2);
    send(a.levels(10));
    send(b.levels(20));
    endSampling();
    auto first = a.levels(30);
    auto second = b.levels(5);
    const auto lastOfBatch = a.levels(40);
    // Slot 1 goes through 30, then 5 from the other source, then 40. Only the state after the last
    // packet is reported, so the values between are not seen by the delegate.
    env.sockets.live().front()->deliverBatch({first, second, lastOfBatch});
    env.drain();
    ASSERT_THAT(recorder->transcript, ElementsAre("1500 merged S1,S2"));
    EXPECT_EQ(last().levels[0], 40);
    EXPECT_EQ(last().winners[0], cidNumber(1));
    // A batch of which nothing reaches the merge (junk, a duplicate) reports nothing.
    env.sockets.live().front()->deliverBatch({std::vector<std::uint8_t>(10, 0), lastOfBatch});
    env.drain();
    EXPECT_EQ(recorder->transcript.size(), 1u);
}

TEST_F(ReceiverTest, AnswersForItsSourcesAndStartsOnlyOnce) {
    TestSource source(1);
    source.name = "Front of House";
    send(source.levels(1));
    env.delegateQueue.sync([&] {
        auto known = receiver->source(cidNumber(1));
        ASSERT_TRUE(known);
        // The last field is true because no time has passed and the source is still being sampled.
        EXPECT_EQ(*known, (sACNReceiverSource{cidNumber(1), "127.0.0.1", "Front of House", true}));
        auto unknown = receiver->source(cidNumber(9));
        ASSERT_FALSE(unknown);
        EXPECT_EQ(errorDescription(unknown.error()), "The source does not exist");
    });
    auto again = receiver->start();
    ASSERT_FALSE(again);
    EXPECT_EQ(errorDescription(again.error()), "The receiver is already started");
    EXPECT_TRUE(receiver->isListening());
    receiver->stop();
    EXPECT_FALSE(receiver->isListening());
}

// make() answers an invalid universe with a null pointer instead of an error value, so a caller
// has to test the pointer before using it. The four numbers are the two ends of the range and
// their outer neighbours.
TEST(sACNReceiver, ExistsOnlyForUniverses1To63999) {
    ReceiverTestEnvironment env;
    EXPECT_EQ(sACNReceiver::make(0, {}, env.delegateQueue, env.environment()), nullptr);
    EXPECT_EQ(sACNReceiver::make(64000, {}, env.delegateQueue, env.environment()), nullptr);
    EXPECT_NE(sACNReceiver::make(1, {}, env.delegateQueue, env.environment()), nullptr);
    EXPECT_NE(sACNReceiver::make(63999, {}, env.delegateQueue, env.environment()), nullptr);
}

// A report goes out on the delegate queue's own thread while that queue is busy. The memory
// kept there for the next report goes with the thread when the queue ends: the sanitized
// suite's leak check fails this test for any report left behind.
TEST(sACNReceiver, AReportDeliveredOnTheDelegateQueuesOwnThreadGoesWithThatThread) {
    struct Counting final : sACNReceiverDelegate {
        explicit Counting(dispatch::Queue& reports) : queue(reports) {}
        void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
        void receiverMergedData(const sACNReceiverMergedData& data) override {
            EXPECT_TRUE(queue.isCurrent());
            lastLevel = data.levels[0];
            ++merged;
        }
        void receiverStartedSampling(std::uint16_t) override {}
        void receiverEndedSampling(std::uint16_t) override {}
        void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
        void receiverExceededSourceLimit(std::uint16_t) override {}

        // merged and lastLevel are written on the queue's thread and have no lock; the test reads
        // them only after sync() has returned. A level cannot be -1, so that value means no report
        // came.
        dispatch::Queue& queue;
        int merged = 0;
        int lastLevel = -1;
    };
    ReceiverTestEnvironment env;
    auto reports = std::make_unique<dispatch::SerialQueue>("reports");
    auto counting = std::make_shared<Counting>(*reports);
    auto receiver = sACNReceiver::make(7, {}, *reports, env.environment());
    ASSERT_NE(receiver, nullptr);
    receiver->setDelegate(counting);
    ASSERT_TRUE(receiver->start());
    std::promise<void> release;
    // Blocks the queue's thread until the promise is fulfilled, so the report has to queue up
    // behind it. share() makes the captured future copyable, and with it the task.
    reports->async([held = release.get_future().share()] { held.wait(); });
    TestSource a(1);
    env.sockets.deliverToAll(a.levels(levelsWith({{1, 77}})));
    env.runFor(1500ms);  // the sampling period ends and its report waits behind the held task
    release.set_value();
    // Tasks run in order, so this empty one returns only after the report has been delivered. It
    // must come after set_value(), or it would wait forever.
    reports->sync([] {});
    EXPECT_EQ(counting->merged, 1);
    EXPECT_EQ(counting->lastLevel, 77);
    // The receiver was made with a reference to this queue, so it has to go first. Resetting the
    // queue then ends its thread.
    receiver.reset();
    reports.reset();
}

// The call comes straight from the test's thread, outside any task of the delegate queue.
// EXPECT_DEATH runs it in a child process and matches the text against what that process writes to
// standard error.
TEST(sACNReceiverDeathTest, SourceAbortsOffTheDelegateQueue) {
    ReceiverTestEnvironment env;
    auto receiver = sACNReceiver::make(1, {}, env.delegateQueue, env.environment());
    EXPECT_DEATH((void)receiver->source(cidNumber(1)), "off the receiver's delegate queue");
}

}  // namespace
