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
    rawSource_.reset();
}

void SACNServiceSource::setDelegate(std::weak_ptr<SACNServiceSourceDelegate> delegate) {
    dispatch::runOrSync(*queue_, [&] { events_->delegate = std::move(delegate); });
}

template <typename F>
void SACNServiceSource::later(F&& work) {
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
    auto merger = std::make_unique<sacn::sACNMerger>(number);
    (void)merger->addSource(sourceCID_);
    configureInputSource(shouldMergeInput_, *merger, nullptr);
    mergers_[number] = std::move(merger);
    auto added = rawSource_->addUniverse(universe);
    if (!added.ok()) return added;
    pushPriorities(shouldMergeInput_, number);
    return Ok{};
}

Status<sacn::sACNSourceValidationError> SACNServiceSource::removeUniverse(std::uint16_t universe) {
    auto removed = rawSource_->removeUniverse(universe);
    if (!removed.ok()) return removed;
    queue_->sync([&] {
        sourceUniverses_.erase(universe);
        mergers_.erase(universe);
    });
    return Ok{};
}

void SACNServiceSource::activateSlots(std::vector<std::size_t> slots, std::uint16_t universe) {
    later([this, slots = std::move(slots), universe] { setSlotPriorities(slots, universe, perSlotPriority_); });
}

void SACNServiceSource::deactivateSlots(std::vector<std::size_t> slots, std::uint16_t universe) {
    later([this, slots = std::move(slots), universe] { setSlotPriorities(slots, universe, 0); });
}

void SACNServiceSource::setSlotPriorities(const std::vector<std::size_t>& slots, std::uint16_t universe,
                                          std::uint8_t priority) {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return;
    SACNLevels& priorities = *mirror->second.priorities;
    for (std::size_t slot : slots) {
        priorities[slot] = priority;
        if (!shouldMergeInput_) (void)rawSource_->updatePriority(slot, universe, priority);
    }
    if (auto merger = mergers_.find(universe); merger != mergers_.end()) {
        (void)merger->second->updatePerAddressPriorities(sourceCID_, priorities, kSlotCount);
        if (shouldMergeInput_) sendMergedLevels(universe);
    }
}

void SACNServiceSource::setLevels(std::vector<std::uint8_t> levels, std::vector<std::size_t> slots,
                                  std::uint16_t universe, std::uint64_t release) {
    later([this, levels = std::move(levels), slots = std::move(slots), universe, release] {
        auto mirror = sourceUniverses_.find(universe);
        if (mirror == sourceUniverses_.end()) return;
        for (std::size_t i = 0; i < slots.size() && i < levels.size(); ++i) mirror->second.levels[slots[i]] = levels[i];
        if (release != 0)
            for (std::size_t slot : slots) mirror->second.releases.mark(slot, release);
        auto merger = mergers_.find(universe);
        if (merger == mergers_.end()) return;
        (void)merger->second->updateLevels(sourceCID_, mirror->second.levels, kSlotCount);
        sendMergedLevels(universe);
    });
}

void SACNServiceSource::setPassLevels(std::vector<SlotLevel> levels) {
    laterOrHere([this, levels = std::move(levels)] {
        // Each universe the pass wrote goes through its merger once, not once per slot.
        std::vector<std::uint16_t> written;
        auto mirror = sourceUniverses_.end();
        for (const SlotLevel& entry : levels) {
            if (mirror == sourceUniverses_.end() || mirror->first != entry.universe) {
                mirror = sourceUniverses_.find(entry.universe);
                if (mirror == sourceUniverses_.end()) continue;
                if (std::find(written.begin(), written.end(), entry.universe) == written.end())
                    written.push_back(entry.universe);
            }
            mirror->second.levels[entry.slot] = entry.level;
        }
        mergePassLevels(written);
    });
}

