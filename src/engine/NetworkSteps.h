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

    virtual void startOSCAndUDPOutputs(const Settings&) {}
    virtual void stopOSCAndUDPOutputs(const Settings&) {}
    // One pass of the OSC (UDP) loop's sends; the loop itself gates and times them.
    virtual void sendOSCOutputs() {}
    virtual void sendUDPOutputs() {}
    virtual void sendOSCMessage(std::string_view, std::optional<std::int64_t>, std::optional<double>,
                                std::optional<std::string>) {}

    virtual void disconnectConsole() {}
};

}  // namespace pelomar
