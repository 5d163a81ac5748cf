#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/DMX.h"
#include "protocols/sacn/InsertionOrderedMap.h"

namespace pelomar::sacn {

using SlotLevels = std::array<std::uint8_t, DMX::addressCount>;
using SlotWinners = std::array<std::optional<Uuid>, DMX::addressCount>;

// Each slot's winner as a merged report carries it: the merger's short number for the
// source and the identifier of each number. A seventh of the memory of an identifier per
// slot, which a report would otherwise write in full every time. Read as SlotWinners is.
class MergedWinners {
public:
    MergedWinners() { numbers_.fill(kNone); }

    std::optional<Uuid> operator[](std::size_t slot) const {
        return ids_[static_cast<std::uint16_t>(numbers_[slot] + 1)];
    }
    static constexpr std::size_t size() { return DMX::addressCount; }

    // Slot by slot, whatever numbers the mergers gave their sources.
    friend bool operator==(const MergedWinners& a, const MergedWinners& b) { return a.sameAs(b); }
    friend bool operator==(const MergedWinners& a, const SlotWinners& b) { return a.sameAs(b); }

private:
    friend class sACNMerger;
    static constexpr std::uint16_t kNone = 0xFFFF;

    template <typename Winners>
    bool sameAs(const Winners& other) const {
        for (std::size_t slot = 0; slot < size(); ++slot) {
            if ((*this)[slot] != other[slot]) return false;
        }
        return true;
    }

    std::array<std::uint16_t, DMX::addressCount> numbers_;
    // The identifier of each number, one place on: kNone + 1 wraps to the first, none.
    std::vector<std::optional<Uuid>> ids_{std::nullopt};
};

// One source's inputs to a merger. Written only by its merger; its owner reads it through
// sACNMerger::source(), for example to hand a sampled source over to another merger.
// The small fields come first, in one cache line: a search of one slot across the sources
// reads that line and the slot's level of each, and its priority only while it has
// priorities per slot.
struct MergerSource {
    explicit MergerSource(const Uuid& identifier) : id(identifier) {}

    Uuid id;
    std::uint16_t number = 0;  // the merger's own short name for it, in its per-slot winners
    std::uint8_t universePriority = 0;   // as received: 0 stays 0 here
    bool usingUniversePriority = true;   // no per-address priorities: the universe priority fills them
    bool universePriorityUninitialized = true;
    int levelCount = 0;                  // count of the last level update
    int perAddressPriorityCount = 0;     // count of the last per-address priority update
    SlotLevels levels{};
    SlotLevels addressPriorities{};      // 0: takes no part in that slot
};

struct sACNMergerConfig {
    std::optional<bool> transmitPerAddressPriorities;
    std::optional<std::uint8_t> universePriority;
    std::optional<int> sourceLimit;
};

struct sACNMergerError {
    // The first two are for owners that keep mergers by universe; the merger raises neither.
    enum class Kind {
        mergerExistsWithUniverse,
        noMergerWithUniverse,
        sourceExistsWithIdentifier,
        noSourceWithIdentifier,
        sourceLimitReached,
        invalidLevelCount,
    };
    Kind kind = Kind::invalidLevelCount;
    std::uint16_t universe = 0;  // the two universe cases
    Uuid identifier;             // the two identifier cases
    friend bool operator==(const sACNMergerError&, const sACNMergerError&) = default;
};

// Merges the levels of several sources of one universe slot by slot: the highest non-zero
// priority wins a slot, then the highest level; on a tie the slot's current winner keeps
// it. Updates are incremental and only a slot whose winner weakened is searched across all
// sources. Not thread-safe: its owner keeps it on one serial queue.
class sACNMerger {
public:
    explicit sACNMerger(std::uint16_t id, const std::optional<sACNMergerConfig>& config = std::nullopt);

