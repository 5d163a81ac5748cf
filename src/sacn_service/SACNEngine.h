#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Queue.h"
#include "model/CompletionAction.h"
#include "model/OutputSlotActivity.h"
#include "sacn_service/OutputSlotClaims.h"

namespace pelomar {

inline constexpr std::size_t kSACNSlotCount = 512;
inline constexpr std::uint16_t kFirstSACNUniverse = 1;
inline constexpr std::uint16_t kLastSACNUniverse = 63999;

using SACNLevels = std::array<std::uint8_t, kSACNSlotCount>;

// One slot of an own output universe: its level and whether the application drives it.
struct SACNSlot {
    std::uint8_t level = 0;
    bool active = false;
    friend bool operator==(const SACNSlot&, const SACNSlot&) = default;
};
using SACNSlots = std::array<SACNSlot, kSACNSlotCount>;

constexpr bool isSACNUniverse(std::int64_t universe) {
    return universe >= kFirstSACNUniverse && universe <= kLastSACNUniverse;
}

// What an engine reports to the network runtime, always as a task of the engine's delegate
// queue. Held weakly: with no delegate the reports are dropped.
class SACNEngineDelegate {
public:
    virtual ~SACNEngineDelegate() = default;
    // All 512 received levels of a universe, after they changed or were asked for again.
    // May run on the thread that received them, with the engine's queues waiting: it must
    // be quick, wait on no queue and call the engine for nothing; work that does hands
    // itself to a queue of its own.
    virtual void receivedLevels(std::uint16_t universe, const SACNLevels& levels) = 0;
    // Output has ended; carries the completion given to endOutput.
    virtual void terminationFinished(CompletionAction completion) = 0;
    // A failure text ("[SACNHub] ..." or "[sACN] ..."); the runtime logs it.
    virtual void logError(const std::string& message) = 0;
};

// One conversion value for an own output slot (see SACNEngine::writeOutputValue).
struct SACNOutputWrite {
    std::int64_t universe = 0;
    std::int64_t address = 0;
    double value = 0;
    bool bit16 = false;
};

// When each slot of an output universe was last released, by its engine's count of releases:
// a pass's frame older than a slot's release leaves that slot at 0.
// The slots' counts are made with the first release, so that a universe never released
// stays small beside its levels.
class SlotReleases {
public:
    // Releases from two threads may arrive out of their order.
    void mark(std::size_t slot, std::uint64_t release) {
        if (!at_) at_ = std::make_unique<std::array<std::uint64_t, kSACNSlotCount>>();
        (*at_)[slot] = std::max((*at_)[slot], release);
        latest_ = std::max(latest_, release);
    }
    bool anyAfter(std::uint64_t seen) const { return seen < latest_; }
    bool after(std::size_t slot, std::uint64_t seen) const { return at_ && (*at_)[slot] > seen; }

private:
    std::uint64_t latest_ = 0;
    std::unique_ptr<std::array<std::uint64_t, kSACNSlotCount>> at_;
};

// A flag per slot of a universe, 64 to a word, so that a loop over the slots takes a word
// at a time.
class SlotBits {
public:
    using Words = std::array<std::uint64_t, kSACNSlotCount / 64>;

    bool operator[](std::size_t slot) const { return (words_[slot / 64] >> (slot % 64) & 1) != 0; }
    void set(std::size_t slot, bool value) {
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        words_[slot / 64] = value ? words_[slot / 64] | bit : words_[slot / 64] & ~bit;
    }
    const Words& words() const { return words_; }
    // Clears the slots set in `other`; whether any of them was set.
    bool clear(const Words& other) {
        std::uint64_t cleared = 0;
        for (std::size_t word = 0; word < words_.size(); ++word) {
            cleared |= words_[word] & other[word];
            words_[word] &= ~other[word];
        }
        return cleared != 0;
    }

private:
    Words words_{};
};

// `value` in each slot whose bit is set, 0 in the others.
void fillSetSlots(const SlotBits::Words& bits, std::uint8_t value, std::span<std::uint8_t, kSACNSlotCount> out);

// The slots of an output universe made active that no write has given a level since. Such
// a slot gains its per-slot priority only with the first level written to it, so that
// receivers never take the level it held before (a 0, or a level of the last pass that left
// it inactive) at the new priority.
class SlotsAwaitingLevels {
public:
    using Words = SlotBits::Words;

