/*
 * Feeds a raw receiver on universe 7 with packets through fake sockets, under virtual time, and
 * compares its notices with an expected transcript. The fixture builds and starts the receiver and
 * sends packets; the recorder turns each notice into a line that begins with the elapsed
 * milliseconds. Notices come through the delegate queue, so start and send drain the environment
 * before a test looks at the transcript. The expected times rest on ticks every 500 ms, a sampling
 * period of 1500 ms and a loss limit of 2500 ms that must be exceeded.
 */
#include "protocols/sacn/RawReceiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ReceiverTestSupport.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Uses the last CID byte, which holds the number given to TestSource: TestSource(1) appears as S1.
std::string sourceNameOf(const Uuid& cid) { return "S" + std::to_string(cid.bytes()[15]); }

// Every notice as one line of a transcript, stamped with the virtual time it arrived.
class RecordingRawDelegate final : public sACNReceiverRawDelegate, public sACNComponentDebugDelegate {
public:
    explicit RecordingRawDelegate(ReceiverTestEnvironment& env) : env_(env) {}

    void socketClosed(std::uint16_t universe, const std::optional<std::string>& interfaceName,
                      const std::string& error) override {
        note(universe, "socketClosed " + interfaceName.value_or("default") + " " + error);
    }
    // Keeps the whole packet in data as well, for tests that look at values. Any start code other
    // than null is written as priorities.
    void receivedSourceData(std::uint16_t universe, const sACNReceiverRawSourceData& sourceData) override {
        data.push_back(sourceData);
        note(universe, "data " + sourceNameOf(sourceData.cid) +
                           (sourceData.startCode == DMX::STARTCode::null ? " levels" : " priorities") +
                           (sourceData.isSampling ? " sampling" : ""));
    }
    void samplingStarted(std::uint16_t universe) override { note(universe, "samplingStarted"); }
    void samplingEnded(std::uint16_t universe) override { note(universe, "samplingEnded"); }
    void sourcesLost(std::uint16_t universe, const std::vector<Uuid>& sources) override {
        std::string line = "lost";
        for (const Uuid& cid : sources) line += " " + sourceNameOf(cid);
        note(universe, line);
    }
    void perAddressPriorityLost(std::uint16_t universe, const Uuid& source) override {
        note(universe, "prioritiesLost " + sourceNameOf(source));
    }
    void sourceLimitExceeded(std::uint16_t universe) override { note(universe, "sourceLimitExceeded"); }
    void debugLog(const std::string& text) override { debug.push_back(text); }
    void debugSocketLog(const std::string& text) override { socketDebug.push_back(text); }

