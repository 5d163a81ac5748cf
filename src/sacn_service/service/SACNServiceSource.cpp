/*
 * Turns the application's levels and slot priorities into what the package source transmits. A
 * write is stored in the universe's mirror, goes through that universe's merger, or around it when
 * merging would change nothing, and then to the package source. Activating a slot only marks it;
 * its priority goes out once a level for it has arrived. Received levels enter the same mergers as
 * a second source while merging is on. Mirrors and mergers are guarded by nothing but the queue,
 * so whatever touches them has to run there.
 */
#include "sacn_service/service/SACNServiceSource.h"

#include <algorithm>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/Merger.h"
#include "protocols/sacn/Source.h"

namespace pelomar {

namespace {

constexpr int kSlotCount = static_cast<int>(kSACNSlotCount);

}  // namespace

// The package source's delegate; it holds only a weak link to our own delegate, so the
// package may keep it a little longer than the source.
struct SACNServiceSource::Events final : sacn::sACNSourceDelegate {
    std::weak_ptr<SACNServiceSourceDelegate> delegate;

    void sourceSocketClosed(const Uuid&, const std::optional<std::string>&, const std::string&) override {}
    void sourceTransmissionStarted() override {
        if (auto d = delegate.lock()) d->sourceStartedTransmission();
    }
    void sourceTransmissionEnded() override {
        if (auto d = delegate.lock()) d->sourceEndedTransmission();
    }
};

namespace {

// Entries must stay sorted by universe for this search. The template serves both the const and the
// non-const lookup.
template <typename Entries>
auto lowerBound(Entries& entries, std::uint16_t universe) {
    return std::lower_bound(entries.begin(), entries.end(), universe,
                            [](const auto& entry, std::uint16_t u) { return entry.first < u; });
}

}  // namespace

SACNServiceSource::Mirrors::iterator SACNServiceSource::Mirrors::find(std::uint16_t universe) {
    auto at = lowerBound(entries_, universe);
    return at != entries_.end() && at->first == universe ? at : entries_.end();
}

SACNServiceSource::Mirrors::const_iterator SACNServiceSource::Mirrors::find(std::uint16_t universe) const {
    auto at = lowerBound(entries_, universe);
    return at != entries_.end() && at->first == universe ? at : entries_.end();
}

SACNServiceSource::Mirror& SACNServiceSource::Mirrors::operator[](std::uint16_t universe) {
    auto at = lowerBound(entries_, universe);
    // Inserting at the lower bound keeps the order. It may move the other mirrors, so iterators
    // and references taken earlier must not be used afterwards.
    if (at == entries_.end() || at->first != universe) at = entries_.emplace(at, universe, Mirror{});
    return at->second;
}

void SACNServiceSource::Mirrors::erase(std::uint16_t universe) {
    if (auto at = find(universe); at != entries_.end()) entries_.erase(at);
}

SACNServiceSource::SACNServiceSource(const SACNServiceEnvironment& environment, Settings settings)
    : sourceQueue_(environment.makeQueue(std::string(sacn::kSourceQueueLabel))),
      queue_(environment.makeQueue("com.brenholt.Pelomar.sACNServiceSource")),
      events_(std::make_shared<Events>()),
      sourceCID_(settings.cid),
      shouldMergeInput_(settings.shouldMergeInput),
      mergingInput_(settings.shouldMergeInput) {
    rawSource_ = std::make_unique<sacn::sACNSource>(
        *sourceQueue_, *queue_, *environment.senders,
        sacn::SourceSettings{settings.name, settings.cid, settings.ipMode, settings.interfaces, settings.priority});
    rawSource_->setDelegate(events_);
}

SACNServiceSource::~SACNServiceSource() {
    // First, so that work still queued (a pass's levels) never reaches a source that is gone.
    dispatch::runOrSync(*queue_, [this] { alive_.reset(); });
    // Released while both queues it was built on are still held.
    rawSource_.reset();
}

void SACNServiceSource::setDelegate(std::weak_ptr<SACNServiceSourceDelegate> delegate) {
    // The link is replaced on the queue where the package's events arrive, so no event reads it
    // halfway through the change.
    dispatch::runOrSync(*queue_, [&] { events_->delegate = std::move(delegate); });
}

template <typename F>
void SACNServiceSource::later(F&& work) {
    // The token is tested when the work runs, not when it is queued. The destructor drops it on
    // this same queue, so a task has either finished by then or does nothing.
    queue_->async([alive = std::weak_ptr<bool>(alive_), work = std::forward<F>(work)]() mutable {
        if (alive.lock()) work();
    });
}

template <typename F>
void SACNServiceSource::laterOrHere(F&& work) {
    queue_->asyncOrRunHere([alive = std::weak_ptr<bool>(alive_), work = std::forward<F>(work)]() mutable {
        if (alive.lock()) work();
    });
}

Status<sacn::sACNSourceValidationError> SACNServiceSource::addUniverse(const sacn::sACNSourceUniverse& universe) {
    const std::uint16_t number = universe.number();
    Mirror& mirror = sourceUniverses_[number];
    std::copy_n(universe.levels().begin(), kSACNSlotCount, mirror.levels.begin());
    mirror.priorities.reset();
    if (universe.priorities()) {
        mirror.priorities.emplace();
        std::copy_n(universe.priorities()->begin(), kSACNSlotCount, mirror.priorities->begin());
    }
    mirror.merger = std::make_unique<sacn::sACNMerger>(number);
    mirror.mergerBehind = false;
    (void)mirror.merger->addSource(sourceCID_);
    // No received levels are at hand here: while merging, the input source joins without any until
    // mergeInput brings them.
    configureInputSource(shouldMergeInput_, *mirror.merger, nullptr);
    notePassThrough(mirror);
    auto added = rawSource_->addUniverse(universe);
    if (!added.ok()) return added;
    // The package was just given the universe's own priorities; while merging, this replaces them
    // with the per-slot priority in every slot.
    pushPriorities(shouldMergeInput_, number);
    return Ok{};
}

Status<sacn::sACNSourceValidationError> SACNServiceSource::removeUniverse(std::uint16_t universe) {
    auto removed = rawSource_->removeUniverse(universe);
    // A refused removal leaves the mirror as it was, so its slots can still be read back.
    if (!removed.ok()) return removed;
    queue_->sync([&] { sourceUniverses_.erase(universe); });
    return Ok{};
}

void SACNServiceSource::activateSlots(std::vector<std::size_t> slots, std::uint16_t universe) {
    // The per-slot priority is read when the task runs, so a change made on the queue before then
    // is taken into account.
    later([this, slots = std::move(slots), universe] { setSlotPriorities(slots, universe, perSlotPriority_); });
}

void SACNServiceSource::deactivateSlots(std::vector<std::size_t> slots, std::uint16_t universe) {
    later([this, slots = std::move(slots), universe] { setSlotPriorities(slots, universe, 0); });
}

void SACNServiceSource::setSlotPriorities(const std::vector<std::size_t>& slots, std::uint16_t universe,
                                          std::uint8_t priority) {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return;
    Mirror& m = mirror->second;
    SACNLevels& priorities = *m.priorities;
    bool changed = false;
    bool rising = false;
    for (std::size_t slot : slots) {
        const std::uint8_t before = priorities[slot];
        priorities[slot] = priority;
        if (priority == 0) {
            // A slot still awaiting its level was already going out at 0, so deactivating it
            // changes nothing that is sent. The clear stands first in the test so that the mark is
            // removed whatever the old priority was.
            changed |= !m.awaiting.clear(slot) && before != 0;
        } else if (before == 0) {
            // Its priority waits for its level (see SlotsAwaitingLevels).
            m.awaiting.mark(slot);
        } else if (before != priority && !m.awaiting.awaits(slot)) {
            // Only a slot already going out with a priority gets here: 100 to 120 is rising, 120
            // to 100 is not. An awaiting slot just keeps the new value in the mirror until its
            // level comes.
            changed = true;
            rising |= priority > before;
        }
    }
    if (changed) applyPriorities(universe, m, rising);
}

SACNLevels SACNServiceSource::effectivePriorities(const Mirror& mirror) {
    SACNLevels priorities = *mirror.priorities;
    for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot) {
        if (mirror.awaiting.awaits(slot)) priorities[slot] = 0;
    }
    return priorities;
}