    void mark(std::size_t slot) { bits_.set(slot, true); }
    // Whether the slot was awaiting its level.
    bool clear(std::size_t slot) {
        const bool was = bits_[slot];
        bits_.set(slot, false);
        return was;
    }
    // The slots written, a bit each; whether any of them was awaiting its level.
    bool clear(const Words& written) { return bits_.clear(written); }
    bool awaits(std::size_t slot) const { return bits_[slot]; }
    const Words& words() const { return bits_.words(); }

private:
    SlotBits bits_;
};

// One output pass's levels as bytes, universe by universe: each value is converted once,
// where the pass makes it, and an engine takes a universe whole with the slots the pass
// wrote. Later writes to a slot replace earlier ones, as writes in order would.
class SACNOutputFrame {
public:
    struct Universe {
        std::uint16_t universe = 0;
        SACNLevels levels{};
        std::array<std::uint64_t, kSACNSlotCount / 64> written{};  // a bit per slot
        bool wrote(std::size_t slot) const { return (written[slot / 64] >> (slot % 64) & 1) != 0; }
    };

    // Converted and checked as writeOutputValue does; a universe outside 1...63999 or an
    // address outside 1...512 writes nothing, a fine byte past slot 512 is dropped.
    void write(std::int64_t universe, std::int64_t address, double value, bool bit16);
    void clear();
    bool empty() const { return count_ == 0; }
    // In the order first written.
    std::span<const Universe> universes() const { return {universes_.data(), count_}; }
    // The level written at the address (coarse × 256 + fine when 16-bit); none when the
    // pass wrote none there.
    std::optional<int> level(std::int64_t universe, std::int64_t address, bool bit16) const;

    // The engine's releases counted when the pass that made the frame began (releasesSoFar).
    std::uint64_t releasesSeen = 0;

private:
    Universe& add(std::uint16_t universe);
    static void store(Universe& universe, std::size_t slot, std::uint8_t level) {
        universe.levels[slot] = level;
        universe.written[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }

    std::vector<Universe> universes_;  // the first count_ in use; kept for the next pass
    std::size_t count_ = 0;
    std::vector<std::uint16_t> positions_;  // by universe number: index + 1, 0 for none
};

// A universe of a pass's frame stored into an engine's own levels: every slot the pass
// wrote but those released after the pass began (`releases`, `releasesSeen`), which keep
// their level. `taken` has a bit for each slot stored, `changed` says whether any level
// differs from before.
struct SACNStoredLevels {
    SlotsAwaitingLevels::Words taken{};
    bool changed = false;
};
SACNStoredLevels storeFrameLevels(const SACNOutputFrame::Universe& written, std::uint64_t releasesSeen,
                                  const SlotReleases& releases, std::span<std::uint8_t, kSACNSlotCount> levels);

// Copies of passes' frames for an engine's own queue, their storage kept from one pass to
// the next: a pass every few milliseconds allocates nothing. Any thread.
class SACNFrameCopies {
public:
    using Universes = std::vector<SACNOutputFrame::Universe>;
    Universes copy(const SACNOutputFrame& frame);
    // Done with: its storage serves a later copy.
    void recycle(Universes&& universes);

    // Runs store(universes, releasesSeen) of the frame as one task of `queue`: at once on the
    // caller's thread, reading the frame where it lies, while the queue is idle; else later
    // with a copy, unless `alive` has gone by then. The copy costs as much as storing.
    template <typename Store>
    void storeOn(dispatch::Queue& queue, const SACNOutputFrame& frame, const std::shared_ptr<bool>& alive, Store store) {
        if (queue.runHereIfIdle([&] { store(frame.universes(), frame.releasesSeen); })) return;
        queue.async([this, alive = std::weak_ptr<bool>(alive), universes = copy(frame), seen = frame.releasesSeen,
                     store = std::move(store)]() mutable {
            if (!alive.lock()) return;
            store(std::span<const SACNOutputFrame::Universe>(universes), seen);
            recycle(std::move(universes));
        });
    }

private:
    std::mutex mutex_;
    std::vector<Universes> spare_;
};

// An interface name per socket; none is the default interface.
using SACNInterfaces = std::vector<std::optional<std::string>>;

// How the own source transmits. Priorities arrive as the output system stores them (a damaged
// or hand-edited show may hold any number); the engine makes them bytes: a per-slot priority
// with sentPriority in both engines, the universe priority with sentPriority in the default
// engine and with clampedPriority in the package engine, whose source limits it to 200.
struct SACNOutputSettings {
    std::string sourceName{};
    Uuid cid{};
    std::int64_t priority = 100;
    std::int64_t perSlotPriority = 100;
    bool merge = false;
    SACNInterfaces interfaces{std::nullopt};
    friend bool operator==(const SACNOutputSettings&, const SACNOutputSettings&) = default;
};

// What a start of the receivers or the source came to.
enum class SACNStartResult { started, alreadyStarted, failed };
// What handing an engine a set of interfaces came to.
enum class SACNInterfaceChange { unchanged, changed, failed };

// The one call pattern of the two sACN engines (the default hub and the package-based
// service). Universe registrations are observer counts: the first observer opens a universe,
// the last one closes it, list forms count each occurrence, and numbers outside 1...63999
// are refused on adding and removing alike. Integer arguments are range-checked here, so a
// caller may hand in whatever its model holds. Every method may be called from any thread
// except the engine's own queues and its delegate queue.
class SACNEngine {
public:
    virtual ~SACNEngine() = default;

