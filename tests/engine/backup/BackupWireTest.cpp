/*
 * Pins down the byte layout of the two things sent between primary and backup: fixed-size messages
 * built from a repeated marker word, and a show archive sent behind a four-byte length. The
 * builders are checked against literal bytes, and the validators are then given those bytes back
 * along with near misses. ShowFrameReader is driven as a stream: append takes whatever a read
 * delivered and answers needMore, complete or refused, takeArchive hands out the result, and reset
 * prepares for another frame.
 */
#include "engine/backup/BackupWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelomar::backup {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Progress = ShowFrameReader::Progress;

// A primary's heartbeat while alive: the marker word 0x504C4842 four times, least significant
// byte first, then the state byte.
const Bytes kAliveHeartbeat = {
    0x42, 0x48, 0x4C, 0x50,  // marker word, group 1
    0x42, 0x48, 0x4C, 0x50,  // group 2
    0x42, 0x48, 0x4C, 0x50,  // group 3
    0x42, 0x48, 0x4C, 0x50,  // group 4
    0x03,                    // alive
};

TEST(BackupWire, BuildsTheHeartbeatAndReadsItsStateByteBack) {
    const auto built = buildHeartbeat(0x03);
    EXPECT_EQ(Bytes(built.begin(), built.end()), kAliveHeartbeat);
    EXPECT_EQ(validateHeartbeat(kAliveHeartbeat), std::optional<std::uint8_t>(0x03));
    // A reset request is a heartbeat too; what its byte means is the receiver's business.
    const auto reset = buildHeartbeat(kResetRequest);
    EXPECT_EQ(validateHeartbeat(reset), std::optional<std::uint8_t>(0xFF));
}

// A heartbeat is accepted only at its exact length and with its whole marker intact, so both a
// truncated one and one with a trailing byte are refused.
TEST(BackupWire, RefusesDatagramsOfOtherLengthsOrMarkers) {
    for (std::size_t length = 0; length < kHeartbeatSize; ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(validateHeartbeat(std::span(kAliveHeartbeat).first(length)));
    }
    Bytes longer = kAliveHeartbeat;
    longer.push_back(0x00);
    EXPECT_FALSE(validateHeartbeat(longer));
    // The four offsets hit a different group each time and a different byte within the group: 5 is
    // the second byte of group 2, 10 the third of group 3. A validator that compared just one
    // group would miss three of them.
    for (std::size_t offset : {0u, 5u, 10u, 15u}) {
        SCOPED_TRACE(offset);
        Bytes altered = kAliveHeartbeat;
        altered[offset] ^= 0x01;
        EXPECT_FALSE(validateHeartbeat(altered));
    }
    // A transfer message's marker is not a heartbeat's.
    Bytes transfer(17, 0);
    const auto hello = messageBytes(BackupMessage::backupHello);
    // The copy fills 16 of the 17 bytes and leaves a zero at the end, so the length is right and
    // the marker alone can cause the refusal.
    std::copy(hello.begin(), hello.end(), transfer.begin());
    EXPECT_FALSE(validateHeartbeat(transfer));
}

TEST(BackupWire, OnlyFourBytesNameAState) {
    EXPECT_EQ(backupStateFromByte(0x00), BackupState::none);
    EXPECT_EQ(backupStateFromByte(0x01), BackupState::initialising);
    EXPECT_EQ(backupStateFromByte(0x03), BackupState::alive);
    EXPECT_EQ(backupStateFromByte(0x04), BackupState::failover);
    // 0x02 is the gap between the known values and 0x05 the first byte past them. 0xFF is the
    // reset request's byte, so a datagram can pass validateHeartbeat and still name no state.
    for (int byte : {0x02, 0x05, 0x7F, 0xFE, 0xFF}) {
        SCOPED_TRACE(byte);
        EXPECT_FALSE(backupStateFromByte(static_cast<std::uint8_t>(byte)));
    }
}

TEST(BackupWire, HandshakeMessagesAreDistinctAndMatchOnlyWhole) {
    const BackupMessage all[] = {BackupMessage::backupHello, BackupMessage::primaryHello, BackupMessage::backupReady,
                                 BackupMessage::backupReceivedFile};
    for (BackupMessage sent : all) {
        const auto bytes = messageBytes(sent);
        // Sixteen pairings, of which the four that test a message against itself must match.
        for (BackupMessage tested : all) EXPECT_EQ(matchesBackupMarker(bytes, tested), sent == tested);
        EXPECT_NE(bytes, markerBytes(kHeartbeatWord));
        EXPECT_FALSE(matchesBackupMarker(std::span(bytes).first(15), sent));
        // The doubled buffer begins with a valid message, so a check of the prefix alone would
        // accept it.
        Bytes twice(bytes.begin(), bytes.end());
        twice.insert(twice.end(), bytes.begin(), bytes.end());
        EXPECT_FALSE(matchesBackupMarker(twice, sent));
    }
    // backupHello, word 0x4F4C4842, least significant byte first.
    const auto hello = messageBytes(BackupMessage::backupHello);
    EXPECT_EQ(Bytes(hello.begin(), hello.end()),
              (Bytes{0x42, 0x48, 0x4C, 0x4F, 0x42, 0x48, 0x4C, 0x4F, 0x42, 0x48, 0x4C, 0x4F, 0x42, 0x48, 0x4C, 0x4F}));
}

