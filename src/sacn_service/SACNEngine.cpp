#include "sacn_service/SACNEngine.h"

#include <algorithm>
#include <cmath>

namespace pelomar {

std::vector<std::uint16_t> validUniverses(std::span<const std::uint16_t> universes) {
    std::vector<std::uint16_t> valid;
    valid.reserve(universes.size());
    for (std::uint16_t universe : universes) {
        if (isSACNUniverse(universe)) valid.push_back(universe);
    }
    return valid;
}

SACNOutputFrame::Universe& SACNOutputFrame::add(std::uint16_t universe) {
    if (positions_.empty()) positions_.assign(kLastSACNUniverse + 1, 0);
    if (count_ == universes_.size()) universes_.emplace_back();
    Universe& added = universes_[count_++];
    added.universe = universe;
    added.written.fill(0);
    positions_[universe] = static_cast<std::uint16_t>(count_);
    return added;
}

void SACNOutputFrame::clear() {
    for (std::size_t i = 0; i < count_; ++i) positions_[universes_[i].universe] = 0;
    count_ = 0;
}

std::optional<int> SACNOutputFrame::level(std::int64_t universe, std::int64_t address, bool bit16) const {
    if (!isSACNUniverse(universe) || address < 1 || address > static_cast<std::int64_t>(kSACNSlotCount) ||
        positions_.empty() || positions_[static_cast<std::size_t>(universe)] == 0)
        return std::nullopt;
    const Universe& u = universes_[positions_[static_cast<std::size_t>(universe)] - 1];
    const auto slot = static_cast<std::size_t>(address - 1);
    if (!u.wrote(slot)) return std::nullopt;
    if (!bit16) return u.levels[slot];
    if (slot + 1 >= kSACNSlotCount || !u.wrote(slot + 1)) return std::nullopt;
    return u.levels[slot] * 256 + u.levels[slot + 1];
}

std::uint8_t clampedPriority(std::int64_t priority) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(priority, 0, 200));
}

}  // namespace pelomar
