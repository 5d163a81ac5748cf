#pragma once

namespace pelomar {

// The state of the primary/backup link; the raw values are its heartbeat's state byte.
enum class BackupState { none = 0x00, initialising = 0x01, alive = 0x03, failover = 0x04 };

}  // namespace pelomar
