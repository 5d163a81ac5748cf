#include "protocols/sacn/Merger.h"

#include <algorithm>
#include <bit>
#include <cstring>

// ThreadSanitizer instruments the resolver that picks a clone, which runs while the program
// is loaded, before the sanitizer is set up: the program would crash at once. Its builds
// take the plain loop.
#if defined(__SANITIZE_THREAD__)
#define PELOMAR_WIDER_VECTOR_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELOMAR_WIDER_VECTOR_CLONES
#endif
#endif
#ifndef PELOMAR_WIDER_VECTOR_CLONES
#define PELOMAR_WIDER_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace pelomar::sacn {

namespace {

sACNMergerError noSource(const Uuid& identifier) {
    return {sACNMergerError::Kind::noSourceWithIdentifier, 0, identifier};
}

// A source at universe priority 0 still takes part, at 1.
std::uint8_t effectivePriority(std::uint8_t universePriority) {
    return std::max<std::uint8_t>(universePriority, 1);
}

// The priority a source has in every slot, while it is on its universe priority; 0 while its
// priorities are per slot (or not set yet), when they must be read from its array.
std::uint8_t uniformPriority(const MergerSource& source) {
    return source.usingUniversePriority && !source.universePriorityUninitialized
               ? effectivePriority(source.universePriority)
               : 0;
}

bool samePrefix(std::span<const std::uint8_t> values, const SlotLevels& stored) {
    return std::equal(values.begin(), values.end(), stored.begin());
}

// The body of updateLevelsForSources: mergeLevelChange for every slot at once. Masks are
// all ones or all zeros, so each choice is arithmetic rather than a branch and the loop runs
// a vector of slots per instruction. Marks in `fell` the slots whose winner fell. Built
// twice, the wider vectors picked at load time where the processor has them.
PELOMAR_WIDER_VECTOR_CLONES std::uint8_t mergeLevelChanges(
    const std::uint8_t* __restrict incoming, std::uint8_t* __restrict own, const std::uint8_t* __restrict ownPriorities,
    std::uint8_t* __restrict merged, const std::uint8_t* __restrict mergedPriorities, std::uint16_t* __restrict winners,
    std::uint8_t* __restrict fell, std::size_t count, std::uint16_t self) {
    const auto mask = [](bool condition) { return static_cast<std::uint8_t>(-static_cast<int>(condition)); };
    std::uint8_t anyFell = 0;
    for (std::size_t slot = 0; slot < count; ++slot) {
        const std::uint8_t level = incoming[slot];
        const std::uint8_t old = own[slot];
        own[slot] = level;
        const std::uint8_t priority = ownPriorities[slot];
        const std::uint8_t current = merged[slot];
        const std::uint16_t winner = winners[slot];
        const std::uint8_t counts =
            mask(level != old) & mask(priority != 0) & mask(priority == mergedPriorities[slot]);
        const std::uint8_t take = counts & mask(current < level);
        const std::uint8_t weakened = counts & mask(winner == self) & mask(level < current);
        const std::uint8_t use = take | weakened;
        merged[slot] = static_cast<std::uint8_t>((level & use) | (current & ~use));
        const auto takeWide = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<std::int8_t>(take)));
        winners[slot] = static_cast<std::uint16_t>((self & takeWide) | (winner & ~takeWide));
        fell[slot] = weakened;
        anyFell |= weakened;
    }
    return anyFell;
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
    // Past the numbers a slot can name, as past a configured limit.
    if ((sourceLimit_ && static_cast<int>(sources_.size()) >= *sourceLimit_) || sources_.size() >= kNoWinner) {
        return fail(sACNMergerError{sACNMergerError::Kind::sourceLimitReached, 0, {}});
    }
    if (sources_.contains(identifier)) {
        return fail(sACNMergerError{sACNMergerError::Kind::sourceExistsWithIdentifier, 0, identifier});
    }
    MergerSource* added = sources_.insert(identifier, std::make_unique<MergerSource>(identifier)).get();
    if (freeNumbers_.empty()) {
        added->number = static_cast<std::uint16_t>(numbered_.ids_.size() - 1);
        numbered_.ids_.emplace_back(identifier);
    } else {
        added->number = freeNumbers_.back();
        freeNumbers_.pop_back();
        numbered_.ids_[added->number + 1u] = identifier;
    }
    order_.push_back(added);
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
    std::erase(order_, &source);
    numbered_.ids_[source.number + 1u] = std::nullopt;
    freeNumbers_.push_back(source.number);
    sources_.erase(identifier);
    return Ok{};
}

