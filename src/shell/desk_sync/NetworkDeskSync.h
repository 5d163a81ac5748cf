#pragma once

#include "shell/desk_sync/DeskSyncPorts.h"

namespace pelomar {

class Network;
class NetworkControl;

// The console commands of desk sync, through the engine's console link.
class NetworkDeskCommands final : public DeskCommands {
public:
    explicit NetworkDeskCommands(NetworkControl& network) : network_(network) {}
    void sendLive(const std::string& user) override;
    void sneakToPreset(const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> kind,
                       const std::string& number, const std::string& time, const std::string& user) override;
    void sneakRelease(const std::set<std::int64_t>& channels, const std::string& time,
                      const std::string& user) override;

private:
    NetworkControl& network_;
};

// Received levels from whichever sACN engine runs; nothing (0) while networking is stopped.
class NetworkLevelSource final : public LevelSource {
public:
    explicit NetworkLevelSource(Network& network) : network_(network) {}
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override;

private:
    Network& network_;
};

}  // namespace pelomar
