/*
 * Normalises or checks the data callers supply for a universe, then keeps two complete sACN data
 * packets in step with it. sACNSourceUniverse carries the caller's values, and SourceUniverse
 * writes them into both packets once, on construction. After that each update validates, compares
 * with what is stored, patches the changed bytes in place and then raises the counters that drive
 * sending. Levels live solely in the levels packet, whereas per-address priorities live both in
 * priorities_ and in the priorities packet, so a new value has to be written to both.
 */
#include "protocols/sacn/SourceUniverse.h"

#include <algorithm>

#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DMX.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar::sacn {

namespace {

using Error = sACNSourceValidationError;

// Applies to per-address values; the universe's own priority is capped instead. 250 therefore
// becomes 100 in a list but 200 when passed to setPriority.
constexpr std::uint8_t kReplacementPriority = 100;

// Gives a list of exactly 512 values whatever comes in: three values are followed by 509 zeros,
// 600 lose their last 88, and an empty list becomes all zeros.
std::vector<std::uint8_t> fitted(std::span<const std::uint8_t> values) {
    // The min is needed because asking a span for more elements than it has is undefined.
    const std::span<const std::uint8_t> kept = values.first(std::min(values.size(), DMX::addressCount));
    std::vector<std::uint8_t> out(kept.begin(), kept.end());
    out.resize(DMX::addressCount, 0);
    return out;
}

// An absent list stays absent, which is not the same as an empty one: that turns into 512
// priorities of zero.
std::optional<std::vector<std::uint8_t>> fittedPriorities(std::optional<std::vector<std::uint8_t>> priorities) {
    if (!priorities) return std::nullopt;
    auto out = fitted(*priorities);
    for (auto& value : out) {
        if (value > kMaximumPriority) value = kReplacementPriority;
    }
    return out;
}

// 200 itself passes; 201 is the first value refused.
bool anyAbove200(std::span<const std::uint8_t> values) {
    return std::any_of(values.begin(), values.end(), [](std::uint8_t v) { return v > kMaximumPriority; });
}

}  // namespace

std::string_view errorDescription(sACNSourceValidationError error) {
    switch (error) {
        case Error::sourceStarted: return "The source is already started";
        case Error::sourceTerminating: return "The source is terminating";
        case Error::universeTerminating: return "The universe is terminating";
        case Error::universeExists: return "The universe already exists";
        case Error::universeDoesNotExist: return "The universe does not exist";
        case Error::incorrectLevelsCount: return "An incorrect number of levels was provided (must be 512)";
        case Error::incorrectPrioritiesCount: return "An incorrect number of priorities was provided (must be 512)";
        case Error::invalidPriorities: return "Invalid priorities were provided";
        case Error::invalidSlotNumber: return "The slot number is invalid";
    }
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new enumerator has no text.
    return {};
}

// MARK: sACNSourceUniverse

sACNSourceUniverse::sACNSourceUniverse(std::uint16_t number, std::optional<std::uint8_t> priority,
                                       std::span<const std::uint8_t> levels,
                                       std::optional<std::vector<std::uint8_t>> priorities)
    : number_(std::clamp(number, kMinimumUniverse, kMaximumUniverse)),
      priority_(priority ? std::optional(std::min(*priority, kMaximumPriority)) : std::nullopt),
      levels_(fitted(levels)),
      priorities_(fittedPriorities(std::move(priorities))) {}

// The size is tested before the move, so a refused list leaves the earlier levels in place.
Status<sACNSourceValidationError> sACNSourceUniverse::assignLevels(std::vector<std::uint8_t> levels) {
    if (levels.size() != DMX::addressCount) return fail(Error::incorrectLevelsCount);
    levels_ = std::move(levels);
    return Ok{};
}

Status<sACNSourceValidationError> sACNSourceUniverse::assignPriorities(
    std::optional<std::vector<std::uint8_t>> priorities) {
    // An absent list skips the size test and clears the priorities.
    if (priorities && priorities->size() != DMX::addressCount) return fail(Error::incorrectPrioritiesCount);
    priorities_ = std::move(priorities);
    return Ok{};
}

// Replaces the whole list: slots beyond the end of a short one go to zero rather than keeping
// their old level.
void sACNSourceUniverse::setLevels(std::span<const std::uint8_t> levels) {
    levels_ = fitted(levels);
}

void sACNSourceUniverse::setPriorities(std::optional<std::vector<std::uint8_t>> priorities) {
    priorities_ = fittedPriorities(std::move(priorities));
}