    // The lines that are not data.
    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        for (const std::string& line : transcript) {
            // The space before the word is the one that follows the time stamp, so every data line
            // is left out whatever its time.
            if (line.find(" data ") == std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> transcript;
    std::vector<sACNReceiverRawSourceData> data;
    std::vector<std::string> debug;
    std::vector<std::string> socketDebug;

private:
    // All notices but the debug texts pass through here, so each test also checks their universe
    // and that they arrive on the delegate queue.
    void note(std::uint16_t universe, const std::string& what) {
        EXPECT_EQ(universe, 7);
        EXPECT_TRUE(env_.delegateQueue.isCurrent()) << "notice off the delegate queue: " << what;
        transcript.push_back(std::to_string(env_.elapsedMs()) + " " + what);
    }

    ReceiverTestEnvironment& env_;
};

// Default settings with a change: designated initialisers would leave members unnamed.
template <typename Edit>
sACNReceiverSettings settingsWith(Edit edit) {
    sACNReceiverSettings settings;
    edit(settings);
    return settings;
}

class RawReceiverTest : public ::testing::Test {
protected:
    // Leaves the receiver stopped, so that a test can change its interfaces or look at a failing
    // start.
    void make(sACNReceiverSettings settings = {}) {
        receiver = sACNReceiverRaw::make(7, std::move(settings), env.delegateQueue, env.environment());
        ASSERT_NE(receiver, nullptr);
        receiver->setDelegate(recorder);
        receiver->setDebugDelegate(recorder);
    }
    // Draining here puts samplingStarted into the transcript before the first packet of the test.
    void start() {
        auto started = receiver->startListening();
        ASSERT_TRUE(started) << errorDescription(started.error());
        env.drain();
    }
    void send(const std::vector<std::uint8_t>& packet) {
        env.sockets.deliverToAll(packet);
        env.drain();
    }
    // Sends the source's levels every 500 ms (just after each tick) for `ms`.
    void keepSendingLevels(TestSource& source, int ms) {
        for (int t = 0; t < ms; t += 500) {
            env.runFor(500ms);
            send(source.levels(1));
        }
    }
    std::size_t dataCount() const { return recorder->data.size(); }

    // Declared first and so destroyed last: the recorder holds a reference to it, and the receiver
    // is built on its queue and environment.
    ReceiverTestEnvironment env;
    std::shared_ptr<RecordingRawDelegate> recorder = std::make_shared<RecordingRawDelegate>(env);
    std::unique_ptr<sACNReceiverRaw> receiver;
};

TEST_F(RawReceiverTest, SequenceNumbersDropDuplicatesAndLatePacketsAcrossTheWrap) {
    struct Case {
        const char* name;
        std::uint8_t last;
        std::uint8_t next;
        bool passes;
    };
    // The verdicts fit next minus last read as a signed byte, where -19 to 0 is dropped and the
    // rest passes. 247 - 10 is 237, or -19, and is dropped; 246 gives -20 and passes. 5 after 250
    // is 11 ahead across the wrap.
    const Case cases[] = {
        {"duplicate", 10, 10, false},   {"next", 10, 11, true},         {"19 behind", 10, 247, false},
        {"20 behind", 10, 246, true},   {"wrapped forward", 250, 5, true}, {"behind across the wrap", 5, 250, false},
    };
    make();
    start();
    std::uint8_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new source for each case, so that no sequence record is left from the case before.
        TestSource source(n++);
        source.sequence = c.last;
        const std::size_t before = dataCount();
        send(source.levels(1));
        ASSERT_EQ(dataCount(), before + 1) << "a new source's first packet passes";
        source.sequence = c.next;
        send(source.levels(2));
        EXPECT_EQ(dataCount(), before + (c.passes ? 2 : 1));
    }
}

TEST_F(RawReceiverTest, TerminationDropsTheStreamAndTheNextTickLosesTheSource) {
    make();
    start();
    TestSource live(1), stranger(2);
    send(live.levels(10));
    send(live.levels(20, kOptionsStreamTerminated));
    // Dropped although the source has not been reported lost yet: after a termination, nothing
    // more passes until the tick at 500 has removed the record.
    send(live.levels(30));
    send(stranger.levels(40, kOptionsStreamTerminated));  // untracked: makes no record
    env.runFor(500ms);
    send(live.levels(50));  // a fresh stream: a new record
    // The new record was last heard at 500, so its loss is due at the tick at 3500 and not at
    // 3000.
    env.runFor(3500ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "0 data S1 levels sampling", "500 lost S1",
                                                  "500 data S1 levels sampling", "1500 samplingEnded", "3500 lost S1"));
    // The second packet handed over holds 50, so neither the terminating 20 nor the late 30 got
    // through.
    EXPECT_EQ(recorder->data[1].values[0], 50);
}

