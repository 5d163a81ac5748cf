/*
 * Runs a receiver group against fake sockets and virtual time, and checks what it tells its
 * delegate. A test calls make() first, since the group does not exist before that, then add() to
 * join universes and sendTo() to hand packets to the sockets listening on a multicast group. The
 * recorder turns callbacks into lines such as "7 merged S1", so one comparison covers their
 * content, universe and order. Time moves only through env.runFor(), which lets a test end a
 * sampling period or silence a source exactly when it wants.
 */
#include "protocols/sacn/ReceiverGroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReceiverTestSupport.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace pelomar::sacn::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Sources are named by the last byte of their CID: CIDs ending in 1 and 2 give "S1,S2". An empty
// list gives "none", so a merge without sources still reads clearly in the transcript.
std::string sourceNamesOf(const std::vector<Uuid>& cids) {
    std::string text;
    for (const Uuid& cid : cids) text += (text.empty() ? "S" : ",S") + std::to_string(cid.bytes()[15]);
    return text.empty() ? "none" : text;
}

class RecordingGroupDelegate final : public sACNReceiverGroupDelegate {
public:
    void receiverGroupSocketClosed(const std::optional<std::string>& interfaceName, const std::string& error,
                                   std::uint16_t universe) override {
        note(universe, "socketClosed " + interfaceName.value_or("default") + " " + error);
    }
    void receiverGroupMergedData(const sACNReceiverMergedData& mergedData) override {
        merged.push_back(mergedData);
        note(mergedData.universe, "merged " + sourceNamesOf(mergedData.activeSources));
        // The hook runs inside the callback, after the report is recorded, so a test can call back
        // into the group from the delegate queue. It is tested first because calling an empty
        // std::function throws.
        if (onMerged) onMerged(mergedData);
    }
    void receiverGroupStartedSampling(std::uint16_t universe) override { note(universe, "startedSampling"); }
    void receiverGroupEndedSampling(std::uint16_t universe) override { note(universe, "endedSampling"); }
    void receiverGroupLostSources(const std::vector<Uuid>& sources, std::uint16_t universe) override {
        note(universe, "lost " + sourceNamesOf(sources));
    }
    void receiverGroupExceededSourceLimit(std::uint16_t universe) override { note(universe, "sourceLimit"); }

    std::vector<std::string> transcript;
    std::vector<sACNReceiverMergedData> merged;
    std::function<void(const sACNReceiverMergedData&)> onMerged;

private:
    void note(std::uint16_t universe, const std::string& what) {
        transcript.push_back(std::to_string(universe) + " " + what);
    }
};