TEST(BackupWire, FramesTheShowWithItsLengthMostSignificantByteFirst) {
    // 0x0102 + 3 is 261, or 0x0105. Its two low bytes differ and are not zero, so a swapped byte
    // order would show. The length counts the archive without its own four bytes, which makes the
    // frame 265 bytes long.
    Bytes archive(0x0102 + 3, 0xAB);
    const auto frame = buildShowFrame(archive);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(frame->begin(), frame->begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x05}));
    EXPECT_EQ(frame->size(), archive.size() + 4);
}

// Unwraps the result without a check, so pass only archives that buildShowFrame accepts.
Bytes frameOf(const Bytes& archive) { return *buildShowFrame(archive); }

TEST(ShowFrameReader, GathersTheFrameAcrossReadsSplitAnywhere) {
    const Bytes archive = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
    const Bytes frame = frameOf(archive);
    // The frame has 4 + 11 = 15 bytes, and each pair of cuts yields three reads. Cuts below 4
    // split the length itself, and equal cuts produce an empty read, which must not disturb the
    // progress.
    for (std::size_t cut1 = 0; cut1 <= frame.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= frame.size(); ++cut2) {
            SCOPED_TRACE(::testing::Message() << cut1 << " " << cut2);
            ShowFrameReader reader;
            const std::span<const std::uint8_t> all(frame);
            Progress last = reader.append(all.subspan(0, cut1));
            // With cut1 at the end of the frame the first read already completes it, and the two
            // empty reads that follow must keep it complete.
            if (cut1 < frame.size()) {
                EXPECT_EQ(last, Progress::needMore);
            }
            last = reader.append(all.subspan(cut1, cut2 - cut1));
            last = reader.append(all.subspan(cut2));
            ASSERT_EQ(last, Progress::complete);
            EXPECT_EQ(reader.takeArchive(), archive);
        }
    }
}

TEST(ShowFrameReader, TakesExactlyTheAnnouncedLength) {
    Bytes frame = frameOf({1, 2, 3});
    frame.insert(frame.end(), {9, 9, 9, 9});
    ShowFrameReader reader;
    ASSERT_EQ(reader.append(frame), Progress::complete);
    // Taking the archive does not reopen the reader: the append that follows still answers
    // complete.
    EXPECT_EQ(reader.takeArchive(), (Bytes{1, 2, 3}));
    // Once complete, later bytes change nothing.
    EXPECT_EQ(reader.append(Bytes{7}), Progress::complete);
}

TEST(ShowFrameReader, RefusesAnEmptyShowAndLengthsAboveTheCap) {
    struct Case {
        std::string_view name;
        Bytes prefix;
        Progress expected;
    };
    // The cases send nothing but the length, so the verdict has to come with its fourth byte,
    // before any of the archive is gathered. The cap itself is still allowed.
    const Case cases[] = {
        {"zero", {0, 0, 0, 0}, Progress::refused},
        {"cap", {0x10, 0x00, 0x00, 0x00}, Progress::needMore},
        {"cap + 1", {0x10, 0x00, 0x00, 0x01}, Progress::refused},
        {"largest", {0xFF, 0xFF, 0xFF, 0xFF}, Progress::refused},
    };
    // Ties the prefixes above to the constant: if the cap moves, the build stops here instead of
    // the cases quietly missing the boundary.
    static_assert(kMaxShowLength == 0x10000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFrameReader reader;
        EXPECT_EQ(reader.append(c.prefix), c.expected);
        if (c.expected == Progress::refused) {
            // A refusal lasts: further bytes are not read as the start of a new frame.
            EXPECT_EQ(reader.append(Bytes{1, 2}), Progress::refused);
        }
    }
}

TEST(ShowFrameReader, StartsAfreshAfterReset) {
    ShowFrameReader reader;
    // Leaves a frame half read, with two of its five bytes in hand. Had reset kept them, the
    // leading zeros of the next frame would fill the gap and complete the archive 1, 2, 0, 0, 0.
    ASSERT_EQ(reader.append(Bytes{0, 0, 0, 5, 1, 2}), Progress::needMore);
    EXPECT_EQ(reader.expectedLength(), 5u);
    reader.reset();
    EXPECT_FALSE(reader.expectedLength());
    EXPECT_EQ(reader.append(frameOf({4})), Progress::complete);
    EXPECT_EQ(reader.takeArchive(), Bytes{4});
}

}  // namespace
}  // namespace pelomar::backup
