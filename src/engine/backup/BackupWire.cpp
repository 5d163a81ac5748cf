/*
 * Builds and checks the bytes the two machines exchange: the heartbeat datagram, the handshake
 * markers and the length-prefixed show. Building and matching both go through markerBytes, so
 * sender and receiver share one byte order. The reader keeps its place between reads, so a frame
 * may arrive in pieces of any size; once it has ended it stays ended until reset.
 */
#include "engine/backup/BackupWire.h"

#include <algorithm>
#include <limits>

namespace pelomar::backup {

namespace {

bool matchesWord(std::span<const std::uint8_t> bytes, std::uint32_t word) {
    if (bytes.size() != kMarkerSize) return false;
    return std::equal(bytes.begin(), bytes.end(), markerBytes(word).begin());
}

}  // namespace

std::array<std::uint8_t, kMarkerSize> markerBytes(std::uint32_t word) {
    std::array<std::uint8_t, kMarkerSize> bytes{};
    // The shift runs through 0, 8, 16 and 24 and starts over every four bytes: 0x504C4842 gives 42
    // 48 4C 50, four times.
    for (std::size_t i = 0; i < kMarkerSize; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * (i % 4)));
    return bytes;
}

std::array<std::uint8_t, kMarkerSize> messageBytes(BackupMessage message) {
    return markerBytes(kMessageWords[static_cast<std::size_t>(message)]);
}

std::array<std::uint8_t, kHeartbeatSize> buildHeartbeat(std::uint8_t stateByte) {
    std::array<std::uint8_t, kHeartbeatSize> datagram{};
    const auto marker = markerBytes(kHeartbeatWord);
    std::copy(marker.begin(), marker.end(), datagram.begin());
    datagram[kStateByteOffset] = stateByte;
    return datagram;
}

std::optional<std::uint8_t> validateHeartbeat(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHeartbeatSize) return std::nullopt;
    // first() requires that many bytes to be there, so the size test has to come before it.
    if (!matchesWord(datagram.first(kMarkerSize), kHeartbeatWord)) return std::nullopt;
    return datagram[kStateByteOffset];
}

std::optional<BackupState> backupStateFromByte(std::uint8_t byte) {
    switch (byte) {
    case 0x00: return BackupState::none;
    case 0x01: return BackupState::initialising;
    case 0x03: return BackupState::alive;
    case 0x04: return BackupState::failover;
    default: return std::nullopt;
    }
}

bool matchesBackupMarker(std::span<const std::uint8_t> bytes, BackupMessage message) {
    return matchesWord(bytes, kMessageWords[static_cast<std::size_t>(message)]);
}

std::optional<std::vector<std::uint8_t>> buildShowFrame(std::span<const std::uint8_t> archive) {
    if (archive.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(archive.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(kLengthPrefixSize + archive.size());
    // A length of 300 (0x12C) goes out as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
    frame.insert(frame.end(), archive.begin(), archive.end());
    return frame;
}

ShowFrameReader::Progress ShowFrameReader::append(std::span<const std::uint8_t> bytes) {
    if (ended_) return *ended_;
    while (!expected_ && !bytes.empty()) {
        prefix_[prefixCount_++] = bytes.front();
        bytes = bytes.subspan(1);
        if (prefixCount_ < kLengthPrefixSize) continue;
        const std::uint32_t length = std::uint32_t{prefix_[0]} << 24 | std::uint32_t{prefix_[1]} << 16 |
                                     std::uint32_t{prefix_[2]} << 8 | std::uint32_t{prefix_[3]};
        // Judged before any archive byte is stored, so an announced length that is too large takes
        // up no memory. An empty show is refused too, and expected_ stays unset in both cases.
        if (length == 0 || length > kMaxShowLength) return *(ended_ = Progress::refused);
        expected_ = length;
    }
    if (!expected_) return Progress::needMore;
    // With 10 bytes announced, 7 held and 5 arriving, wanted is 3: those complete the show and the
    // last 2 are dropped.
    const std::size_t wanted = *expected_ - archive_.size();
    const std::size_t taken = std::min(wanted, bytes.size());
    archive_.insert(archive_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    if (archive_.size() < *expected_) return Progress::needMore;
    return *(ended_ = Progress::complete);
}

std::vector<std::uint8_t> ShowFrameReader::takeArchive() {
    // Hands over whatever has been gathered. The clear gives the moved-from vector a known state,
    // so received() is 0 afterwards; ended_ stays set, so only reset makes the reader usable
    // again.
    std::vector<std::uint8_t> archive = std::move(archive_);
    archive_.clear();
    return archive;
}

void ShowFrameReader::reset() { *this = ShowFrameReader(); }

}  // namespace pelomar::backup