void SACNServiceSource::applyPriorities(std::uint16_t universe, Mirror& mirror, bool rising) {
    // The merger takes the priorities before the merged levels are read from it below, and
    // notePassThrough must see the new ones to decide whether later passes may go around the
    // merger.
    if (mirror.merger) {
        (void)caughtUpMerger(mirror).updatePerAddressPriorities(sourceCID_, effectivePriorities(mirror), kSlotCount);
        notePassThrough(mirror);
    }
    // Receivers take a slot at the level they last heard: levels go ahead of priorities that
    // rise and after ones that fall.
    if (!rising) pushPriorities(shouldMergeInput_, universe);
    if (mirror.merger) sendMergedLevels(universe, mirror);
    if (rising) pushPriorities(shouldMergeInput_, universe);
}

void SACNServiceSource::setLevels(std::vector<std::uint8_t> levels, std::vector<std::size_t> slots,
                                  std::uint16_t universe, std::uint64_t release) {
    later([this, levels = std::move(levels), slots = std::move(slots), universe, release] {
        auto mirror = sourceUniverses_.find(universe);
        if (mirror == sourceUniverses_.end()) return;
        Mirror& m = mirror->second;
        bool gained = false;
        // The shorter list decides: a slot without a level keeps its old one, and a level without
        // a slot is dropped.
        for (std::size_t i = 0; i < slots.size() && i < levels.size(); ++i) {
            m.levels[slots[i]] = levels[i];
            gained |= m.awaiting.clear(slots[i]);
        }
        // These marks are read by setPassFrame, which hands them to storeFrameLevels with the
        // releases its frame had seen.
        if (release != 0)
            for (std::size_t slot : slots) m.releases.mark(slot, release);
        // Unlike a pass, this does not call transmitChanges, so the levels wait for the package's
        // next tick.
        passLevels(universe, m, gained);
    });
}