TEST_F(RawReceiverTest, OutsideSamplingNewLevelsWaitForPrioritiesUpTo1500Ms) {
    make();
    start();
    // Lets the sampling period end first, since levels pass without a wait while it runs.
    env.runFor(1500ms);
    TestSource withPriorities(1), levelsOnly(2);
    send(withPriorities.levels(5));
    send(levelsOnly.levels(6));
    env.runFor(500ms);
    send(withPriorities.levels(5));
    send(levelsOnly.levels(6));
    send(withPriorities.priorities(150));  // within the wait: passes, and its levels follow
    send(withPriorities.levels(5));
    env.runFor(1000ms);  // 1500 ms after levelsOnly's first packet: still waiting
    send(levelsOnly.levels(6));
    // The wait counts from the first packet at 1500, not from the latest one, and has to be
    // exceeded: 3000 is still too early, 3001 is enough.
    env.runFor(1ms);
    send(levelsOnly.levels(7));
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "1500 samplingEnded", "2000 data S1 priorities",
                                                  "2000 data S1 levels", "3001 data S2 levels"));
    EXPECT_FALSE(recorder->data.back().isSampling);
    // Levels held back are dropped, not stored: the first that S2 shows is the 7 sent at 3001,
    // none of the earlier 6s.
    EXPECT_EQ(recorder->data.back().values[0], 7);
}

TEST_F(RawReceiverTest, DuringTheFirstSamplingPeriodLevelsPassAtOnce) {
    make();
    start();
    TestSource levelsFirst(1), prioritiesFirst(3);
    send(levelsFirst.levels(1));
    send(prioritiesFirst.priorities(120));  // waits for its levels
    env.runFor(100ms);
    send(prioritiesFirst.levels(2));
    // The priorities sent at 0 were not kept for later, so they have to be sent again once the
    // levels have passed.
    send(prioritiesFirst.priorities(120));
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "0 data S1 levels sampling",
                                                  "100 data S3 levels sampling", "100 data S3 priorities sampling"));
    const sACNReceiverRawSourceData& first = recorder->data.front();
    EXPECT_EQ(first.cid, cidNumber(1));
    EXPECT_EQ(first.name, "Desk");
    EXPECT_EQ(first.hostname, "127.0.0.1");
    EXPECT_EQ(first.universe, 7);
    EXPECT_EQ(first.priority, 100);
    EXPECT_EQ(first.valuesCount, 512);
}

TEST_F(RawReceiverTest, LostPrioritiesAreReportedOncePerSourceBeforeItsLevels) {
    make();
    start();
    TestSource source(1);
    send(source.levels(1));
    send(source.priorities(100));
    keepSendingLevels(source, 2500);  // the priorities' timer runs out after 2500 ms, strictly
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "1500 samplingEnded"));
    keepSendingLevels(source, 500);
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "1500 samplingEnded", "3000 prioritiesLost S1"));
    // Notice and levels share the time 3000, so the order of the lines is what shows that the loss
    // is told first.
    EXPECT_EQ(recorder->transcript.back(), "3000 data S1 levels");

    send(source.priorities(100));  // back, then gone again: no second notice
    // The priorities sent at 3000 run out after 5500 and the levels go on to 7000, which leaves
    // ample time for a second notice to show up.
    keepSendingLevels(source, 4000);
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "1500 samplingEnded", "3000 prioritiesLost S1"));
    EXPECT_EQ(recorder->data.back().startCode, DMX::STARTCode::null);
}

TEST_F(RawReceiverTest, ASourceIsLostOnlyWhenMoreThan2500MsHavePassed) {
    make();
    start();
    TestSource source(1);
    env.runFor(500ms);
    send(source.levels(1));  // right after the tick at 500
    // Ends with the tick at 3000, exactly 2500 ms after the packet, which is not enough; the next
    // tick, at 3500, reports the loss.
    env.runFor(2500ms);
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "1500 samplingEnded"));
    env.runFor(500ms);
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "1500 samplingEnded", "3500 lost S1"));
}

TEST_F(RawReceiverTest, PreviewDataIsTrackedButNotHandedOver) {
    make(settingsWith([](auto& s) { s.filterPreviewData = true; }));
    start();
    TestSource preview(1), normal(2);
    send(preview.levels(9, kOptionsPreviewData));
    send(normal.levels(9));
    // S1 has no data line, yet it appears among the lost, which shows that it was tracked. Both
    // sources were heard at 0, so the tick at 3000 names them in one notice.
    env.runFor(3000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "0 data S2 levels sampling",
                                                  "1500 samplingEnded", "3000 lost S1 S2"));
}