// Once this has run the universe has a priority of its own, so the source's no longer applies to
// it.
void sACNSourceUniverse::setPriority(std::uint8_t priority) {
    priority_ = std::min(priority, kMaximumPriority);
}

// MARK: SourceUniverse

SourceUniverse::SourceUniverse(const sACNSourceUniverse& universe, std::uint8_t sourcePriority,
                               std::span<const std::uint8_t> nameData, std::span<const std::uint8_t> rootLayer)
    : number_(universe.number()),
      priority_(universe.priority()),
      priorities_(universe.priorities()),
      ipv4Group_(ipv4MulticastAddress(number_)),
      ipv6Group_(ipv6MulticastAddress(number_)) {
    const std::vector<std::uint8_t> levels = buildDMPLayer(DMX::STARTCode::null, universe.levels());
    // Without priorities the packet still gets a full layer of zeros, so that storePriorities
    // later has only the values to patch, not the headers before them.
    const std::vector<std::uint8_t> priorities = buildDMPLayer(
        DMX::STARTCode::perAddressPriority, priorities_ ? *priorities_ : std::vector<std::uint8_t>(DMX::addressCount));
    for (Packet* packet : {&levelsPacket_, &prioritiesPacket_}) std::copy(rootLayer.begin(), rootLayer.end(), packet->begin());
    // The universe's own priority wins; the source's is a fallback.
    writeFramingLayer(buildDataFramingLayer(nameData, priority_.value_or(sourcePriority), number_));
    std::copy(levels.begin(), levels.end(), levelsPacket_.begin() + kDMPOffset);
    std::copy(priorities.begin(), priorities.end(), prioritiesPacket_.begin() + kDMPOffset);
}

// Both packets carry the same framing layer, so it is always written to the two together, directly
// after the root layer.
void SourceUniverse::writeFramingLayer(std::span<const std::uint8_t> framing) {
    for (Packet* packet : {&levelsPacket_, &prioritiesPacket_})
        std::copy(framing.begin(), framing.end(), packet->begin() + kRootLayerLength);
}

// Patches the one byte in both packets, which spares rebuilding the layer and needing the source
// name for it.
void SourceUniverse::writePriorityByte(std::uint8_t priority) {
    for (Packet* packet : {&levelsPacket_, &prioritiesPacket_})
        (*packet)[kRootLayerLength + kDataFramingPriorityOffset] = priority;
}

// Sets the counter rather than adding to it: a change arriving with one tick left takes it back to
// three.
void SourceUniverse::markForData(bool markDirty) {
    if (!markDirty) return;
    dirtyCounter = 3;
    levelsPending = true;
}

// Does all that markForData does and also requests the priorities packet, so a caller needs just
// one of the two.
void SourceUniverse::markForPriorities(bool markDirty) {
    if (!markDirty) return;
    dirtyPriority = true;
    dirtyCounter = 3;
    levelsPending = true;
}

// Expects exactly 512 values, checked by the caller, as the copy has no bound of its own and runs
// to the end of the packet.
void SourceUniverse::storeLevels(std::span<const std::uint8_t> levels) {
    std::copy(levels.begin(), levels.end(), levelsPacket_.begin() + kValuesOffset);
}

// Writes the list and the packet together, since comparisons read the list while sending uses the
// packet.
void SourceUniverse::storePriorities(std::span<const std::uint8_t> priorities) {
    priorities_.emplace(priorities.begin(), priorities.end());
    std::copy(priorities.begin(), priorities.end(), prioritiesPacket_.begin() + kValuesOffset);
}

// Takes over the universe's priority, levels and per-address priorities, touching what differs.
// The number is not compared, so the caller has to pick the matching universe.
Status<sACNSourceValidationError> SourceUniverse::update(const sACNSourceUniverse& universe,
                                                         std::uint8_t sourcePriority, bool markDirty) {
    const auto& newPriorities = universe.priorities();
    if (universe.levels().size() != DMX::addressCount) return fail(Error::incorrectLevelsCount);
    if (newPriorities && newPriorities->size() != DMX::addressCount) return fail(Error::incorrectPrioritiesCount);
    if (newPriorities && anyAbove200(*newPriorities)) return fail(Error::invalidPriorities);

    bool changed = false;
    // Absent and present count as different even when the effective value is equal: going from
    // absent to 100 under a source priority of 100 is still a change.
    if (universe.priority() != priority_) {
        priority_ = universe.priority();
        writePriorityByte(priority_.value_or(sourcePriority));
        changed = true;
    }
    if (!std::ranges::equal(universe.levels(), storedLevels())) {
        storeLevels(universe.levels());
        changed = true;
    }
    // Two absent lists compare equal. If the lists differ, the code below marks everything
    // markForData would, so `changed` matters only in this branch.
    if (newPriorities == priorities_) {
        if (changed) markForData(markDirty);
        return Ok{};
    }
    if (newPriorities) {
        storePriorities(*newPriorities);
    } else {
        priorities_.reset();  // the layer is not sent while there are no priorities
    }
    markForPriorities(markDirty);
    return Ok{};
}

