#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/BackupState.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

class Settings;

// The steps of networking start and teardown that the input, output, backup-link and
// console parts of the runtime own. Network calls them in its fixed order; each does
// nothing here, so a part that is not built yet leaves its place in the order empty.
class NetworkSteps {
public:
    virtual ~NetworkSteps() = default;

    virtual bool backupLinkRunning() { return false; }
    virtual void configureBackupLink() {}
    virtual void startBackupLink() {}
    virtual BackupState backupState() { return BackupState::none; }
    // Not a backup, or a backup in failover; nullopt leaves it to the running mode.
    virtual std::optional<bool> isActive() { return std::nullopt; }

    virtual void disconnectConsole() {}
};

}  // namespace pelomar