TEST_F(RawReceiverTest, ASourceBeyondTheLimitIsNotTrackedNorHandedOver) {
    make(settingsWith([](auto& s) { s.sourceLimit = 1; }));
    start();
    TestSource first(1), second(2), third(3);
    send(first.levels(1));
    // Three refused packets must give a single sourceLimitExceeded.
    for (int i = 0; i < 3; ++i) send(second.levels(2));
    env.runFor(3000ms);  // the first falls silent and is lost
    send(second.levels(2));  // now tracked, though held back outside sampling
    send(third.levels(3));   // refused again, without a second notice
    // At 6000 S2 has been silent for 3000 ms, but no loss is reported for it, as its levels were
    // still being held back and it had never been handed over.
    env.runFor(3000ms);
    EXPECT_THAT(recorder->transcript,
                ElementsAre("0 samplingStarted", "0 data S1 levels sampling", "0 sourceLimitExceeded",
                            "1500 samplingEnded", "3000 lost S1"));
    for (const auto& data : recorder->data) EXPECT_EQ(data.cid, cidNumber(1));
}

TEST_F(RawReceiverTest, DroppedPacketsLeaveNoTraceAndBrokenOnesAreReported) {
    make(settingsWith([](auto& s) { s.filterCIDs = {cidNumber(9)}; }));
    start();
    TestSource known(1);
    // Makes S1 a tracked source, so that the cases with another sender or family repeat its CID
    // from a different origin.
    send(known.levels(1));
    ASSERT_EQ(dataCount(), 1u);

    auto truncated = known.levels(1);
    truncated.resize(38);
    auto badFraming = known.levels(1);
    // 200 is the highest priority sACN allows, so 201 is the first value to be refused.
    badFraming[kRootLayerLength + kDataFramingPriorityOffset] = 201;
    auto badDMP = known.levels(1);
    // The layers lie one after another, so an offset within the DMP layer starts after the root
    // and framing layers.
    badDMP[kRootLayerLength + kDataFramingLayerLength + kDMPVectorOffset] = 0x03;
    TestSource otherUniverse(4, 8), filtered(9);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        std::string host;
        ComponentSocketIPFamily family;
        std::vector<std::string> debug;
    };
    // Well-formed packets that are not for this receiver are dropped in silence, with an empty
    // debug list; only those that break a layer give a message.
    const std::vector<Case> cases = {
        {"other universe", otherUniverse.levels(1), "127.0.0.1", ComponentSocketIPFamily::IPv4, {}},
        {"filtered CID", filtered.levels(1), "127.0.0.1", ComponentSocketIPFamily::IPv4, {}},
        {"universe discovery", discoveryPacket(cidNumber(5), "Other", 0, 0, {7}), "127.0.0.1",
         ComponentSocketIPFamily::IPv4, {}},
        {"other sender", known.levels(1), "127.0.0.2", ComponentSocketIPFamily::IPv4, {}},
        {"other family", known.levels(1), "127.0.0.1", ComponentSocketIPFamily::IPv6, {}},
        {"short datagram", truncated, "127.0.0.1", ComponentSocketIPFamily::IPv4, {"Invalid Length for Root Layer."}},
        {"bad priority", badFraming, "127.0.0.1", ComponentSocketIPFamily::IPv4,
         {"Invalid Priority 201 in Data Framing Layer."}},
        {"bad DMP vector", badDMP, "127.0.0.1", ComponentSocketIPFamily::IPv4, {"Invalid Vector 3 in DMP Layer."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->debug.clear();
        // Goes to the socket directly because send cannot choose the host and family.
        env.sockets.live().front()->deliver(c.packet, c.host, c.family);
        env.drain();
        EXPECT_EQ(dataCount(), 1u);
        EXPECT_EQ(recorder->debug, c.debug);
    }
    send(known.levels(2));
    EXPECT_EQ(dataCount(), 2u) << "the known source still passes";
}

TEST_F(RawReceiverTest, ARefusedDMPLayerLeavesTheSequenceRecordAlone) {
    make();
    start();
    TestSource source(1);
    source.sequence = 10;
    send(source.levels(1));
    ASSERT_EQ(dataCount(), 1u);
    // 30 is ahead of 10, so the sequence number alone would let this packet pass; only its DMP
    // vector is wrong.
    source.sequence = 30;
    auto badDMP = source.levels(1);
    badDMP[kRootLayerLength + kDataFramingLayerLength + kDMPVectorOffset] = 0x03;
    send(badDMP);
    // Had the broken packet moved the record to 30, 11 would look 19 behind and be dropped.
    source.sequence = 11;
    send(source.levels(2));
    EXPECT_EQ(dataCount(), 2u);
}

TEST_F(RawReceiverTest, InterfaceUpdatesStartSamplingPeriods) {
    make();
    // Succeeds but starts no sampling period, because an empty list equals the default interfaces.
    ASSERT_TRUE(receiver->updateInterfaces({}));  // the current set
    env.runFor(2000ms);
    EXPECT_THAT(recorder->transcript, IsEmpty());

    // A changed set starts a period even though the receiver is stopped, and the new socket is
    // left not listening.
    ASSERT_TRUE(receiver->updateInterfaces({"lo"}));  // a new set while stopped
    env.runFor(2000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("2000 samplingStarted", "3500 samplingEnded"));
    ASSERT_EQ(env.sockets.live().size(), 1u);
    EXPECT_FALSE(env.sockets.live().front()->listening);
}

TEST_F(RawReceiverTest, AnInterfaceAddedMidPeriodGetsAPeriodOfItsOwnRightAfter) {
    make(settingsWith([](auto& s) { s.interfaces = {"lo"}; }));
    start();
    env.runFor(500ms);
    ASSERT_TRUE(receiver->updateInterfaces({"lo", "eth1"}));
    FakeReceiveSocket* lo = env.sockets.on("lo");
    FakeReceiveSocket* eth1 = env.sockets.on("eth1");
    // Fatal, as both pointers are dereferenced below.
    ASSERT_TRUE(lo && eth1);
    TestSource a(1), b(2);
    eth1->deliver(a.levels(1));  // its period has not begun
    lo->deliver(b.levels(1));
    // The change of periods at 1500 gives no notice: one samplingStarted and one samplingEnded
    // enclose both periods, 0 to 1500 and 1500 to 3000.
    env.runFor(1100ms);  // the first period ends at 1500, the second begins
    // During the period of eth1 this packet on lo gives no data line and does not put off the loss
    // of S2, which still counts from 500 and is reported at 3500.
    lo->deliver(b.levels(2));
    eth1->deliver(a.levels(2));
    env.runFor(2000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "500 data S2 levels sampling",
                                                  "1600 data S1 levels sampling", "3000 samplingEnded",
                                                  "3500 lost S2"));
}