class ReceiverGroupTest : public ::testing::Test {
protected:
    // The delegate is set before any universe is added, so the first "startedSampling" is recorded
    // too.
    void make(sACNReceiverSettings settings = {}) {
        group = std::make_unique<sACNReceiverGroup>(std::move(settings), env.delegateQueue, env.environment());
        group->setDelegate(recorder);
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on. Draining
    // delivers the callbacks that starting the receiver has queued.
    void add(std::uint16_t universe) {
        auto added = group->addUniverse(universe);
        ASSERT_TRUE(added) << errorDescription(added.error());
        env.drain();
    }
    // The sockets listening to a universe's group.
    std::vector<FakeReceiveSocket*> listeningTo(const std::string& multicastGroup) const {
        std::vector<FakeReceiveSocket*> found;
        for (FakeReceiveSocket* socket : env.sockets.live()) {
            // Having joined is not enough: a socket that is not listening is left out, so the
            // count also shows whether the receiver really started.
            if (socket->listening &&
                std::find(socket->joined.begin(), socket->joined.end(), multicastGroup) != socket->joined.end()) {
                found.push_back(socket);
            }
        }
        return found;
    }
    // Each listening socket gets its own delivery of the packet, as with real multicast. If none
    // listens, nothing is delivered and only the queues are drained.
    void sendTo(const std::string& multicastGroup, const std::vector<std::uint8_t>& packet) {
        for (FakeReceiveSocket* socket : listeningTo(multicastGroup)) socket->deliver(packet);
        env.drain();
    }

    // Members are destroyed in reverse order, so the group goes first, while the queues and
    // sockets of env and the recorder still exist.
    ReceiverTestEnvironment env;
    std::shared_ptr<RecordingGroupDelegate> recorder = std::make_shared<RecordingGroupDelegate>();
    std::unique_ptr<sACNReceiverGroup> group;
};

TEST_F(ReceiverGroupTest, EveryUniverseIsReceivedOnTheGroupsOneQueue) {
    make();
    for (std::uint16_t universe : {1, 2, 3}) add(universe);
    // Three universes must leave exactly these two labels; a queue for each universe would add
    // more and fail the match.
    EXPECT_THAT(env.labels, ::testing::UnorderedElementsAre(sACNReceiverGroup::kReleaseQueueLabel,
                                                            sACNReceiverGroup::kReceiversQueueLabel));
}

TEST_F(ReceiverGroupTest, AddsListeningReceiversForValidUniversesOnly) {
    make();
    // 0 and 64000 are the nearest numbers outside the valid range of 1 to 63999. Both must be
    // refused before a socket is made.
    for (std::uint16_t universe : {0, 64000}) {
        auto refused = group->addUniverse(universe);
        ASSERT_FALSE(refused) << universe;
        EXPECT_EQ(errorDescription(refused.error()), "The universe number is invalid");
    }
    EXPECT_EQ(env.sockets.made, 0);
    add(1);
    add(63999);
    add(1);  // again: nothing changes
    EXPECT_EQ(env.sockets.made, 2);
    // The last two bytes of the multicast address are the universe number, high byte first: 63999
    // is 249 * 256 + 255, hence 249.255.
    EXPECT_EQ(listeningTo("239.255.0.1").size(), 1u);
    EXPECT_EQ(listeningTo("239.255.249.255").size(), 1u);
    EXPECT_THAT(recorder->transcript, ElementsAre("1 startedSampling", "63999 startedSampling"));
}

TEST_F(ReceiverGroupTest, PassesEachReportOnWithItsUniverse) {
    make();
    add(7);
    add(8);
    TestSource onSeven(1, 7), onEight(2, 8);
    sendTo("239.255.0.7", onSeven.levels(70));
    sendTo("239.255.0.8", onEight.levels(80));
    // The first 1500 ms end the sampling period, which releases the merged reports. After the
    // second the sources have been silent for 3000 ms, past the 2500 ms timeout, so each universe
    // reports an empty merge and then the loss.
    env.runFor(1500ms);
    env.runFor(1500ms);  // both fall silent
    EXPECT_THAT(recorder->transcript,
                ElementsAre("7 startedSampling", "8 startedSampling", "7 merged S1", "7 endedSampling", "8 merged S2",
                            "8 endedSampling", "7 merged none", "7 lost S1", "8 merged none", "8 lost S2"));
    ASSERT_EQ(recorder->merged.size(), 4u);
    EXPECT_EQ(recorder->merged[0].universe, 7);
    EXPECT_EQ(recorder->merged[0].levels[0], 70);
    EXPECT_EQ(recorder->merged[1].universe, 8);
    EXPECT_EQ(recorder->merged[1].winners[511], cidNumber(2));
    // Nothing of the report before stays in the next, whichever universe made it.
    EXPECT_EQ(recorder->merged[2].universe, 7);
    EXPECT_EQ(recorder->merged[2].levels, SlotLevels{});
    EXPECT_EQ(recorder->merged[2].winners, SlotWinners{});
    EXPECT_THAT(recorder->merged[2].activeSources, IsEmpty());
}

TEST_F(ReceiverGroupTest, AnswersForSourcesOfItsUniversesOnly) {
    make();
    add(7);
    TestSource source(1, 7);
    source.name = "Backup Desk";
    sendTo("239.255.0.7", source.levels(1));
    // No time has passed since the packet, so the source is already known during sampling, before
    // any merged report names it.
    auto known = group->source(cidNumber(1), 7);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->name, "Backup Desk");
    // One pair has a known source in a universe that was not added, the other an unknown source in
    // one that was. Both must give the same error.
    const std::pair<Uuid, std::uint16_t> unknown[] = {{cidNumber(1), 9}, {cidNumber(2), 7}};
    for (const auto& [cid, universe] : unknown) {
        auto missing = group->source(cid, universe);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error(), sACNReceiverValidationError::sourceDoesNotExist);
    }
}