void SACNServiceSource::setPassLevels(std::vector<SlotLevel> levels) {
    laterOrHere([this, levels = std::move(levels)] {
        // Each universe the pass wrote goes through its merger once, not once per slot.
        std::vector<Written> written;
        auto mirror = sourceUniverses_.end();
        std::size_t at = 0;  // the universe's entry in `written`
        for (const SlotLevel& entry : levels) {
            // A run of entries for one universe is looked up once. Universes 1, 1, 2, 1 need three
            // lookups and leave two records in the written list, with the index going 0, 0, 1, 0.
            // An unknown universe leaves the iterator at the end, so the next entry is looked up
            // afresh.
            if (mirror == sourceUniverses_.end() || mirror->first != entry.universe) {
                mirror = sourceUniverses_.find(entry.universe);
                if (mirror == sourceUniverses_.end()) continue;
                auto seen = std::find_if(written.begin(), written.end(),
                                         [&](const Written& w) { return w.universe == entry.universe; });
                // For a universe not seen before this is the list's size, which is the index the
                // new record gets just below.
                at = static_cast<std::size_t>(seen - written.begin());
                if (seen == written.end()) written.push_back({entry.universe, false});
            }
            mirror->second.levels[entry.slot] = entry.level;
            if (mirror->second.awaiting.clear(entry.slot)) written[at].gained = true;
        }
        mergePassLevels(written);
    });
}

SACNServiceSource::Mirrors::iterator SACNServiceSource::mirrorAfter(Mirrors::iterator previous, std::uint16_t universe) {
    // The end must not be advanced, hence the first test. With mirrors 3, 4 and 7, asking for 4
    // after 3 is answered by the neighbour, while asking for 7 after 3 falls back to the search.
    // The answer is the same either way, so the order of a pass matters only for speed.
    if (previous != sourceUniverses_.end() && ++previous != sourceUniverses_.end() && previous->first == universe)
        return previous;
    return sourceUniverses_.find(universe);
}