TEST_F(RawReceiverTest, StoppingMidPeriodEndsItWithoutANotice) {
    make();
    start();
    env.runFor(500ms);
    receiver->stopListening();
    EXPECT_FALSE(receiver->isListening());
    EXPECT_FALSE(env.sockets.live().front()->listening);
    // Runs well past 1500, when the end of the period would have been reported.
    env.runFor(3000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted"));
}

TEST_F(RawReceiverTest, ARestartSamplesItsSourcesAgain) {
    make();
    start();
    env.runFor(2000ms);
    receiver->stopListening();
    start();
    TestSource source(1);
    // Passes at once, without waiting for priorities, because the restart opened a new sampling
    // period at 2000.
    send(source.levels(1));
    env.runFor(2000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("0 samplingStarted", "1500 samplingEnded", "2000 samplingStarted",
                                                  "2000 data S1 levels sampling", "3500 samplingEnded"));
}

TEST_F(RawReceiverTest, StartsOncePerStopAndJoinsItsUniverseOnEverySocket) {
    make(settingsWith([](auto& s) {
        s.ipMode = sACNIPMode::ipv4And6;
        s.interfaces = {"lo", "eth1"};
    }));
    start();
    EXPECT_TRUE(receiver->isListening());
    // A second start is refused with an error and leaves the sockets alone, as their count of one
    // start shows below.
    auto again = receiver->startListening();
    ASSERT_FALSE(again);
    EXPECT_EQ(errorDescription(again.error()), "The receiver is already started");
    ASSERT_EQ(env.sockets.live().size(), 2u);
    for (FakeReceiveSocket* socket : env.sockets.live()) {
        EXPECT_TRUE(socket->reusePort);
        EXPECT_EQ(socket->port, 5568);
        EXPECT_EQ(socket->ipMode, sACNIPMode::ipv4And6);
        // Universe 7 in both notations; with ipv4And6 each socket joins the IPv4 group first, then
        // the IPv6 one.
        EXPECT_THAT(socket->joined, ElementsAre("239.255.0.7", "ff18::83:00:00:07"));
        EXPECT_EQ(socket->starts, 1);
    }
    // There is a single label, ending in the universe, although there are two sockets.
    EXPECT_THAT(env.labels, ElementsAre("com.ostvale.Veltrane.receiverSocketDelegate-7"));
}

TEST_F(RawReceiverTest, AFailedJoinStopsTheSocketAndTheStart) {
    // Must be set before startListening, which makes the joins and returns their error.
    env.sockets.failJoins = true;
    make();
    auto started = receiver->startListening();
    ASSERT_FALSE(started);
    EXPECT_EQ(errorDescription(started.error()), "Could not join multicast group 239.255.0.7");
    EXPECT_FALSE(receiver->isListening());
    EXPECT_FALSE(env.sockets.live().front()->listening);
    // Longer than a sampling period, to show that a failed start opens none.
    env.runFor(2000ms);
    EXPECT_THAT(recorder->transcript, IsEmpty());
}

TEST_F(RawReceiverTest, SocketNoticesReachTheDelegates) {
    make(settingsWith([](auto& s) { s.interfaces = {"lo"}; }));
    start();
    env.sockets.on("lo")->log("Socket received data");
    // The notice carries the interface name of the socket; without one the recorder would write
    // default.
    env.sockets.live().front()->closeWithError("Connection reset");
    env.drain();
    EXPECT_THAT(recorder->socketDebug, ElementsAre("Socket received data"));
    EXPECT_THAT(recorder->events(), ElementsAre("0 samplingStarted", "0 socketClosed lo Connection reset"));
}

TEST(sACNReceiverRaw, RefusesUniversesOutsideTheRangeAndIPv6WithoutInterfaces) {
    ReceiverTestEnvironment env;
    // The values just outside the valid range, which runs from 1 to 63999.
    for (std::uint16_t universe : {0, 64000}) {
        EXPECT_EQ(sACNReceiverRaw::make(universe, {}, env.delegateQueue, env.environment()), nullptr) << universe;
    }
    for (std::uint16_t universe : {1, 63999}) {
        EXPECT_NE(sACNReceiverRaw::make(universe, {}, env.delegateQueue, env.environment()), nullptr) << universe;
    }
    // This refusal is an exception, not a null pointer: the universe is valid, but IPv6 needs
    // named interfaces and the default list is empty.
    EXPECT_THROW(sACNReceiverRaw::make(1, settingsWith([](auto& s) { s.ipMode = sACNIPMode::ipv6Only; }),
                                       env.delegateQueue, env.environment()),
                 std::invalid_argument);
}

}  // namespace