    virtual void setDelegate(std::weak_ptr<SACNEngineDelegate> delegate) = 0;

    virtual void addReceiveUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void removeReceiveUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void addSourceUniverses(std::span<const std::uint16_t> universes) = 0;
    virtual void removeSourceUniverses(std::span<const std::uint16_t> universes) = 0;
    // The next levels of each listed open universe reach the delegate even when unchanged.
    virtual void requestAllLevels(std::span<const std::uint16_t> universes) = 0;

    // Replaces the receive sockets and listens; false when that failed (the reason went to
    // the delegate).
    virtual bool startReceiving(const SACNInterfaces& interfaces) = 0;
    virtual void stopReceiving() = 0;
    // Whether sACN arrived lately (the liveness loop asks every 4 s).
    virtual bool isReceiving() = 0;

    // The package-based engine keeps its receivers and source across a stop of the inputs
    // and changes their interfaces in place; the hub replaces its sockets at every start.
    // The three calls below are for engines that answer true.
    virtual bool changesInterfacesInPlace() const { return false; }
    // Applies the set to every receiver; unchanged when it equals the current set.
    virtual SACNInterfaceChange changeReceiveInterfaces(const SACNInterfaces&) { return SACNInterfaceChange::unchanged; }
    // Starts every receiver on the current interfaces.
    virtual SACNStartResult startReceivers() { return SACNStartResult::failed; }
    // Applies the set to the source; unchanged when it equals the current set.
    virtual SACNInterfaceChange changeSourceInterfaces(const SACNInterfaces&) { return SACNInterfaceChange::unchanged; }

    // Configures and starts the own source; false when it could not start (reported).
    virtual bool startOutput(const SACNOutputSettings& settings) = 0;
    // The same, telling a source that was running already apart.
    virtual SACNStartResult startSource(const SACNOutputSettings& settings) {
        return startOutput(settings) ? SACNStartResult::started : SACNStartResult::failed;
    }
    // Stops transmitting at once and closes the source's sockets.
    virtual void stopOutput() = 0;
    // Terminates the streams, then hands `completion` back through terminationFinished.
    // `terminate`: a new or opened show replaces the current one.
    virtual void endOutput(CompletionAction completion, bool terminate) = 0;
    // Primary/backup: only an active machine transmits.
    virtual void setActiveOutput(bool active) = 0;
    virtual bool activeOutput() = 0;

    // A conversion value into the slot at the 1-based address (and the next, 16-bit):
    // rounded, negative and non-finite values give 0, then clamped to the byte or 16 bits.
    virtual void writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) = 0;
    // The same for a whole output pass, in order, as one task. The universes the pass
    // changed go out right after it instead of waiting for the transmit tick (a few
    // milliseconds apart at the least); repeats and unchanged universes keep the tick.
    virtual void writeOutputValues(std::span<const SACNOutputWrite> writes) {
        for (const SACNOutputWrite& w : writes) writeOutputValue(w.universe, w.address, w.value, w.bit16);
    }
    // The same for a pass that gathered its levels as bytes: each written slot is stored as
    // writeOutputValues would store it, and the universes that changed go out right after.
    virtual void writeOutputFrame(const SACNOutputFrame& frame) {
        for (const SACNOutputFrame::Universe& u : frame.universes()) {
            for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot)
                if (u.wrote(slot)) writeOutputValue(u.universe, static_cast<std::int64_t>(slot) + 1, u.levels[slot], false);
        }
    }
    // A slot's flag as such, whoever else writes it: the program's conversions go through
    // the claims below. A slot made active takes its per-slot priority with the first level
    // written to it afterwards (SlotsAwaitingLevels); one made inactive gives it up before
    // its level changes on the wire.
    virtual void setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) = 0;
    // The same for each, in order.
    virtual void setOutputSlotsActivity(std::span<const OutputSlotActivity> activity) {
        for (const OutputSlotActivity& slot : activity) setOutputSlotsActive(slot.universe, slot.address, slot.bit16, slot.active);
    }
    // Inactive and level 0.
    virtual void releaseOutputAddress(std::int64_t universe, std::int64_t address, bool bit16) = 0;

    // The conversions' slots, over the three calls above: a slot is active exactly while at
    // least one conversion holds it, so one letting go of a slot that another still writes
    // leaves it active. An active claim holds its slots (and lets go of what its owner held
    // elsewhere); any other lets go, and each slot of its address that no conversion holds
    // now goes inactive, levels kept. Slots beyond lastSlotUniverse() or 512 (511 when
    // 16-bit) are held by none.
    void setOutputClaims(std::span<const OutputSlotClaim> claims);
    // The owner lets go, and each slot of the address that no conversion holds now is
    // released. One that another still holds keeps its flag and level, which that one's
    // next pass writes: a 0 in between would send the receivers a false level.
    void releaseOutputClaim(const Conversion* owner, std::int64_t universe, std::int64_t address, bool bit16);

    // 8-bit, or coarse × 256 + fine; 0 for anything out of range or not open.
    virtual int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) = 0;
    virtual int outputLevel(std::int64_t universe, std::int64_t address, bool bit16) = 0;
    virtual std::vector<std::uint16_t> outputUniverseNumbers() = 0;
    virtual std::optional<SACNSlots> outputSlots(std::uint16_t universe) = 0;

    // The highest universe the slot operations accept (63999 in both engines).
    virtual std::int64_t lastSlotUniverse() const = 0;

    // Releases so far. A pass reads it before it reads its conversions and hands it on in its
    // frame: a frame begun before a slot's release was made while the slot was still driven,
    // and must not bring back the level the release took away.
    std::uint64_t releasesSoFar() const { return releases_.load(std::memory_order_acquire); }

