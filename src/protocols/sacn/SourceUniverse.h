#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Result.h"
#include "app/dispatch/Clock.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DMX.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/PriorityHandover.h"
#include "protocols/sacn/RootLayer.h"

namespace pelomar::sacn {

enum class sACNSourceValidationError {
    sourceStarted,
    sourceTerminating,
    universeTerminating,
    universeExists,
    universeDoesNotExist,
    incorrectLevelsCount,
    incorrectPrioritiesCount,
    invalidPriorities,
    invalidSlotNumber,
};

std::string_view errorDescription(sACNSourceValidationError error);

// A universe as a caller hands it to the source. The constructor and the set* methods
// normalise; the assign* methods are strict and refuse a list that is not 512 long.
// Equal when the numbers are equal.
class sACNSourceUniverse {
public:
    // Number into 1...63999, priority capped at 200, lists cut or zero-filled to 512,
    // per-address priorities above 200 replaced by 100.
    explicit sACNSourceUniverse(std::uint16_t number, std::optional<std::uint8_t> priority = std::nullopt,
                                std::span<const std::uint8_t> levels = {},
                                std::optional<std::vector<std::uint8_t>> priorities = std::nullopt);

    std::uint16_t number() const { return number_; }
    // Absent: the source's priority applies.
    std::optional<std::uint8_t> priority() const { return priority_; }
    const std::vector<std::uint8_t>& levels() const { return levels_; }
    // Absent: the universe sends no per-address priority packets.
    const std::optional<std::vector<std::uint8_t>>& priorities() const { return priorities_; }

    Status<sACNSourceValidationError> assignLevels(std::vector<std::uint8_t> levels);
    // Stores the values unchecked; the source refuses values above 200 when handed the universe.
    Status<sACNSourceValidationError> assignPriorities(std::optional<std::vector<std::uint8_t>> priorities);

    void setLevels(std::span<const std::uint8_t> levels);
    void setPriorities(std::optional<std::vector<std::uint8_t>> priorities);
    void setPriority(std::uint8_t priority);

    friend bool operator==(const sACNSourceUniverse& a, const sACNSourceUniverse& b) { return a.number_ == b.number_; }

private:
    std::uint16_t number_;
    std::optional<std::uint8_t> priority_;
    std::vector<std::uint8_t> levels_;
    std::optional<std::vector<std::uint8_t>> priorities_;
};

// The source's transmit state of one universe: its data, its two data packets kept whole
// (the source's root layer, the universe's data framing layer and a DMP layer, levels with
// START code 0x00 and per-address priorities with 0xDD) that every change patches in place,
// and the counters the transmit tick runs on. Sending a packet copies it in one piece and
// writes its sequence number and options. Lives on the source's queue.
class SourceUniverse {
public:
    using Packet = std::array<std::uint8_t, kDataPacketLength>;

    // No validation: the source hands in only normalised values. `rootLayer` is the source's,
    // kRootLayerLength bytes.
    SourceUniverse(const sACNSourceUniverse& universe, std::uint8_t sourcePriority,
                   std::span<const std::uint8_t> nameData, std::span<const std::uint8_t> rootLayer);

    std::uint16_t number() const { return number_; }
    std::optional<std::uint8_t> priority() const { return priority_; }
    // Kept once, where the levels packet carries them.
    std::vector<std::uint8_t> levels() const {
        const auto stored = storedLevels();
        return {stored.begin(), stored.end()};
    }
    const std::optional<std::vector<std::uint8_t>>& priorities() const { return priorities_; }
    // Sequence number and options 0: each packet sent writes its own.
    const Packet& levelsPacket() const { return levelsPacket_; }
    const Packet& prioritiesPacket() const { return prioritiesPacket_; }
    // Its multicast groups, made once rather than for every packet.
    const std::string& ipv4Group() const { return ipv4Group_; }
    const std::string& ipv6Group() const { return ipv6Group_; }

    // Each update validates before it changes anything. Data and layers always change;
    // the counters only when `markDirty` (the source is listening).
    Status<sACNSourceValidationError> update(const sACNSourceUniverse& universe, std::uint8_t sourcePriority,
                                             bool markDirty);
    Status<sACNSourceValidationError> updateLevels(std::span<const std::uint8_t> levels, bool markDirty);
    Status<sACNSourceValidationError> updatePriorities(const std::optional<std::vector<std::uint8_t>>& priorities,
                                                       bool markDirty);
    Status<sACNSourceValidationError> updateLevel(std::uint8_t level, std::optional<std::uint8_t> priority,
                                                  std::size_t slot, bool markDirty);
    Status<sACNSourceValidationError> updatePriority(std::uint8_t priority, std::size_t slot, bool markDirty);

    // Asks for its levels packet ahead of the copy that sends it.
    void prefetchLevelsPacket() const {
        for (std::size_t at = 0; at < levelsPacket_.size(); at += 64) __builtin_prefetch(levelsPacket_.data() + at);
    }

    // After a change of the source's name or priority.
    void rebuildFramingLayer(std::span<const std::uint8_t> nameData, std::uint8_t sourcePriority);
    // Fully dirty and not terminating, as when output starts or is switched on.
    void resetForOutput();

    // Driven by the source's tick.
    std::uint8_t sequence = 0;       // next packet's number, shared by both START codes; wraps
    int transmitCounter = 0;         // position in the 44-tick cycle
    int dirtyCounter = 3;            // ticks still to send the data packet unconditionally
    bool dirtyPriority = true;       // send the per-address priority packet next tick
    bool shouldTerminate = false;    // sending its three termination packets
    bool removeAfterTerminate = false;
    bool pendingSocketRemoval = false;
    bool levelsPending = false;      // changed since its last data packet went out
    std::optional<dispatch::TimePoint> lastDataSent;
    std::optional<dispatch::TimePoint> lastEarlySent;  // by transmitChanges, between ticks
    // What receivers heard of the priorities, and so which order a tick sends them in.
    PriorityHandover priorityHandover;

    friend bool operator==(const SourceUniverse& a, const SourceUniverse& b) { return a.number_ == b.number_; }

private:
    static constexpr std::size_t kDMPOffset = kRootLayerLength + kDataFramingLayerLength;
    static constexpr std::size_t kValuesOffset = kDMPOffset + kDMPValuesOffset;

    void markForData(bool markDirty);
    void markForPriorities(bool markDirty);
    void storeLevels(std::span<const std::uint8_t> levels);
    std::span<const std::uint8_t> storedLevels() const {
        return std::span(levelsPacket_).subspan(kValuesOffset);
    }
    void storePriorities(std::span<const std::uint8_t> priorities);
    // The framing layer into both packets.
    void writeFramingLayer(std::span<const std::uint8_t> framing);
    void writePriorityByte(std::uint8_t priority);

    std::uint16_t number_;
    std::optional<std::uint8_t> priority_;
    std::optional<std::vector<std::uint8_t>> priorities_;
    Packet levelsPacket_{};
    Packet prioritiesPacket_{};
    std::string ipv4Group_;
    std::string ipv6Group_;
};

}  // namespace pelomar::sacn
