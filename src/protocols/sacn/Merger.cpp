#include "protocols/sacn/Merger.h"

#include <algorithm>

namespace pelomar::sacn {

namespace {

sACNMergerError noSource(const Uuid& identifier) {
    return {sACNMergerError::Kind::noSourceWithIdentifier, 0, identifier};
}

// A source at universe priority 0 still takes part, at 1.
std::uint8_t effectivePriority(std::uint8_t universePriority) {
    return std::max<std::uint8_t>(universePriority, 1);
}

bool samePrefix(std::span<const std::uint8_t> values, const SlotLevels& stored) {
    return std::equal(values.begin(), values.end(), stored.begin());
}

}  // namespace

sACNMerger::sACNMerger(std::uint16_t id, const std::optional<sACNMergerConfig>& config) : id_(id) {
    if (config) {
        perAddressPrioritiesActive_ = config->transmitPerAddressPriorities;
        universePriority_ = config->universePriority;
        sourceLimit_ = config->sourceLimit;
    }
}

const MergerSource* sACNMerger::source(const Uuid& identifier) const {
    const auto* entry = sources_.find(identifier);
    return entry ? entry->get() : nullptr;
}

Result<MergerSource*, sACNMergerError> sACNMerger::lookup(const Uuid& identifier) {
    auto* entry = sources_.find(identifier);
    if (!entry) return fail(noSource(identifier));
    return entry->get();
}

Status<sACNMergerError> sACNMerger::checkCount(std::span<const std::uint8_t> values, int count) {
    if (count < 1 || count > static_cast<int>(DMX::addressCount) || static_cast<std::size_t>(count) != values.size()) {
        return fail(sACNMergerError{sACNMergerError::Kind::invalidLevelCount, 0, {}});
    }
    return Ok{};
}

Status<sACNMergerError> sACNMerger::addSource(const Uuid& identifier) {
    if (sourceLimit_ && static_cast<int>(sources_.size()) >= *sourceLimit_) {
        return fail(sACNMergerError{sACNMergerError::Kind::sourceLimitReached, 0, {}});
    }
    if (sources_.contains(identifier)) {
        return fail(sACNMergerError{sACNMergerError::Kind::sourceExistsWithIdentifier, 0, identifier});
    }
    sources_.insert(identifier, std::make_unique<MergerSource>(identifier));
    return Ok{};
}

Status<sACNMergerError> sACNMerger::removeSource(const Uuid& identifier) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    MergerSource& source = **found;

    // Each slot it won is recalculated among the others; its levels stay as they are.
    for (std::size_t slot = 0; slot < DMX::addressCount; ++slot) {
        if (source.addressPriorities[slot] == 0) continue;
        source.addressPriorities[slot] = 0;
        mergePriorityChange(source, slot);
    }
    if (perAddressPrioritiesActive_.value_or(false) && !source.usingUniversePriority) {
        source.usingUniversePriority = true;
        recalculatePerAddressPrioritiesActive();
    }
    if (universePriority_ && source.universePriority >= *universePriority_) {
        source.universePriority = 0;
        recalculateUniversePriority();
    }
    sources_.erase(identifier);
    return Ok{};
}

Status<sACNMergerError> sACNMerger::updateLevels(const Uuid& identifier, std::span<const std::uint8_t> levels,
                                                 int count) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    if (auto checked = checkCount(levels, count); !checked) return checked;
    MergerSource& source = **found;

    int oldCount = source.levelCount;
    source.levelCount = count;
    if (count == oldCount && samePrefix(levels, source.levels)) return Ok{};

    if (isSingleSource()) {
        updateLevelsForSingleSource(source, levels, oldCount);
    } else {
        updateLevelsForSources(source, levels, oldCount);
    }
    return Ok{};
}

void sACNMerger::updateLevelsForSingleSource(MergerSource& source, std::span<const std::uint8_t> levels,
                                             int oldCount) {
    const std::size_t count = levels.size();
    for (std::size_t slot = 0; slot < count; ++slot) {
        source.levels[slot] = levels[slot];
        if (perAddressPriorities_[slot] != 0) levels_[slot] = levels[slot];
    }
    for (std::size_t slot = count; slot < static_cast<std::size_t>(oldCount); ++slot) {
        source.levels[slot] = 0;
        levels_[slot] = 0;
    }
}

