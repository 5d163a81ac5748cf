/*
 * Hands desk-sync commands on to the network control with their arguments unchanged, and reads
 * received levels from the network's sACN engine. Both classes keep only a reference, so the
 * object they were built with must outlive them.
 */
#include "shell/desk_sync/NetworkDeskSync.h"

#include "engine/Network.h"
#include "model/CaptureSet.h"
#include "shell/NetworkControl.h"

namespace pelomar {

void NetworkDeskCommands::sendLive(const std::string& user) { network_.sendLive(user); }

void NetworkDeskCommands::sneakToPreset(const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> kind,
                                        const std::string& number, const std::string& time, const std::string& user) {
    network_.sneakToPreset(channels, kind, number, time, user);
}

void NetworkDeskCommands::sneakRelease(const std::set<std::int64_t>& channels, const std::string& time,
                                       const std::string& user) {
    network_.sneakRelease(channels, time, user);
}

int NetworkLevelSource::receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    // Checked first so the engine is not asked while networking is stopped. A caller cannot tell
    // this 0 from a received level of 0.
    if (!network_.networkStarted()) return 0;
    // One call for both bytes of a 16-bit level, so coarse and fine come from one packet.
    return network_.sacnEngine().receivedLevel(universe, address, bit16);
}

}  // namespace pelomar
