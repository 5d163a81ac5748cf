#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/IPMode.h"
#include "protocols/sacn/SourceUniverse.h"
#include "sacn_service/SACNEngine.h"
#include "sacn_service/service/SACNServiceEnvironment.h"

namespace pelomar::sacn {
class sACNMerger;
class sACNSource;
}  // namespace pelomar::sacn

namespace pelomar {

// Told when the package source starts and ends transmitting, on the source's queue.
class SACNServiceSourceDelegate {
public:
    virtual ~SACNServiceSourceDelegate() = default;
    virtual void sourceStartedTransmission() = 0;
    virtual void sourceEndedTransmission() = 0;
};

// The one transmitting source of the package-based engine. Beside the package source it
// keeps a mirror of every universe's own levels and per-slot priorities (to read back what
// is sent) and a merger per universe for what is sent: the own levels under the source's
// CID and, while merging, the received levels under a CID of their own at universe
// priority 1. A slot is active while its mirror priority is not 0.
//
// Everything runs on its queue ("com.brenholt.Pelomar.sACNServiceSource"), which is also
// the package source's delegate queue. Writes are queued there in call order; the methods
// marked "on the queue" must be called there (or inside a sync onto it).
class SACNServiceSource {
public:
    struct Settings {
        std::string name;
        Uuid cid;
        sacn::sACNIPMode ipMode = sacn::sACNIPMode::ipv4Only;
        std::set<std::string> interfaces;
        std::uint8_t priority = 100;
        bool shouldMergeInput = false;
    };

    SACNServiceSource(const SACNServiceEnvironment& environment, Settings settings);
    ~SACNServiceSource();
    SACNServiceSource(const SACNServiceSource&) = delete;
    SACNServiceSource& operator=(const SACNServiceSource&) = delete;

    dispatch::Queue& queue() { return *queue_; }
    // Its own operations wait on its own queue, not on this one.
    sacn::sACNSource& rawSource() { return *rawSource_; }
    const Uuid& sourceCID() const { return sourceCID_; }
    void setDelegate(std::weak_ptr<SACNServiceSourceDelegate> delegate);

    // On the queue.
    Status<sacn::sACNSourceValidationError> addUniverse(const sacn::sACNSourceUniverse& universe);
    // Not on the queue: the package removes first, then the mirror goes on the queue.
    Status<sacn::sACNSourceValidationError> removeUniverse(std::uint16_t universe);

    // Queued. Slots are 0-based and below 512; `levels` holds one level per slot.
    void activateSlots(std::vector<std::size_t> slots, std::uint16_t universe);
    void deactivateSlots(std::vector<std::size_t> slots, std::uint16_t universe);
    // With a release's number, the slots are released by it.
    void setLevels(std::vector<std::uint8_t> levels, std::vector<std::size_t> slots, std::uint16_t universe,
                   std::uint64_t release = 0);
    // One output pass's levels, in order (slots 0-based, below 512); the universes they
    // changed go out at once rather than with the next tick.
    struct SlotLevel {
        std::uint16_t universe = 0;
        std::uint16_t slot = 0;
        std::uint8_t level = 0;
    };
    void setPassLevels(std::vector<SlotLevel> levels);
    // The same for the universes of a pass gathered as bytes.
    void setPassFrame(const SACNOutputFrame& frame);
    void mergeInput(const SACNLevels& levels, std::uint16_t universe);

    // On the queue.
    void setShouldMergeInput(bool merge, const std::map<std::uint16_t, SACNLevels>& receivedLevels);
    void setPerSlotPriority(std::uint8_t priority);
    std::uint8_t perSlotPriority() const { return perSlotPriority_; }
    std::optional<SACNSlots> outputSlots(std::uint16_t universe) const;
    int outputLevel(std::span<const std::size_t> slots, std::uint16_t universe) const;

private:
    struct Events;
    // What a pass reads comes first.
    struct Mirror {
        SACNLevels levels{};
        SlotsAwaitingLevels awaiting;
        SlotReleases releases;
        std::unique_ptr<sacn::sACNMerger> merger;
        // Alone in its merger and with a priority in every slot, the own source merges to
        // exactly its own levels: a pass then sends them straight, and the merger hears them
        // (mergerBehind) before it is next used.
        bool passThrough = false;
        bool mergerBehind = false;
        // The slots' priorities as the application set them; an active slot awaiting its level
        // goes out at 0 until it has one.
        std::optional<SACNLevels> priorities;
    };
    // By universe number, in one block: a pass walks them in order.
    class Mirrors {
    public:
        using Entries = std::vector<std::pair<std::uint16_t, Mirror>>;
        using iterator = Entries::iterator;
        using const_iterator = Entries::const_iterator;
        iterator begin() { return entries_.begin(); }
        iterator end() { return entries_.end(); }
        const_iterator begin() const { return entries_.begin(); }
        const_iterator end() const { return entries_.end(); }
        iterator find(std::uint16_t universe);
        const_iterator find(std::uint16_t universe) const;
        // The universe's mirror, made empty when it has none.
        Mirror& operator[](std::uint16_t universe);
        void erase(std::uint16_t universe);

    private:
        Entries entries_;
    };
    // A universe a pass wrote, and whether a slot awaiting its level got one.
    struct Written {
        std::uint16_t universe = 0;
        bool gained = false;
    };

    void setSlotPriorities(const std::vector<std::size_t>& slots, std::uint16_t universe, std::uint8_t priority);
    // The priorities that go out: none yet for a slot awaiting its level.
    static SACNLevels effectivePriorities(const Mirror& mirror);
    // The mirror's priorities to the merger and the package, with the merged levels.
    void applyPriorities(std::uint16_t universe, Mirror& mirror, bool rising);
    void configureInputSource(bool merge, sacn::sACNMerger& merger, const SACNLevels* levels);
    // The universe's merger with the own levels it has not heard yet; the way in for every
    // use but a pass's.
    sacn::sACNMerger& caughtUpMerger(Mirror& mirror);
    // After the merger's sources or priorities changed.
    static void notePassThrough(Mirror& mirror);
    void pushPriorities(bool merge, std::uint16_t universe);
    void sendMergedLevels(std::uint16_t universe, Mirror& mirror);
    // The mirror's levels through the merger (or around it, see Mirror) and out.
    void passLevels(std::uint16_t universe, Mirror& mirror, bool gained);
    // The mirror of `universe`, looked for right after `previous` first: a pass writes its
    // universes in ascending order, as the map holds them.
    Mirrors::iterator mirrorAfter(Mirrors::iterator previous, std::uint16_t universe);
    // The universes a pass wrote through their mergers, then out.
    void mergePassLevels(const std::vector<Written>& written);
    template <typename F>
    void later(F&& work);
    // The same for a pass's levels, which wait on no queue: while the queue is idle they
    // run on the pass's thread instead of waking the queue's.
    template <typename F>
    void laterOrHere(F&& work);

    std::shared_ptr<dispatch::Queue> sourceQueue_;  // the package source's own
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Events> events_;                // the package source's delegate
    std::unique_ptr<sacn::sACNSource> rawSource_;
    Uuid sourceCID_;
    Uuid inputCID_ = Uuid::generate();
    std::uint8_t perSlotPriority_ = 100;
    bool shouldMergeInput_ = false;
    // Its copy for the receiving threads: received levels cross to the queue only to be merged.
    std::atomic<bool> mergingInput_ = false;
    Mirrors sourceUniverses_;
    SACNFrameCopies frameCopies_;
    std::vector<Written> written_;  // a pass's, kept for the next
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelomar
