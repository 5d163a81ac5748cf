/*
 * Checks the starting state and comparison rules of the records kept about sources, and the exact
 * texts of three validation errors.
 */
#include "protocols/sacn/ReceiverRecords.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/dispatch/Clock.h"

using namespace pelomar;
using namespace pelomar::sacn;
using namespace std::chrono_literals;

TEST(sACNReceiverSource, EqualityTakesEveryFieldButTheHashOnlyTheCID) {
    const Uuid cid = *Uuid::fromString("0E1D2C3B-4A59-6877-8695-A4B3C2D1E0F0");
    const sACNReceiverSource desk{cid, "10.0.0.5", "Desk", false};
    const sACNReceiverSource renamed{cid, "10.0.0.5", "Backup", false};
    const sACNReceiverSource sampled{cid, "10.0.0.5", "Desk", true};
    EXPECT_NE(desk, renamed);
    EXPECT_NE(desk, sampled);
    EXPECT_EQ(desk, (sACNReceiverSource{cid, "10.0.0.5", "Desk", false}));
    // Hashing the CID alone agrees with equality, since equal sources have equal CIDs. A renamed
    // source keeps its hash but is still a different value, so a set could hold both.
    std::hash<sACNReceiverSource> hash;
    EXPECT_EQ(hash(desk), hash(renamed));
    EXPECT_EQ(hash(desk), hash(sampled));
    EXPECT_EQ(hash(desk), std::hash<Uuid>{}(cid));
}

// A timer that was not started reads as expired, so a new record counts as silent until its first
// start.
TEST(ReceiverRawSource, CountsAsTimedOutUntilATimerIsStarted) {
    dispatch::ManualClock clock;
    ReceiverRawSource source(Uuid::generate(), "10.0.0.5", ComponentSocketIPFamily::IPv4, "Desk", 7,
                             ReceiverRawSource::State::hasLevelsOnly, clock);
    EXPECT_TRUE(source.packetTimer.isExpired());
    EXPECT_TRUE(source.papTimer.isExpired());
    EXPECT_TRUE(source.dmxReceivedSinceLastTick);
    EXPECT_FALSE(source.terminated);
    EXPECT_FALSE(source.notifiedPerAddressLost);
    source.packetTimer.start(2500);
    // The limit itself still counts as in time: at exactly 2500 ms the timer has not expired. The
    // receivers' loss times depend on this edge.
    clock.advance(2500ms);
    EXPECT_FALSE(source.packetTimer.isExpired());

    DiscoveryReceiverSource discovered("Desk", clock);
    EXPECT_TRUE(discovered.dirty);
    EXPECT_TRUE(discovered.timer.isExpired());
    EXPECT_EQ(discovered.universeCount, 0);
}

// The texts are compared whole, so any rewording has to be made here as well.
TEST(sACNReceiverValidationError, HasItsFixedTexts) {
    EXPECT_EQ(errorDescription(sACNReceiverValidationError::receiverStarted), "The receiver is already started");
    EXPECT_EQ(errorDescription(sACNReceiverValidationError::universeNumberInvalid), "The universe number is invalid");
    EXPECT_EQ(errorDescription(sACNReceiverValidationError::sourceDoesNotExist), "The source does not exist");
}
