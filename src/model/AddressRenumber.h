#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/TextEntry.h"

namespace pelomar {

// One conversion of a renumber. `width` is the slots it must find left in a universe
// before it takes an address there (its shadow's included for a pan/tilt pair's output); a
// shadow takes the address `shadowOffset` slots on (0: the same address), inside the width.
struct RenumberItem {
    std::int64_t width = 1;
    std::optional<std::int64_t> shadowOffset;
};

struct RenumberPlacement {
    DMXAddress address;
    std::optional<DMXAddress> shadow;
    friend bool operator==(const RenumberPlacement&, const RenumberPlacement&) = default;
};

// Which entry of a renumber is refused: the grouping does not divide the count (or is 0),
// the offset is 512 or more and no multiple of 512, or some address would leave universe
// 1...lastUniverse or slot 1...512 (the start's fault when it happens before any step).
enum class RenumberRefusal { start, offset, grouping };

struct RenumberPlan {
    std::vector<RenumberPlacement> placements;  // one per item, when nothing is refused
    std::optional<RenumberRefusal> refusal;
};

// A grouping of `count` items: not 0, and its size divides the count.
bool renumberGroupingDivides(std::int64_t grouping, std::size_t count);

// Numbers the items from `start`: `grouping` items share each address (a negative grouping
// counts as its size), and each next address lies `offset` slots on. An address that would
// run past slot 512 goes on in the next universe, at slot 1 for offsets below 512, at the
// same slot for whole universes. Planned whole, so nothing is written for a refused plan.
RenumberPlan planRenumber(DMXAddress start, std::int64_t offset, std::int64_t grouping,
                          std::span<const RenumberItem> items, std::int64_t lastUniverse = kLargestSACNUniverse);

}  // namespace pelomar
