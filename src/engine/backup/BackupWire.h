#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/backup/BackupState.h"

namespace pelomar::backup {

// The primary/backup link's wire: the 17-byte heartbeat over UDP and, over TCP, four 16-byte
// handshake messages and one length-prefixed show archive. Every marker is one 32-bit word
// written four times, least significant byte first; the words only prove that the peer is
// this program.
constexpr std::uint32_t kHeartbeatWord = 0x504C4842;  // "BHLP"
constexpr std::size_t kMarkerSize = 16;
constexpr std::size_t kHeartbeatSize = kMarkerSize + 1;
constexpr std::size_t kStateByteOffset = 16;
constexpr std::uint8_t kResetRequest = 0xFF;

// In the order a receiver tests them.
enum class BackupMessage { backupHello = 0, primaryHello = 1, backupReady = 2, backupReceivedFile = 3 };
constexpr std::array<std::uint32_t, 4> kMessageWords = {0x4F4C4842, 0x4F4C4850, 0x59444252, 0x44435642};

// A show larger than this is not taken: the length comes from the network, and a show file
// is a few megabytes.
constexpr std::uint32_t kMaxShowLength = 256u << 20;
constexpr std::size_t kLengthPrefixSize = 4;

std::array<std::uint8_t, kMarkerSize> markerBytes(std::uint32_t word);
std::array<std::uint8_t, kMarkerSize> messageBytes(BackupMessage message);

// The marker, then the state byte (a state's raw value, or kResetRequest).
std::array<std::uint8_t, kHeartbeatSize> buildHeartbeat(std::uint8_t stateByte);
// The state byte of a valid heartbeat: exactly 17 bytes behind the heartbeat marker.
std::optional<std::uint8_t> validateHeartbeat(std::span<const std::uint8_t> datagram);
// No state for 0x02, 0x05...0xFF.
std::optional<BackupState> backupStateFromByte(std::uint8_t byte);

// Exactly 16 bytes, all four words the message's.
bool matchesBackupMarker(std::span<const std::uint8_t> bytes, BackupMessage message);

// The archive's length as 4 bytes, most significant first, then the archive; none when the
// length does not fit the prefix.
std::optional<std::vector<std::uint8_t>> buildShowFrame(std::span<const std::uint8_t> archive);

// Gathers the show frame on the backup, read by read: the 4 length bytes (which may come
// apart), then exactly that many archive bytes. Bytes past the announced length are not part
// of the show.
class ShowFrameReader {
public:
    enum class Progress { needMore, complete, refused };

    // After `complete` or `refused` nothing more is taken.
    Progress append(std::span<const std::uint8_t> bytes);
    std::optional<std::uint32_t> expectedLength() const { return expected_; }
    std::size_t received() const { return archive_.size(); }
    // The archive once complete.
    std::vector<std::uint8_t> takeArchive();
    void reset();

private:
    std::array<std::uint8_t, kLengthPrefixSize> prefix_{};
    std::size_t prefixCount_ = 0;
    std::optional<std::uint32_t> expected_;
    std::vector<std::uint8_t> archive_;
    std::optional<Progress> ended_;
};

}  // namespace pelomar::backup
