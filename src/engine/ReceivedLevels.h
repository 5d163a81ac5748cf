#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sacn_service/SACNEngine.h"

namespace pelomar {

// The latest levels of every received universe, as one immutable value: the engine's
// delegate publishes a new one per delivery and a loop pass reads the one it took at its
// start, without a lock or a wait on the engine's queue.
class ReceivedLevels {
public:
    ReceivedLevels() = default;
    // A copy of `from` with the universe's levels replaced.
    ReceivedLevels(const ReceivedLevels& from, std::uint16_t universe, const SACNLevels& levels);

    // 8-bit, or coarse × 256 + fine; 0 for a universe never received or a slot outside it.
    int level(std::int64_t universe, std::int64_t address, bool bit16) const;
    // The universe was received with exactly these levels.
    bool holds(std::uint16_t universe, const SACNLevels& levels) const;

private:
    // Sorted by universe; the levels shared with the snapshots before.
    std::vector<std::pair<std::uint16_t, std::shared_ptr<const SACNLevels>>> universes_;
};

}  // namespace pelomar