// An unchanged slot is skipped: merging it again could not change its winner.
void sACNMerger::updateLevelsForSources(MergerSource& source, std::span<const std::uint8_t> levels, int oldCount) {
    const std::size_t count = levels.size();
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (source.levels[slot] == levels[slot]) continue;
        source.levels[slot] = levels[slot];
        mergeLevelChange(source, slot);
    }
    for (std::size_t slot = count; slot < static_cast<std::size_t>(oldCount); ++slot) {
        if (source.levels[slot] == 0) continue;
        source.levels[slot] = 0;
        mergeLevelChange(source, slot);
    }
}

Status<sACNMergerError> sACNMerger::updatePerAddressPriorities(const Uuid& identifier,
                                                               std::span<const std::uint8_t> priorities, int count) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    if (auto checked = checkCount(priorities, count); !checked) return checked;
    MergerSource& source = **found;

    int oldCount = source.perAddressPriorityCount;
    source.perAddressPriorityCount = count;
    // A source back on its universe priority still keeps its last count; priorities that
    // happen to equal that fill must still switch it to per-address priorities, or a later
    // universe priority change would overwrite them.
    if (!source.usingUniversePriority && count == oldCount && samePrefix(priorities, source.addressPriorities)) {
        return Ok{};
    }

    source.usingUniversePriority = false;
    if (perAddressPrioritiesActive_) perAddressPrioritiesActive_ = true;

    if (isSingleSource()) {
        updatePerAddressPrioritiesForSingleSource(source, priorities, oldCount);
    } else {
        updatePerAddressPrioritiesForSources(source, priorities, oldCount);
    }
    return Ok{};
}

void sACNMerger::updatePerAddressPrioritiesForSingleSource(MergerSource& source,
                                                           std::span<const std::uint8_t> priorities, int oldCount) {
    const std::size_t count = priorities.size();
    for (std::size_t slot = 0; slot < count; ++slot) {
        source.addressPriorities[slot] = priorities[slot];
        if (priorities[slot] != 0) {
            takeSlotWithPriority(source, slot);
        } else {
            clearSlot(slot);
        }
    }
    for (std::size_t slot = count; slot < static_cast<std::size_t>(oldCount); ++slot) {
        source.addressPriorities[slot] = 0;
        clearSlot(slot);
    }
}

void sACNMerger::updatePerAddressPrioritiesForSources(MergerSource& source, std::span<const std::uint8_t> priorities,
                                                      int oldCount) {
    const std::size_t count = priorities.size();
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (source.addressPriorities[slot] == priorities[slot]) continue;
        source.addressPriorities[slot] = priorities[slot];
        mergePriorityChange(source, slot);
    }
    for (std::size_t slot = count; slot < static_cast<std::size_t>(oldCount); ++slot) {
        if (source.addressPriorities[slot] == 0) continue;
        source.addressPriorities[slot] = 0;
        mergePriorityChange(source, slot);
    }
}

Status<sACNMergerError> sACNMerger::updateUniversePriority(const Uuid& identifier, std::uint8_t priority) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    MergerSource& source = **found;

    if (!source.universePriorityUninitialized && source.universePriority == priority) return Ok{};
    source.universePriorityUninitialized = false;
    const bool heldTrackedPriority = universePriority_ && source.universePriority >= *universePriority_;
    source.universePriority = priority;

    if (source.usingUniversePriority) {
        const std::uint8_t slotPriority = effectivePriority(priority);
        if (isSingleSource()) {
            updateUniversePriorityForSingleSource(source, slotPriority);
        } else {
            for (std::size_t slot = 0; slot < DMX::addressCount; ++slot) {
                if (source.addressPriorities[slot] == slotPriority) continue;
                source.addressPriorities[slot] = slotPriority;
                mergePriorityChange(source, slot);
            }
        }
    }

    if (universePriority_) {
        if (isSingleSource() || *universePriority_ <= priority) {
            universePriority_ = priority;
        } else if (heldTrackedPriority) {
            recalculateUniversePriority();
        }
    }
    return Ok{};
}

