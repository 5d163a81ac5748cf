#include "protocols/sacn/PriorityHandover.h"

#include <algorithm>

namespace pelomar::sacn {

const PriorityHandover::Values* PriorityHandover::ahead(std::span<const std::uint8_t> wanted) {
    const std::size_t count = std::min(wanted.size(), packet_.size());
    bool lowered = false;
    packet_ = heard_;
    for (std::size_t i = 0; i < count; ++i) {
        if (wanted[i] >= heard_[i]) continue;
        packet_[i] = wanted[i];
        lowered = true;
    }
    if (!lowered) return nullptr;
    heard_ = packet_;
    return &packet_;
}

const PriorityHandover::Values* PriorityHandover::after(std::span<const std::uint8_t> wanted, bool levelsOut,
                                                        bool keepAlive) {
    const std::size_t count = std::min(wanted.size(), packet_.size());
    packet_ = heard_;
    for (std::size_t i = 0; i < count; ++i) {
        if (levelsOut || wanted[i] < heard_[i]) packet_[i] = wanted[i];
    }
    if (!keepAlive && packet_ == heard_) return nullptr;
    heard_ = packet_;
    return &packet_;
}

bool PriorityHandover::heardAll(std::span<const std::uint8_t> wanted) const {
    const std::size_t count = std::min(wanted.size(), heard_.size());
    return std::equal(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(count), heard_.begin());
}

}  // namespace pelomar::sacn