void SACNServiceSource::setPassFrame(std::vector<SACNOutputFrame::Universe> universes, std::uint64_t releasesSeen) {
    laterOrHere([this, universes = std::move(universes), releasesSeen] {
        std::vector<std::uint16_t> written;
        for (const SACNOutputFrame::Universe& u : universes) {
            auto mirror = sourceUniverses_.find(u.universe);
            if (mirror == sourceUniverses_.end()) continue;
            Mirror& m = mirror->second;
            const bool older = m.releases.anyAfter(releasesSeen);
            for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot) {
                if (u.wrote(slot) && !(older && m.releases.after(slot, releasesSeen))) m.levels[slot] = u.levels[slot];
            }
            written.push_back(u.universe);
        }
        mergePassLevels(written);
    });
}

void SACNServiceSource::mergePassLevels(const std::vector<std::uint16_t>& written) {
    for (std::uint16_t universe : written) {
        auto merger = mergers_.find(universe);
        if (merger == mergers_.end()) continue;
        (void)merger->second->updateLevels(sourceCID_, sourceUniverses_.at(universe).levels, kSlotCount);
        sendMergedLevels(universe);
    }
    if (!written.empty()) rawSource_->transmitChanges();
}

void SACNServiceSource::mergeInput(const SACNLevels& levels, std::uint16_t universe) {
    if (!mergingInput_.load(std::memory_order_acquire)) return;
    later([this, levels, universe] {
        if (!shouldMergeInput_) return;
        auto merger = mergers_.find(universe);
        if (merger == mergers_.end()) return;
        (void)merger->second->updateLevels(inputCID_, levels, kSlotCount);
        sendMergedLevels(universe);
    });
}

void SACNServiceSource::setShouldMergeInput(bool merge, const std::map<std::uint16_t, SACNLevels>& receivedLevels) {
    if (merge == shouldMergeInput_) return;
    shouldMergeInput_ = merge;
    mergingInput_.store(merge, std::memory_order_release);
    for (auto& [universe, merger] : mergers_) {
        auto received = receivedLevels.find(universe);
        configureInputSource(merge, *merger, received == receivedLevels.end() ? nullptr : &received->second);
        pushPriorities(merge, universe);
    }
}

void SACNServiceSource::configureInputSource(bool merge, sacn::sACNMerger& merger, const SACNLevels* levels) {
    if (!merge) {
        (void)merger.removeSource(inputCID_);
        return;
    }
    (void)merger.addSource(inputCID_);
    (void)merger.updateUniversePriority(inputCID_, 1);
    if (levels) (void)merger.updateLevels(inputCID_, *levels, kSlotCount);
}

void SACNServiceSource::pushPriorities(bool merge, std::uint16_t universe) {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return;
    std::vector<std::uint8_t> priorities(kSACNSlotCount, perSlotPriority_);
    if (!merge) priorities.assign(mirror->second.priorities->begin(), mirror->second.priorities->end());
    (void)rawSource_->updatePriorities(priorities, universe);
}

void SACNServiceSource::setPerSlotPriority(std::uint8_t priority) {
    perSlotPriority_ = priority;
    for (auto& [universe, mirror] : sourceUniverses_) {
        if (!mirror.priorities) continue;
        for (std::uint8_t& slot : *mirror.priorities) {
            if (slot != 0) slot = priority;
        }
        if (auto merger = mergers_.find(universe); merger != mergers_.end()) {
            (void)merger->second->updatePerAddressPriorities(sourceCID_, *mirror.priorities, kSlotCount);
        }
        pushPriorities(shouldMergeInput_, universe);
    }
}

void SACNServiceSource::sendMergedLevels(std::uint16_t universe) {
    (void)rawSource_->updateLevels(mergers_.at(universe)->levels(), universe);
}

std::optional<SACNSlots> SACNServiceSource::outputSlots(std::uint16_t universe) const {
    auto mirror = sourceUniverses_.find(universe);
    if (mirror == sourceUniverses_.end() || !mirror->second.priorities) return std::nullopt;
    SACNSlots slots;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = {mirror->second.levels[i], (*mirror->second.priorities)[i] != 0};
    }
    return slots;
}

int SACNServiceSource::outputLevel(std::span<const std::size_t> slots, std::uint16_t universe) const {
    auto mirror = sourceUniverses_.find(universe);
    if (slots.empty() || mirror == sourceUniverses_.end()) return 0;
    int value = 0;
    for (std::size_t slot : slots) value = value * 256 + mirror->second.levels[slot];
    return value;
}

}  // namespace pelomar
