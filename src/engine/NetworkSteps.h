#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/BackupState.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

class Settings;

// The backup-link steps of networking start and teardown. Network calls them in its fixed
// order; each does nothing here, so a test without a link leaves its place empty.
class NetworkSteps {
public:
    virtual ~NetworkSteps() = default;

    virtual bool backupLinkRunning() { return false; }
    virtual void configureBackupLink() {}
    virtual void startBackupLink() {}
    virtual BackupState backupState() { return BackupState::none; }
    // Not a backup, or a backup in failover; nullopt leaves it to the running mode.
    virtual std::optional<bool> isActive() { return std::nullopt; }

};

}  // namespace pelomar
