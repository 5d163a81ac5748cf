// Arbitrary datagrams on the primary/backup heartbeat port: only a 17-byte datagram behind the
// heartbeat marker is valid, it builds back to the same bytes, and its state byte names a
// state only for the four states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/backup/BackupWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelomar::backup;
    const std::span<const std::uint8_t> datagram(data, size);
    const std::optional<std::uint8_t> byte = validateHeartbeat(datagram);
    if (!byte) return 0;
    const auto rebuilt = buildHeartbeat(*byte);
    if (size != kHeartbeatSize || !std::equal(rebuilt.begin(), rebuilt.end(), data)) std::abort();
    if (const auto state = backupStateFromByte(*byte)) {
        if (static_cast<std::uint8_t>(*state) != *byte) std::abort();
    }
    for (BackupMessage message : {BackupMessage::backupHello, BackupMessage::primaryHello, BackupMessage::backupReady,
                                  BackupMessage::backupReceivedFile})
        if (matchesBackupMarker(datagram.first(kMarkerSize), message)) std::abort();
    return 0;
}