protected:
    // The number of a release, counted before the release is queued.
    std::uint64_t countRelease() { return releases_.fetch_add(1, std::memory_order_acq_rel) + 1; }

private:
    std::optional<OutputSlotClaims::Slots> claimableSlots(std::int64_t universe, std::int64_t address, bool bit16) const;

    std::atomic<std::uint64_t> releases_ = 0;
    // Held while the engine is handed what a claim changed, so that claims from two threads
    // reach the slots in the order they changed the holds. The calls made under it only
    // queue work.
    std::mutex claimsMutex_;
    OutputSlotClaims claims_;
};

// Universes of a list that lie in 1...63999, in order, repeats kept.
std::vector<std::uint16_t> validUniverses(std::span<const std::uint16_t> universes);

// The bytes a conversion value becomes: coarse, and fine when 16-bit.
struct SACNOutputBytes {
    std::uint8_t coarse = 0;
    std::optional<std::uint8_t> fine;
    friend bool operator==(const SACNOutputBytes&, const SACNOutputBytes&) = default;
};
// Rounded half away from zero; NaN, infinities and negatives give 0. Inline: an output pass
// converts every value it writes.
inline SACNOutputBytes outputBytes(double value, bool bit16) {
    const std::uint32_t limit = bit16 ? 65535 : 255;
    std::uint32_t whole = 0;
    // NaN fails both tests; the infinity is not a level.
    if (value >= 0 && value < std::numeric_limits<double>::infinity()) {
        if (value >= limit) {
            whole = limit;
        } else {
            whole = static_cast<std::uint32_t>(value);  // exact below 2^32: the fraction stays
            // Added rather than branched on: the fraction is anything, a branch guesses wrong half the time.
            whole += static_cast<std::uint32_t>(value - whole >= 0.5);
        }
    }
    if (!bit16) return {static_cast<std::uint8_t>(whole), std::nullopt};
    return {static_cast<std::uint8_t>(whole / 256), static_cast<std::uint8_t>(whole % 256)};
}

inline void SACNOutputFrame::write(std::int64_t universe, std::int64_t address, double value, bool bit16) {
    if (!isSACNUniverse(universe) || address < 1 || address > static_cast<std::int64_t>(kSACNSlotCount)) return;
    const std::uint16_t position = positions_.empty() ? 0 : positions_[static_cast<std::size_t>(universe)];
    Universe& target = position == 0 ? add(static_cast<std::uint16_t>(universe)) : universes_[position - 1];
    const SACNOutputBytes bytes = outputBytes(value, bit16);
    const auto slot = static_cast<std::size_t>(address - 1);
    store(target, slot, bytes.coarse);
    if (bytes.fine && slot + 1 < kSACNSlotCount) store(target, slot + 1, *bytes.fine);
}

// A priority as the output system stores it, clamped to 0...200.
std::uint8_t clampedPriority(std::int64_t priority);
// A priority as it goes out in a packet: one above 200 is sent as 100, a negative one as 0.
std::uint8_t sentPriority(std::int64_t priority);

}  // namespace pelomar