void SACNServiceSource::setPassFrame(const SACNOutputFrame& frame) {
    frameCopies_.storeOn(*queue_, frame, alive_,
                         [this](std::span<const SACNOutputFrame::Universe> universes, std::uint64_t releasesSeen) {
                             // Clearing keeps the vector's storage, so a pass of the usual size
                             // allocates nothing here.
                             written_.clear();
                             auto mirror = sourceUniverses_.end();
                             for (const SACNOutputFrame::Universe& u : universes) {
                                 mirror = mirrorAfter(mirror, u.universe);
                                 if (mirror == sourceUniverses_.end()) continue;
                                 Mirror& m = mirror->second;
                                 const SACNStoredLevels stored = storeFrameLevels(u, releasesSeen, m.releases, m.levels);
                                 // Only slots reported as taken stop awaiting; others still
                                 // waiting keep going out at priority 0.
                                 written_.push_back({u.universe, m.awaiting.clear(stored.taken)});
                             }
                             mergePassLevels(written_);
                         });
}

void SACNServiceSource::mergePassLevels(const std::vector<Written>& written) {
    auto mirror = sourceUniverses_.end();
    for (const Written& w : written) {
        mirror = mirrorAfter(mirror, w.universe);
        if (mirror != sourceUniverses_.end()) passLevels(w.universe, mirror->second, w.gained);
    }
    // Called once after the last universe, so the package has the whole pass before it is asked to
    // send. A pass that wrote no known universe asks for nothing.
    if (!written.empty()) rawSource_->transmitChanges();
}

void SACNServiceSource::passLevels(std::uint16_t universe, Mirror& mirror, bool gained) {
    if (!mirror.merger) return;
    // The short cut rests on the priorities the merger already has. A slot that has just got its
    // awaited level brings a new priority, so it has to take the full way.
    if (mirror.passThrough && !gained) {
        mirror.mergerBehind = true;
        (void)rawSource_->updateLevels(mirror.levels, universe);
        return;
    }
    (void)mirror.merger->updateLevels(sourceCID_, mirror.levels, kSlotCount);
    // The merger was given the whole mirror, so levels from earlier passes that went around it are
    // caught up too.
    mirror.mergerBehind = false;
    // The slots that had awaited these levels take their priority behind them.
    if (gained) {
        // Passing true makes the level go first: a slot activated at 100 and then given 200 is
        // handed to the package as level 200, and only then as priority 100.
        applyPriorities(universe, mirror, true);
    } else {
        sendMergedLevels(universe, mirror);
    }
}

void SACNServiceSource::mergeInput(const SACNLevels& levels, std::uint16_t universe) {
    // Tested on the caller's thread, this spares the queue a task and a copy of the levels while
    // merging is off. The answer may be a moment old, so the task tests again.
    if (!mergingInput_.load(std::memory_order_acquire)) return;
    later([this, levels, universe] {
        // Merging may have stopped since this was queued; the input source is then no longer in
        // the merger.
        if (!shouldMergeInput_) return;
        auto mirror = sourceUniverses_.find(universe);
        if (mirror == sourceUniverses_.end() || !mirror->second.merger) return;
        (void)caughtUpMerger(mirror->second).updateLevels(inputCID_, levels, kSlotCount);
        sendMergedLevels(universe, mirror->second);
    });
}

void SACNServiceSource::setShouldMergeInput(bool merge, const std::map<std::uint16_t, SACNLevels>& receivedLevels) {
    if (merge == shouldMergeInput_) return;
    shouldMergeInput_ = merge;
    // Received levels queued from now on run only after this method has left the queue, when the
    // input source has already been added to the mergers.
    mergingInput_.store(merge, std::memory_order_release);
    for (auto& [universe, mirror] : sourceUniverses_) {
        if (!mirror.merger) continue;
        // A universe that is sent but not received has no entry; its input source then starts
        // without levels.
        auto received = receivedLevels.find(universe);
        configureInputSource(merge, caughtUpMerger(mirror),
                             received == receivedLevels.end() ? nullptr : &received->second);
        notePassThrough(mirror);
        // Merging gives every slot the per-slot priority, so the received levels go first;
        // stopping takes it from the slots not driven, before their levels fall to 0.
        if (!merge) pushPriorities(merge, universe);
        sendMergedLevels(universe, mirror);
        if (merge) pushPriorities(merge, universe);
    }
}