void sACNMerger::updateUniversePriorityForSingleSource(MergerSource& source, std::uint8_t slotPriority) {
    source.addressPriorities.fill(slotPriority);
    perAddressPriorities_.fill(slotPriority);
    levels_ = source.levels;
    winners_.fill(source.id);
    winnerSources_.fill(&source);
}

Status<sACNMergerError> sACNMerger::removePerAddressPriorities(const Uuid& identifier) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    MergerSource& source = **found;

    const bool hadPerAddressPriorities = !source.usingUniversePriority;
    source.usingUniversePriority = true;
    const std::uint8_t slotPriority = effectivePriority(source.universePriority);
    for (std::size_t slot = 0; slot < DMX::addressCount; ++slot) {
        if (source.addressPriorities[slot] == slotPriority) continue;
        source.addressPriorities[slot] = slotPriority;
        mergePriorityChange(source, slot);
    }
    if (perAddressPrioritiesActive_ && hadPerAddressPriorities) recalculatePerAddressPrioritiesActive();
    return Ok{};
}

void sACNMerger::mergeLevelChange(const MergerSource& source, std::size_t slot) {
    const std::uint8_t priority = source.addressPriorities[slot];
    if (priority == 0 || priority != perAddressPriorities_[slot]) return;
    const std::uint8_t level = source.levels[slot];
    if (levels_[slot] < level) {
        takeSlot(source, slot);
    } else if (winnerSources_[slot] == &source && level < levels_[slot]) {
        recalculateLevelWinner(source, slot);
    }
    // On equal levels the current winner keeps the slot.
}

void sACNMerger::mergePriorityChange(const MergerSource& source, std::size_t slot) {
    const std::uint8_t priority = source.addressPriorities[slot];
    const std::uint8_t merged = perAddressPriorities_[slot];
    if (priority > merged) {
        takeSlotWithPriority(source, slot);
    } else if (winnerSources_[slot] == &source) {
        if (priority < merged) recalculatePriorityWinner(source, slot);
    } else if (priority != 0 && priority == merged && levels_[slot] < source.levels[slot]) {
        takeSlotWithPriority(source, slot);
    }
}

void sACNMerger::recalculateLevelWinner(const MergerSource& winner, std::size_t slot) {
    levels_[slot] = winner.levels[slot];
    const std::uint8_t merged = perAddressPriorities_[slot];
    for (const auto& [identifier, other] : sources_) {
        if (other.get() == &winner) continue;
        if (other->addressPriorities[slot] == merged && levels_[slot] < other->levels[slot]) takeSlot(*other, slot);
    }
}

void sACNMerger::recalculatePriorityWinner(const MergerSource& winner, std::size_t slot) {
    perAddressPriorities_[slot] = winner.addressPriorities[slot];
    if (perAddressPriorities_[slot] == 0) clearSlot(slot);
    for (const auto& [identifier, other] : sources_) {
        if (other.get() == &winner) continue;
        const std::uint8_t priority = other->addressPriorities[slot];
        if (priority == 0) continue;
        if (priority > perAddressPriorities_[slot] ||
            (priority == perAddressPriorities_[slot] && levels_[slot] < other->levels[slot])) {
            takeSlotWithPriority(*other, slot);
        }
    }
}

void sACNMerger::recalculatePerAddressPrioritiesActive() {
    bool active = false;
    for (const auto& [identifier, source] : sources_) active = active || !source->usingUniversePriority;
    perAddressPrioritiesActive_ = active;
}

void sACNMerger::recalculateUniversePriority() {
    std::uint8_t highest = 0;
    for (const auto& [identifier, source] : sources_) highest = std::max(highest, source->universePriority);
    universePriority_ = highest;
}

void sACNMerger::takeSlot(const MergerSource& source, std::size_t slot) {
    levels_[slot] = source.levels[slot];
    winners_[slot] = source.id;
    winnerSources_[slot] = &source;
}

void sACNMerger::takeSlotWithPriority(const MergerSource& source, std::size_t slot) {
    perAddressPriorities_[slot] = source.addressPriorities[slot];
    takeSlot(source, slot);
}

void sACNMerger::clearSlot(std::size_t slot) {
    levels_[slot] = 0;
    perAddressPriorities_[slot] = 0;
    winners_[slot].reset();
    winnerSources_[slot] = nullptr;
}

}  // namespace pelomar::sacn