TEST_F(ReceiverGroupTest, InterfaceUpdatesReachPresentAndLaterReceivers) {
    make();
    add(7);
    // Universe 7 already listens on the default interface. The match below is exact, so its old
    // socket must be gone as well as the two new ones present, and universe 8 must start with the
    // updated list instead of the original settings.
    ASSERT_TRUE(group->updateInterfaces({"lo", "eth1"}));
    add(8);
    env.drain();
    for (std::string multicastGroup : {"239.255.0.7", "239.255.0.8"}) {
        SCOPED_TRACE(multicastGroup);
        std::vector<std::optional<std::string>> interfaces;
        for (FakeReceiveSocket* socket : listeningTo(multicastGroup)) interfaces.push_back(socket->interface);
        EXPECT_THAT(interfaces, ::testing::UnorderedElementsAre("lo", "eth1"));
    }
}

TEST_F(ReceiverGroupTest, RemovingAUniverseNeverWaitsOnItsReceiverFromTheDelegateQueue) {
    make();
    add(7);
    add(8);
    group->removeUniverse(9);  // never added: nothing happens
    TestSource source(1, 7);
    sendTo("239.255.0.7", source.levels(1));
    // Once sampling is over, the next packet is reported at once, which gives the hook below a
    // report to run in.
    env.runFor(1500ms);
    // Removed from within the report of a packet, while its receiver's queue waits for that
    // report: releasing it in place would wait on that queue from the delegate queue.
    recorder->onMerged = [&](const sACNReceiverMergedData& data) {
        if (data.universe == 7) group->removeUniverse(7);
    };
    sendTo("239.255.0.7", source.levels(2));
    EXPECT_THAT(listeningTo("239.255.0.7"), IsEmpty());
    EXPECT_EQ(listeningTo("239.255.0.8").size(), 1u);
    // 3000 ms would be long enough to lose the source, yet no "7 lost S1" may follow: a removed
    // receiver reports nothing more. Universe 8 heard no source, so its sampling ended without a
    // merge.
    env.runFor(3000ms);
    EXPECT_THAT(recorder->transcript, ElementsAre("7 startedSampling", "8 startedSampling", "7 merged S1",
                                                  "7 endedSampling", "8 endedSampling", "7 merged S1"));
    EXPECT_FALSE(group->source(cidNumber(1), 7));
    add(7);  // a new receiver for the universe
    EXPECT_EQ(listeningTo("239.255.0.7").size(), 1u);
}

TEST_F(ReceiverGroupTest, AReceiverThatFailsToStartStaysUntilRemoved) {
    make();
    env.sockets.failJoins = true;
    auto failed = group->addUniverse(7);
    ASSERT_FALSE(failed);
    EXPECT_EQ(errorDescription(failed.error()), "Could not join multicast group 239.255.0.7");
    env.sockets.failJoins = false;
    // The failed receiver still holds the universe, so adding it again succeeds without another
    // try at joining, and nothing listens even though joins would work now. Only removing and
    // adding the universe gives a fresh start.
    EXPECT_TRUE(group->addUniverse(7));
    EXPECT_THAT(listeningTo("239.255.0.7"), IsEmpty());
    group->removeUniverse(7);
    env.drain();
    add(7);
    EXPECT_EQ(listeningTo("239.255.0.7").size(), 1u);
}

TEST(sACNReceiverGroup, NeedsAnInterfaceForIPv6) {
    ReceiverTestEnvironment env;
    sACNReceiverSettings settings;
    settings.ipMode = sACNIPMode::ipv4And6;
    EXPECT_THROW(sACNReceiverGroup(settings, env.delegateQueue, env.environment()), std::invalid_argument);
    settings.interfaces = {"lo"};
    sACNReceiverGroup group(settings, env.delegateQueue, env.environment());
    // The rule holds after construction too: an update may not take away the last interface while
    // IPv6 is in use.
    EXPECT_THROW((void)group.updateInterfaces({}), std::invalid_argument);
}

}  // namespace