Status<sACNMergerError> sACNMerger::updateLevels(const Uuid& identifier, std::span<const std::uint8_t> levels,
                                                 int count) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    if (auto checked = checkCount(levels, count); !checked) return checked;
    updateLevelsOf(**found, levels, count);
    return Ok{};
}

Status<sACNMergerError> sACNMerger::updateLevelsAndUniversePriority(const Uuid& identifier,
                                                                    std::span<const std::uint8_t> levels, int count,
                                                                    std::uint8_t priority) {
    auto found = lookup(identifier);
    if (!found) return fail(found.error());
    auto checked = checkCount(levels, count);
    if (checked) updateLevelsOf(**found, levels, count);
    updateUniversePriorityOf(**found, priority);
    return checked;
}

void sACNMerger::updateLevelsOf(MergerSource& source, std::span<const std::uint8_t> levels, int count) {
    int oldCount = source.levelCount;
    source.levelCount = count;
    if (count == oldCount && samePrefix(levels, source.levels)) return;

    if (isSingleSource()) {
        updateLevelsForSingleSource(source, levels, oldCount);
    } else {
        updateLevelsForSources(source, levels, oldCount);
    }
}

void sACNMerger::updateLevelsForSingleSource(MergerSource& source, std::span<const std::uint8_t> levels,
                                             int oldCount) {
    const std::size_t count = levels.size();
    // A choice rather than a branch, so that the loop runs a vector of slots at a time.
    const std::uint8_t* given = levels.data();
    for (std::size_t slot = 0; slot < count; ++slot) {
        const std::uint8_t level = given[slot];
        source.levels[slot] = level;
        levels_[slot] = perAddressPriorities_[slot] != 0 ? level : levels_[slot];
    }
    for (std::size_t slot = count; slot < static_cast<std::size_t>(oldCount); ++slot) {
        source.levels[slot] = 0;
        levels_[slot] = 0;
    }
}

