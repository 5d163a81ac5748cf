/*
 * Merges wanted priorities with those last counted as heard and keeps the result in packet_. ahead
 * and after then copy packet_ to heard_ and return a pointer to it, so the caller must use a
 * result before the next call to either.
 */
#include "protocols/sacn/PriorityHandover.h"

#include <algorithm>

namespace pelomar::sacn {

namespace {

// Each slot at the lower of the two; whether any of `wanted` is below `heard`.
bool lowerOf(std::span<const std::uint8_t> wanted, const PriorityHandover::Values& heard,
             PriorityHandover::Values& out) {
    const std::size_t count = std::min(wanted.size(), out.size());
    // Slots past the end of a short `wanted` keep the heard value.
    out = heard;
    // Plain loops over bytes, so that they run a vector at a time.
    std::uint8_t lowered = 0;
    // Heard 100 and 50, wanted 80 and 120: out becomes 80 and 50, and the first slot sets the
    // flag.
    for (std::size_t i = 0; i < count; ++i) {
        lowered |= static_cast<std::uint8_t>(wanted[i] < heard[i]);
        out[i] = std::min(wanted[i], heard[i]);
    }
    return lowered != 0;
}

}  // namespace

const PriorityHandover::Values* PriorityHandover::ahead(std::span<const std::uint8_t> wanted) {
    if (!lowerOf(wanted, heard_, packet_)) return nullptr;
    heard_ = packet_;
    return &packet_;
}

const PriorityHandover::Values* PriorityHandover::after(std::span<const std::uint8_t> wanted, bool levelsOut,
                                                        bool keepAlive) {
    if (levelsOut) {
        const std::size_t count = std::min(wanted.size(), packet_.size());
        if (!keepAlive && heardAll(wanted)) return nullptr;
        packet_ = heard_;
        std::copy_n(wanted.begin(), count, packet_.begin());
    } else if (!lowerOf(wanted, heard_, packet_) && !keepAlive) {
        // With keepAlive and nothing lower, packet_ already equals heard_ and is sent again.
        return nullptr;
    }
    heard_ = packet_;
    return &packet_;
}

bool PriorityHandover::heardAll(std::span<const std::uint8_t> wanted) const {
    const std::size_t count = std::min(wanted.size(), heard_.size());
    return std::equal(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(count), heard_.begin());
}

}  // namespace pelomar::sacn
