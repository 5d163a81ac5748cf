/*
 * Holds the output steps that engines share whatever their transport. A pass gathers its levels by
 * universe in a reusable frame, and storeFrameLevels merges that into an engine's own levels,
 * leaving out slots released since the pass began. SACNFrameCopies supplies storage when a frame
 * must wait for a queue. The claim methods work out under one mutex which slots were gained or
 * freed, then hand them to the engine's virtual slot calls.
 */
#include "sacn_service/SACNEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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
    // 64000 entries, so that a universe number is its own index. They are made with the first
    // write, hence the tests for an empty table in write and level.
    if (positions_.empty()) positions_.assign(kLastSACNUniverse + 1, 0);
    // Entries past count_ are left from earlier passes and are used again before the vector grows.
    if (count_ == universes_.size()) universes_.emplace_back();
    Universe& added = universes_[count_++];
    added.universe = universe;
    // A reused entry keeps its old levels; only the cleared bits say they don't count, so readers
    // must ask wrote() first.
    added.written.fill(0);
    // count_ is already raised, so the first universe gets 1 and 0 still means none.
    positions_[universe] = static_cast<std::uint16_t>(count_);
    return added;
}

void SACNOutputFrame::clear() {
    // Resets just the positions in use, not all 64000, so it must run before count_ is zeroed.
    for (std::size_t i = 0; i < count_; ++i) positions_[universes_[i].universe] = 0;
    count_ = 0;
}

void fillSetSlots(const SlotBits::Words& bits, std::uint8_t value, std::span<std::uint8_t, kSACNSlotCount> out) {
    // Eight slots at a time: a byte of bits picks whole bytes of the value.
    static constexpr auto kByteMasks = [] {
        // Pattern 5 (bits 0 and 2) gives the bytes FF 00 FF 00 00 00 00 00.
        std::array<std::uint64_t, 256> masks{};
        for (std::size_t pattern = 0; pattern < masks.size(); ++pattern) {
            std::array<std::uint8_t, 8> bytes{};
            for (std::size_t bit = 0; bit < 8; ++bit) bytes[bit] = (pattern >> bit & 1) != 0 ? 0xFF : 0;
            masks[pattern] = std::bit_cast<std::uint64_t>(bytes);  // in memory order, whatever the byte order
        }
        return masks;
    }();
    // Repeats the value in all eight bytes: 0x7F becomes 0x7F7F7F7F7F7F7F7F. No byte carries into
    // the next, as the value is at most 255.
    const std::uint64_t fill = 0x0101010101010101ULL * value;
    for (std::size_t word = 0; word < bits.size(); ++word) {
        for (std::size_t part = 0; part < 8; ++part) {
            const std::uint64_t eight = kByteMasks[bits[word] >> (8 * part) & 0xFF] & fill;
            // Word 1, part 2 covers slots 80 to 87. Unset slots are overwritten with 0, not left
            // alone.
            std::memcpy(out.data() + word * 64 + part * 8, &eight, 8);
        }
    }
}

SACNStoredLevels storeFrameLevels(const SACNOutputFrame::Universe& written, std::uint64_t releasesSeen,
                                  const SlotReleases& releases, std::span<std::uint8_t, kSACNSlotCount> levels) {
    SACNStoredLevels stored{written.written, false};
    // When false, no slot can have a newer release, and whole runs may be copied without asking
    // slot by slot.
    const bool older = releases.anyAfter(releasesSeen);
    std::uint64_t all = ~std::uint64_t{0};
    for (std::uint64_t word : written.written) all &= word;
    if (all == ~std::uint64_t{0} && !older) {
        // A pass that drives the whole universe, as most do: compared and copied whole, the
        // comparison ending at the first slot that differs.
        stored.changed = std::memcmp(levels.data(), written.levels.data(), kSACNSlotCount) != 0;
        if (stored.changed) std::memcpy(levels.data(), written.levels.data(), kSACNSlotCount);
        return stored;
    }
    // Gathers the XOR of old and new levels; only whether it ends up non-zero matters, so bytes
    // and 8-byte groups can share it.
    std::uint64_t differs = 0;
    for (std::size_t word = 0; word < written.written.size(); ++word) {
        const std::size_t first = word * 64;
        if (written.written[word] == ~std::uint64_t{0} && !older) {
            // A run of 64 written slots, as a pass that drives a whole universe hands it:
            // compared and copied eight at a time.
            for (std::size_t at = first; at < first + 64; at += 8) {
                std::uint64_t before;
                std::uint64_t after;
                std::memcpy(&before, levels.data() + at, 8);
                std::memcpy(&after, written.levels.data() + at, 8);
                differs |= before ^ after;
                std::memcpy(levels.data() + at, &after, 8);
            }
            continue;
        }
        // Each round drops the lowest set bit: a word of binary 1010 visits slot 1, then slot 3.
        for (std::uint64_t bits = written.written[word]; bits != 0; bits &= bits - 1) {
            const std::size_t slot = first + static_cast<std::size_t>(std::countr_zero(bits));
            if (older && releases.after(slot, releasesSeen)) {
                // With releasesSeen 5, a slot released as number 6 keeps its level and loses its
                // bit, while one released as number 5 is stored.
                stored.taken[word] &= ~(std::uint64_t{1} << (slot % 64));
                continue;
            }
            differs |= levels[slot] ^ written.levels[slot];
            levels[slot] = written.levels[slot];
        }
    }
    stored.changed = differs != 0;
    return stored;
}