// At universe priority 1 the received levels show where the own source has no priority. With own
// priorities 100 and 0 in two slots, the first sends the own level and the second the received
// one.
void SACNServiceSource::configureInputSource(bool merge, sacn::sACNMerger& merger, const SACNLevels* levels) {
    if (!merge) {
        (void)merger.removeSource(inputCID_);
        return;
    }
    (void)merger.addSource(inputCID_);
    (void)merger.updateUniversePriority(inputCID_, 1);
    if (levels) (void)merger.updateLevels(inputCID_, *levels, kSlotCount);
}

sacn::sACNMerger& SACNServiceSource::caughtUpMerger(Mirror& mirror) {
    // Only levels can lag behind: priority changes are given to the merger directly in
    // applyPriorities, so one update is enough.
    if (mirror.mergerBehind) {
        (void)mirror.merger->updateLevels(sourceCID_, mirror.levels, kSlotCount);
        mirror.mergerBehind = false;
    }
    return *mirror.merger;
}

void SACNServiceSource::notePassThrough(Mirror& mirror) {
    const sacn::sACNMerger& merger = *mirror.merger;
    // A single slot at 0 rules out the short cut, because the merged level there need not be the
    // own one. A second source rules it out whatever the priorities are.
    mirror.passThrough = merger.sourceCount() == 1 &&
                         std::ranges::none_of(merger.perAddressPriorities(), [](std::uint8_t p) { return p == 0; });
}

void SACNServiceSource::pushPriorities(bool merge, std::uint16_t universe) {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return;
    std::vector<std::uint8_t> priorities(kSACNSlotCount, perSlotPriority_);
    // With own priorities 100 and 0 and a per-slot priority of 100, merging sends 100 and 100,
    // since received levels may fill the second slot; otherwise 100 and 0 go out. Slots awaiting a
    // level count as 0 only in the second case.
    if (!merge) {
        const SACNLevels effective = effectivePriorities(mirror->second);
        priorities.assign(effective.begin(), effective.end());
    }
    (void)rawSource_->updatePriorities(priorities, universe);
}

void SACNServiceSource::setPerSlotPriority(std::uint8_t priority) {
    // Compared before the old value is overwritten; the result sets the order of levels and
    // priorities for every universe below.
    const bool rising = priority > perSlotPriority_;
    perSlotPriority_ = priority;
    for (auto& [universe, mirror] : sourceUniverses_) {
        if (!mirror.priorities) continue;
        for (std::uint8_t& slot : *mirror.priorities) {
            // A slot at 0 is inactive and must stay so; a changed priority activates nothing.
            if (slot != 0) slot = priority;
        }
        // Done even when no slot is active, since while merging pushPriorities sends the new value
        // in every slot.
        applyPriorities(universe, mirror, rising);
    }
}

void SACNServiceSource::sendMergedLevels(std::uint16_t universe, Mirror& mirror) {
    (void)rawSource_->updateLevels(caughtUpMerger(mirror).levels(), universe);
}

std::optional<SACNSlots> SACNServiceSource::outputSlots(std::uint16_t universe) const {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return std::nullopt;
    SACNSlots slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // These are the own levels, not the merged ones. A slot awaiting its level already reads
        // as active here, although it still goes out at 0.
        slots[i] = {mirror->second.levels[i], (*mirror->second.priorities)[i] != 0};
    }
    return slots;
}

int SACNServiceSource::outputLevel(std::span<const std::size_t> slots, std::uint16_t universe) const {
    auto mirror = sourceUniverses_.find(universe);
    if (slots.empty() || mirror == sourceUniverses_.end()) return 0;
    int value = 0;
    // The first slot is the high byte: levels 1 and 44 give 1 * 256 + 44 = 300. Unlike
    // outputSlots, this also answers for a universe without per-slot priorities.
    for (std::size_t slot : slots) value = value * 256 + mirror->second.levels[slot];
    return value;
}

}  // namespace pelomar
