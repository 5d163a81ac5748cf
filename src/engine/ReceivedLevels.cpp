/*
 * Keeps the levels per universe in a vector sorted by number, found by binary search. An update
 * builds a new object instead of changing the old one, so readers of an earlier snapshot are not
 * disturbed.
 */
#include "engine/ReceivedLevels.h"

#include <algorithm>

namespace pelomar {

ReceivedLevels::ReceivedLevels(const ReceivedLevels& from, std::uint16_t universe, const SACNLevels& levels)
    : universes_(from.universes_) {
    // Copying the vector copies pointers, so just this universe's levels are duplicated. Inserting
    // at the lower bound keeps the order the searches rely on.
    auto it = std::lower_bound(universes_.begin(), universes_.end(), universe,
                               [](const auto& entry, std::uint16_t u) { return entry.first < u; });
    auto stored = std::make_shared<const SACNLevels>(levels);
    if (it != universes_.end() && it->first == universe) {
        it->second = std::move(stored);
    } else {
        universes_.insert(it, {universe, std::move(stored)});
    }
}

bool ReceivedLevels::holds(std::uint16_t universe, const SACNLevels& levels) const {
    auto it = std::lower_bound(universes_.begin(), universes_.end(), universe,
                               [](const auto& entry, std::uint16_t u) { return entry.first < u; });
    return it != universes_.end() && it->first == universe && *it->second == levels;
}

int ReceivedLevels::level(std::int64_t universe, std::int64_t address, bool bit16) const {
    // A 16-bit value also reads the following slot, so it can start at 511 at the latest.
    const std::int64_t last = bit16 ? 511 : 512;
    // Checked before the narrowing cast, where 65537 would otherwise wrap to universe 1.
    if (!isSACNUniverse(universe) || address < 1 || address > last) return 0;
    const auto u = static_cast<std::uint16_t>(universe);
    auto it = std::lower_bound(universes_.begin(), universes_.end(), u,
                               [](const auto& entry, std::uint16_t value) { return entry.first < value; });
    if (it == universes_.end() || it->first != u) return 0;
    const SACNLevels& levels = *it->second;
    const auto slot = static_cast<std::size_t>(address - 1);
    // Coarse 1 and fine 44 give 1 × 256 + 44 = 300.
    return bit16 ? levels[slot] * 256 + levels[slot + 1] : int{levels[slot]};
}

}  // namespace pelomar