    std::uint16_t id() const { return id_; }
    const SlotLevels& levels() const { return levels_; }
    const SlotLevels& perAddressPriorities() const { return perAddressPriorities_; }
    const MergedWinners& winners() const { return numbered_; }
    std::optional<bool> perAddressPrioritiesActive() const { return perAddressPrioritiesActive_; }
    std::optional<std::uint8_t> universePriority() const { return universePriority_; }
    std::optional<int> sourceLimit() const { return sourceLimit_; }
    std::size_t sourceCount() const { return sources_.size(); }
    const MergerSource* source(const Uuid& identifier) const;

    // Every failed call changes nothing. The source is looked up before a count is checked.
    Status<sACNMergerError> addSource(const Uuid& identifier);
    Status<sACNMergerError> removeSource(const Uuid& identifier);
    // `count` must be 1...512 and equal to the number of values given.
    Status<sACNMergerError> updateLevels(const Uuid& identifier, std::span<const std::uint8_t> levels,
                                         int count);
    Status<sACNMergerError> updatePerAddressPriorities(const Uuid& identifier,
                                                       std::span<const std::uint8_t> priorities, int count);
    Status<sACNMergerError> updateUniversePriority(const Uuid& identifier, std::uint8_t priority);
    // updateLevels, then updateUniversePriority, with one look-up: what each levels packet of
    // a source brings. The error is that of the levels.
    Status<sACNMergerError> updateLevelsAndUniversePriority(const Uuid& identifier,
                                                            std::span<const std::uint8_t> levels, int count,
                                                            std::uint8_t priority);
    Status<sACNMergerError> removePerAddressPriorities(const Uuid& identifier);

private:
    Result<MergerSource*, sACNMergerError> lookup(const Uuid& identifier);
    void updateLevelsOf(MergerSource& source, std::span<const std::uint8_t> levels, int count);
    void updateUniversePriorityOf(MergerSource& source, std::uint8_t priority);
    static Status<sACNMergerError> checkCount(std::span<const std::uint8_t> values, int count);
    bool isSingleSource() const { return sources_.size() == 1; }

    void updateLevelsForSingleSource(MergerSource& source, std::span<const std::uint8_t> levels, int oldCount);
    void updateLevelsForSources(MergerSource& source, std::span<const std::uint8_t> levels, int oldCount);
    void updatePerAddressPrioritiesForSingleSource(MergerSource& source, std::span<const std::uint8_t> priorities,
                                                   int oldCount);
    void updatePerAddressPrioritiesForSources(MergerSource& source, std::span<const std::uint8_t> priorities,
                                              int oldCount);
    void updateUniversePriorityForSingleSource(MergerSource& source, std::uint8_t priority);
    void mergeLevelChange(const MergerSource& source, std::size_t slot);
    void mergePriorityChange(const MergerSource& source, std::size_t slot);
    void recalculateLevelWinner(const MergerSource& winner, std::size_t slot);
    // The others, in table order, against the slot's level as it stands.
    void searchLevelWinner(const MergerSource& winner, std::size_t slot);
    void recalculatePriorityWinner(const MergerSource& winner, std::size_t slot);
    void recalculatePerAddressPrioritiesActive();
    void recalculateUniversePriority();
    void takeSlot(const MergerSource& source, std::size_t slot);
    void clearSlot(std::size_t slot);
    void takeSlotWithPriority(const MergerSource& source, std::size_t slot);

    std::uint16_t id_;
    SlotLevels levels_{};
    SlotLevels perAddressPriorities_{};
    static constexpr std::uint16_t kNoWinner = MergedWinners::kNone;
    // The winner of each slot by its source's number, and each number's identifier: what
    // merging reads and writes, in a form whole-array loops handle.
    MergedWinners numbered_;
    std::vector<std::uint16_t> freeNumbers_;
    std::optional<bool> perAddressPrioritiesActive_;
    std::optional<std::uint8_t> universePriority_;
    std::optional<int> sourceLimit_;
    // Owned; unique_ptr keeps a source's address stable while the table grows.
    InsertionOrderedMap<Uuid, std::unique_ptr<MergerSource>> sources_;
    std::vector<MergerSource*> order_;  // the same sources in table order, for the searches
};

}  // namespace pelomar::sacn