Status<sACNSourceValidationError> SourceUniverse::updateLevels(std::span<const std::uint8_t> levels,
                                                               bool markDirty) {
    if (levels.size() != DMX::addressCount) return fail(Error::incorrectLevelsCount);
    // Repeating the same levels returns before marking, so it does not restart the three ticks.
    if (std::ranges::equal(levels, storedLevels())) return Ok{};
    storeLevels(levels);
    markForData(markDirty);
    return Ok{};
}

Status<sACNSourceValidationError> SourceUniverse::updatePriorities(
    const std::optional<std::vector<std::uint8_t>>& priorities, bool markDirty) {
    if (priorities && priorities->size() != DMX::addressCount) return fail(Error::incorrectPrioritiesCount);
    // Receivers refuse a priority above 200, so it is refused here as in every other setter.
    if (priorities && anyAbove200(*priorities)) return fail(Error::invalidPriorities);
    if (priorities == priorities_) return Ok{};
    if (priorities) {
        storePriorities(*priorities);
    } else {
        priorities_.reset();
        // Zeroes the packet's values too, which update does not do. Either way storePriorities
        // overwrites all 512 when priorities return.
        std::fill(prioritiesPacket_.begin() + kValuesOffset, prioritiesPacket_.end(), 0);
    }
    markForPriorities(markDirty);
    return Ok{};
}

// Changes one slot's level and, optionally, its priority. Both arguments are checked before the
// first write, so a refused priority leaves the level untouched as well.
Status<sACNSourceValidationError> SourceUniverse::updateLevel(std::uint8_t level, std::optional<std::uint8_t> priority,
                                                              std::size_t slot, bool markDirty) {
    // Slots count from zero: 511 is the last, 512 is refused.
    if (slot >= DMX::addressCount) return fail(Error::invalidSlotNumber);
    if (priority && *priority > kMaximumPriority) return fail(Error::invalidPriorities);
    const bool levelChanged = levelsPacket_[kValuesOffset + slot] != level;
    if (levelChanged) levelsPacket_[kValuesOffset + slot] = level;
    // A priority given to a universe without per-address priorities is ignored and the call still
    // succeeds. With 100 stored, passing 100 marks at most the level change; passing 120 takes
    // this branch, whose marking covers a changed level too.
    if (priorities_ && priority && (*priorities_)[slot] != *priority) {
        (*priorities_)[slot] = *priority;
        prioritiesPacket_[kValuesOffset + slot] = *priority;
        markForPriorities(markDirty);
    } else if (levelChanged) {
        markForData(markDirty);
    }
    return Ok{};
}

Status<sACNSourceValidationError> SourceUniverse::updatePriority(std::uint8_t priority, std::size_t slot,
                                                                 bool markDirty) {
    if (slot >= DMX::addressCount) return fail(Error::invalidSlotNumber);
    if (priority > kMaximumPriority) return fail(Error::invalidPriorities);
    // One slot's priority does not create a list: with none present this succeeds without doing
    // anything.
    if (!priorities_ || (*priorities_)[slot] == priority) return Ok{};
    (*priorities_)[slot] = priority;
    prioritiesPacket_[kValuesOffset + slot] = priority;
    markForPriorities(markDirty);
    return Ok{};
}

// Rewrites the layer in both packets but raises no counter. A universe with its own priority keeps
// it whatever the source's new one is.
void SourceUniverse::rebuildFramingLayer(std::span<const std::uint8_t> nameData, std::uint8_t sourcePriority) {
    writeFramingLayer(buildDataFramingLayer(nameData, priority_.value_or(sourcePriority), number_));
}

// Leaves `sequence` alone, so packet numbering carries on from where it was, and leaves the
// packets and stored data as they are.
void SourceUniverse::resetForOutput() {
    transmitCounter = 0;
    dirtyCounter = 3;
    dirtyPriority = true;
    shouldTerminate = false;
    removeAfterTerminate = false;
    pendingSocketRemoval = false;
}

}  // namespace pelomar::sacn