// mergeLevelChange over the whole array, branch-free so that it runs 16 or 32 slots per
// instruction: with sources crossing each other, whether a slot is taken is a coin toss no
// branch predictor gets right. Only the slots whose winner fell are searched afterwards.
// An unchanged slot changes nothing, as merging it again could not change its winner.
void sACNMerger::updateLevelsForSources(MergerSource& source, std::span<const std::uint8_t> levels, int oldCount) {
    const std::size_t count = levels.size();
    // A source on its universe priority has that priority in every slot: read from a copy
    // on the stack, its own 512 need not be fetched for every packet.
    std::array<std::uint8_t, DMX::addressCount> uniform;
    const std::uint8_t* priorities = source.addressPriorities.data();
    if (const std::uint8_t priority = uniformPriority(source)) {
        std::memset(uniform.data(), priority, uniform.size());
        priorities = uniform.data();
    }
    std::array<std::uint8_t, DMX::addressCount> fell;
    const std::uint8_t anyFell =
        mergeLevelChanges(levels.data(), source.levels.data(), priorities, levels_.data(), perAddressPriorities_.data(),
                          numbered_.numbers_.data(), fell.data(), count, source.number);
    if (anyFell) {
        // Marks are few: 32 are skipped at a time while none is set, and eight at a time
        // are gathered into a byte of bits. Past `count` there are none.
        std::fill(fell.begin() + static_cast<std::ptrdiff_t>(count), fell.end(), std::uint8_t{0});
        for (std::size_t block = 0; block < count; block += 32) {
            std::array<std::uint64_t, 4> words;
            std::memcpy(words.data(), fell.data() + block, sizeof words);
            if ((words[0] | words[1] | words[2] | words[3]) == 0) continue;
            for (std::size_t w = 0; w < words.size(); ++w) {
                auto bits = static_cast<unsigned>(((words[w] & 0x8080808080808080ULL) * 0x0002040810204081ULL) >> 56);
                while (bits != 0) {
                    searchLevelWinner(source, block + 8 * w + static_cast<std::size_t>(std::countr_zero(bits)));
                    bits &= bits - 1;
                }
            }
        }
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
    updateUniversePriorityOf(**found, priority);
    return Ok{};
}

void sACNMerger::updateUniversePriorityOf(MergerSource& source, std::uint8_t priority) {
    if (!source.universePriorityUninitialized && source.universePriority == priority) return;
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
}

void sACNMerger::updateUniversePriorityForSingleSource(MergerSource& source, std::uint8_t slotPriority) {
    source.addressPriorities.fill(slotPriority);
    perAddressPriorities_.fill(slotPriority);
    levels_ = source.levels;
    numbered_.numbers_.fill(source.number);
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
    } else if (numbered_.numbers_[slot] == source.number && level < levels_[slot]) {
        recalculateLevelWinner(source, slot);
    }
    // On equal levels the current winner keeps the slot.
}

void sACNMerger::mergePriorityChange(const MergerSource& source, std::size_t slot) {
    const std::uint8_t priority = source.addressPriorities[slot];
    const std::uint8_t merged = perAddressPriorities_[slot];
    if (priority > merged) {
        takeSlotWithPriority(source, slot);
    } else if (numbered_.numbers_[slot] == source.number) {
        if (priority < merged) recalculatePriorityWinner(source, slot);
    } else if (priority != 0 && priority == merged && levels_[slot] < source.levels[slot]) {
        takeSlotWithPriority(source, slot);
    }
}

void sACNMerger::recalculateLevelWinner(const MergerSource& winner, std::size_t slot) {
    levels_[slot] = winner.levels[slot];
    searchLevelWinner(winner, slot);
}

// Each source in turn takes the slot from the best so far only with a strictly higher
// level, so the first met among equals wins; kept as a running best without branches.
void sACNMerger::searchLevelWinner(const MergerSource& winner, std::size_t slot) {
    const std::uint8_t merged = perAddressPriorities_[slot];
    std::uint8_t best = levels_[slot];
    std::uint16_t bestNumber = numbered_.numbers_[slot];
    for (const MergerSource* other : order_) {
        const std::uint8_t level = other->levels[slot];
        const std::uint8_t uniform = uniformPriority(*other);
        const std::uint8_t priority = uniform != 0 ? uniform : other->addressPriorities[slot];
        const bool takes = (other != &winner) & (priority == merged) & (best < level);
        best = takes ? level : best;
        bestNumber = takes ? other->number : bestNumber;
    }
    levels_[slot] = best;
    numbered_.numbers_[slot] = bestNumber;
}

void sACNMerger::recalculatePriorityWinner(const MergerSource& winner, std::size_t slot) {
    perAddressPriorities_[slot] = winner.addressPriorities[slot];
    if (perAddressPriorities_[slot] == 0) clearSlot(slot);
    for (const MergerSource* other : order_) {
        if (other == &winner) continue;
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
    numbered_.numbers_[slot] = source.number;
}

void sACNMerger::takeSlotWithPriority(const MergerSource& source, std::size_t slot) {
    perAddressPriorities_[slot] = source.addressPriorities[slot];
    takeSlot(source, slot);
}

void sACNMerger::clearSlot(std::size_t slot) {
    levels_[slot] = 0;
    perAddressPriorities_[slot] = 0;
    numbered_.numbers_[slot] = kNoWinner;
}

}  // namespace pelomar::sacn
