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

SACNOutputBytes outputBytes(double value, bool bit16) {
    // A NaN or an infinity from a broken evaluation must not reach the cast below.
    const double rounded = std::isfinite(value) ? std::round(value) : 0.0;
    const double limit = bit16 ? 65535.0 : 255.0;
    const auto whole = static_cast<std::uint32_t>(std::clamp(rounded, 0.0, limit));
    if (!bit16) return {static_cast<std::uint8_t>(whole), std::nullopt};
    return {static_cast<std::uint8_t>(whole / 256), static_cast<std::uint8_t>(whole % 256)};
}

std::uint8_t clampedPriority(std::int64_t priority) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(priority, 0, 200));
}

}  // namespace pelomar