SACNFrameCopies::Universes SACNFrameCopies::copy(const SACNOutputFrame& frame) {
    Universes universes;
    {
        // Guards only the taking of a spare; the levels are copied after the lock is gone.
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            universes = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // Reuses the spare's capacity, and allocates only when that is too small for this frame.
    universes.assign(frame.universes().begin(), frame.universes().end());
    return universes;
}

void SACNFrameCopies::recycle(Universes&& universes) {
    // Two spare are enough for a pass that overtakes the queue once.
    std::lock_guard lock(mutex_);
    if (spare_.size() < 2) spare_.push_back(std::move(universes));
}

std::optional<int> SACNOutputFrame::level(std::int64_t universe, std::int64_t address, bool bit16) const {
    // The range checks come first because the universe is then used as an index.
    if (!isSACNUniverse(universe) || address < 1 || address > static_cast<std::int64_t>(kSACNSlotCount) ||
        positions_.empty() || positions_[static_cast<std::size_t>(universe)] == 0)
        return std::nullopt;
    const Universe& u = universes_[positions_[static_cast<std::size_t>(universe)] - 1];
    const auto slot = static_cast<std::size_t>(address - 1);
    if (!u.wrote(slot)) return std::nullopt;
    if (!bit16) return u.levels[slot];
    // A 16-bit level needs both bytes: address 512 gives none, even though write stores a coarse
    // byte there.
    if (slot + 1 >= kSACNSlotCount || !u.wrote(slot + 1)) return std::nullopt;
    return u.levels[slot] * 256 + u.levels[slot + 1];
}

std::optional<OutputSlotClaims::Slots> SACNEngine::claimableSlots(std::int64_t universe, std::int64_t address,
                                                                   bool bit16) const {
    if (universe < kFirstSACNUniverse || universe > lastSlotUniverse()) return std::nullopt;
    // A 16-bit address ends at 511 so that its fine byte fits. These limits also keep address - 1
    // within the 9 bits it has in a claim's key.
    if (address < 1 || address > static_cast<std::int64_t>(bit16 ? kSACNSlotCount - 1 : kSACNSlotCount))
        return std::nullopt;
    return OutputSlotClaims::Slots{static_cast<std::uint16_t>(universe), static_cast<std::uint16_t>(address), bit16};
}

void SACNEngine::setOutputClaims(std::span<const OutputSlotClaim> claims) {
    // Kept in the order of the claims: if one conversion leaves slot 10 and a later claim takes
    // it, inactive is followed by active, and the last entry stands.
    std::vector<OutputSlotActivity> activity;
    std::lock_guard lock(claimsMutex_);
    for (const OutputSlotClaim& claim : claims) {
        const OutputSlotActivity& asked = claim.activity;
        const std::optional<OutputSlotClaims::Slots> slots = claimableSlots(asked.universe, asked.address, asked.bit16);
        // An active claim out of range ends in drop too, so its owner still loses what it held. An
        // owner moving from 16-bit address 10 to 8-bit address 11 frees slot 10 alone.
        const std::vector<OutputSlotClaims::Slots> freed =
            asked.active && slots ? claims_.claim(claim.owner, *slots) : claims_.drop(claim.owner, slots);
        for (const OutputSlotClaims::Slots& free : freed) activity.push_back({free.universe, free.address, free.bit16, false});
        // Every time, not only when first held: a universe opened since takes it too.
        if (asked.active && slots) activity.push_back(asked);
    }
    if (!activity.empty()) setOutputSlotsActivity(activity);
}

void SACNEngine::releaseOutputClaim(const Conversion* owner, std::int64_t universe, std::int64_t address, bool bit16) {
    std::lock_guard lock(claimsMutex_);
    // drop also gives slots the owner held at another address, so those are released along with
    // the ones asked for.
    for (const OutputSlotClaims::Slots& free : claims_.drop(owner, claimableSlots(universe, address, bit16)))
        releaseOutputAddress(free.universe, free.address, free.bit16);
}

std::uint8_t clampedPriority(std::int64_t priority) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(priority, 0, 200));
}

std::uint8_t sentPriority(std::int64_t priority) {
    // 200 stays 200, 201 becomes 100 and -1 becomes 0.
    return priority > 200 ? 100 : clampedPriority(priority);
}

}  // namespace pelomar
