/*
 * Runs sACN input and output: one receiver for each universe that has observers, and a single
 * source for all output. Observer counts, receivers and the started flags are handled on queue_,
 * while levels and merging belong to the source, which has a queue of its own. Code on queue_ may
 * wait for the source's queue, so the source's callbacks return to queue_ without waiting.
 * Received levels take a shorter path: from the receiver through the Forwarder to the source's
 * merge and then to the delegate. Interfaces are set before receivers or source are started.
 */
#include "sacn_service/service/SACNService.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/Receiver.h"
#include "protocols/sacn/Source.h"

namespace pelomar {

namespace {

// Distinct universes of a list in 1...63999, each with how often it occurs.
std::map<std::uint16_t, int> occurrences(std::span<const std::uint16_t> universes) {
    std::map<std::uint16_t, int> counts;
    // Duplicates are counted, not dropped: {5, 5, 0, 7} gives 5 twice and 7 once, and 0 is left
    // out.
    for (std::uint16_t universe : validUniverses(universes)) ++counts[universe];
    return counts;
}

// The 0-based slots of a 1-based address, when the universe and every slot are in range.
std::optional<std::vector<std::size_t>> slotsOf(std::int64_t universe, std::int64_t address, bool bit16) {
    // The address is checked before 1 is taken off, because the result is cast to an unsigned
    // type.
    if (!isSACNUniverse(universe) || address < 1) return std::nullopt;
    std::vector<std::size_t> slots{static_cast<std::size_t>(address - 1)};
    if (bit16) slots.push_back(static_cast<std::size_t>(address));
    // Checking the last slot covers both. Address 512 gives slot 511 for 8 bits, but for 16 bits
    // the second slot would be 512, so the whole address is refused.
    if (slots.back() >= kSACNSlotCount) return std::nullopt;
    return slots;
}

// Drops missing and empty names alike, so a list with only the default interface gives an empty
// set.
std::set<std::string> namesOf(const SACNInterfaces& interfaces) {
    std::set<std::string> names;
    for (const auto& name : interfaces) {
        if (name && !name->empty()) names.insert(*name);
    }
    return names;
}

// Keeps an empty name for the default interface, as the stored sets do.
std::set<std::string> nameSet(const SACNInterfaces& interfaces) {
    std::set<std::string> names;
    for (const auto& name : interfaces) names.insert(name.value_or(std::string()));
    return names;
}

// The package is given real names only; the empty name that stands for the default interface is
// taken out first.
std::set<std::string> nonEmpty(const std::set<std::string>& names) {
    std::set<std::string> kept;
    for (const std::string& name : names) {
        if (!name.empty()) kept.insert(name);
    }
    return kept;
}

// Every mode except ipv4Only needs at least one name. Callers run this before they change
// anything, so the exception leaves interfaces as they were.
void requireInterfaces(sacn::sACNIPMode ipMode, const std::set<std::string>& names) {
    if (ipMode != sacn::sACNIPMode::ipv4Only && names.empty()) {
        throw std::invalid_argument("an sACN engine for IPv6 needs an interface");
    }
}

}  // namespace

// The receivers' and the source's delegate. It reaches the service only while the service
// exists; the service cuts the link first thing when it goes.
struct SACNService::Forwarder final : SACNServiceReceiverDelegate, SACNServiceSourceDelegate {
    std::mutex mutex;
    SACNService* service = nullptr;

    // On a receiver's queue.
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) override {
        // The lock is held for the whole callback, so the destructor cannot get past its own lock
        // while the service is in use here.
        std::lock_guard lock(mutex);
        if (!service) return;
        // The source merges the levels before the delegate hears of them.
        service->source_->mergeInput(levels, universe);
        service->delegate_.receivedLevels(universe, levels);
    }
    // On the source's queue.
    void sourceStartedTransmission() override { onService([](SACNService& s) { s.transmissionStarted_ = true; }); }
    void sourceEndedTransmission() override { onService([](SACNService& s) { s.transmissionEnded(); }); }

    template <typename F>
    void onService(F work) {
        std::lock_guard lock(mutex);
        if (!service) return;
        // Posted without waiting: queue_ itself waits for the source's queue in places, and a wait
        // in the other direction could deadlock. The weak pointer is tested when the block runs,
        // since the service may have gone by then.
        service->queue_->async([alive = std::weak_ptr<bool>(service->alive_), s = service, work] {
            if (alive.lock()) work(*s);
        });
    }
};

SACNService::SACNService(SACNServiceEnvironment environment, Settings settings)
    : environment_(std::move(environment)),
      queue_(environment_.makeQueue("com.brenholt.Pelomar.sACNServiceQueue")),
      delegate_(environment_.makeQueue("com.brenholt.sACNServiceDelegateQueue")),
      ipMode_(settings.ipMode),
      forwarder_(std::make_shared<Forwarder>()),
      receiverInterfaces_(settings.receiveInterfaces),
      sourceInterfaces_(settings.sourceInterfaces),
      sourceCID_(settings.sourceCID) {
    // Both sets are checked before the source is made, so a refused mode throws without a source
    // to take down.
    requireInterfaces(ipMode_, settings.receiveInterfaces);
    requireInterfaces(ipMode_, settings.sourceInterfaces);
    source_ = std::make_unique<SACNServiceSource>(
        environment_, SACNServiceSource::Settings{settings.sourceName, settings.sourceCID, ipMode_,
                                                  settings.sourceInterfaces, settings.sourcePriority,
                                                  settings.mergeInput});
    // Linked only once source_ exists, because receivedLevels uses source_ as soon as it finds a
    // service.
    forwarder_->service = this;
    source_->setDelegate(forwarder_);
}

SACNService::~SACNService() {
    {
        // Waits for a callback that is under way; later ones find no service and return. The lock
        // is given up before the sync below, so a callback waiting for it can finish.
        std::lock_guard lock(forwarder_->mutex);
        forwarder_->service = nullptr;
    }
    queue_->sync([this] {
        // Reset on queue_, where the delayed and asynchronous blocks test it, so it cannot vanish
        // in the middle of one. Blocks that run afterwards do nothing.
        alive_.reset();
        receivers_.clear();
    });
    // Goes after the receivers and after the work on queue_, both of which use the source.
    source_.reset();
}

void SACNService::setDelegate(std::weak_ptr<SACNEngineDelegate> delegate) {
    delegate_.set(std::move(delegate));
}

// Receive side.

void SACNService::addReceiveUniverses(std::span<const std::uint16_t> universes) {
    queue_->sync([&] {
        for (auto [universe, count] : occurrences(universes)) {
            // Each occurrence counts as one observer, but a universe has a single receiver: adding
            // {5, 5} raises the count of 5 by two and starts one receiver. Each add needs a
            // matching remove.
            receiverUniverseObservers_[universe] += count;
            if (!receivers_.contains(universe)) startReceiver(universe);
        }
    });
}

void SACNService::removeReceiveUniverses(std::span<const std::uint16_t> universes) {
    queue_->sync([&] {
        for (auto [universe, count] : occurrences(universes)) {
            auto observers = receiverUniverseObservers_.find(universe);
            if (observers == receiverUniverseObservers_.end()) continue;
            // Removing more than was added ends the universe and never leaves a negative count.
            // With 3 observers, removing {5, 5} leaves 1, and removing {5, 5} again erases the
            // entry and its receiver.
            if (count >= observers->second) {
                receiverUniverseObservers_.erase(observers);
                // Releasing a package receiver stops it.
                receivers_.erase(universe);
            } else {
                observers->second -= count;
            }
        }
    });
}

void SACNService::startReceiver(std::uint16_t universe) {
    // Made with the first receiver and then shared by all later ones, so the number of queues does
    // not grow with the universes.
    if (!receiveQueue_) {
        receiveQueue_ = environment_.makeQueue("com.brenholt.Pelomar.sACNServiceReceive");
        receiversQueue_ = environment_.makeQueue("com.brenholt.Pelomar.sACNServiceReceivers");
    }
    SACNServiceEnvironment shared = environment_;
    // Changes only the copy of the environment: whatever queue name the receiver asks for, it gets
    // the shared receive queue.
    shared.makeQueue = [queue = receiveQueue_](const std::string&) { return queue; };
    auto receiver = std::make_unique<SACNServiceReceiver>(
        shared, receiversQueue_, universe,
        SACNServiceReceiver::Settings{ipMode_, receiverInterfaces_, kSourceLimit, true, {sourceCID_}});
    // Set before the start below, so the first levels already have somewhere to go.
    receiver->setDelegate(forwarder_);
    // Stored before it is started and kept even if the start fails, so the next startAllReceivers
    // tries it again.
    SACNServiceReceiver& stored = *(receivers_[universe] = std::move(receiver));
    // Before receiving is switched on, a new receiver only waits in the map for startAllReceivers.
    if (!receiveStarted_ || stored.rawReceiver() == nullptr) return;
    if (auto started = stored.rawReceiver()->start(); !started.ok()) {
        delegate_.logError("[sACN] Could not receive for universe " + std::to_string(universe) +
                 " due to error: " + sacn::errorDescription(started.error()));
    }
}

bool SACNService::startReceiving(const SACNInterfaces& interfaces) {
    // Everything stops before the interfaces change. If the change fails, receiving stays stopped;
    // receivers that were already started count as success.
    stopReceiving();
    if (!setReceiveInterfaces(namesOf(interfaces))) return false;
    return queue_->sync([this] { return startAllReceivers(); }) != SACNStartResult::failed;
}

SACNInterfaceChange SACNService::changeReceiveInterfaces(const SACNInterfaces& interfaces) {
    const std::set<std::string> names = nameSet(interfaces);
    // Both sides keep the empty name, so going from the default interface to a named one counts as
    // a change. An equal set returns without touching the receivers.
    if (queue_->sync([&] { return names == receiverInterfaces_; })) return SACNInterfaceChange::unchanged;
    return setReceiveInterfaces(names) ? SACNInterfaceChange::changed : SACNInterfaceChange::failed;
}

SACNStartResult SACNService::startReceivers() {
    return queue_->sync([this] { return startAllReceivers(); });
}

// Has to run on queue_, as it walks receivers_ and sets receiveStarted_; both callers enter the
// queue first.
SACNStartResult SACNService::startAllReceivers() {
    bool alreadyStarted = false;
    for (auto& [universe, receiver] : receivers_) {
        sacn::sACNReceiver* raw = receiver->rawReceiver();
        if (raw == nullptr) continue;
        auto started = raw->start();
        if (started.ok()) continue;
        const auto* validation = std::get_if<sacn::sACNReceiverValidationError>(&started.error());
        // Only "already started" is tolerated. Any other error ends the loop at once: receivers
        // started before it keep running, and receiveStarted_ keeps its value.
        if (!validation || *validation != sacn::sACNReceiverValidationError::receiverStarted) {
            delegate_.logError("[sACN] Could not receive for universe " + std::to_string(universe) +
                     " due to error: " + sacn::errorDescription(started.error()));
            return SACNStartResult::failed;
        }
        // Already listening: the others still start.
        alreadyStarted = true;
    }
    // Set even when there are no receivers yet; startReceiver reads it to start universes that are
    // added later.
    receiveStarted_ = true;
    // One receiver that was already listening is enough for alreadyStarted, even if others were
    // started just now.
    return alreadyStarted ? SACNStartResult::alreadyStarted : SACNStartResult::started;
}

void SACNService::stopReceiving() {
    queue_->sync([this] {
        // The receivers stay in the map with their observer counts, so startReceivers can bring
        // them back without adding the universes again.
        for (auto& [universe, receiver] : receivers_) {
            if (sacn::sACNReceiver* raw = receiver->rawReceiver()) raw->stop();
        }
        receiveStarted_ = false;
    });
}

bool SACNService::setReceiveInterfaces(const std::set<std::string>& interfaces) {
    const std::set<std::string> names = nonEmpty(interfaces);
    // Checked on the names without the empty one, so for IPv6 the default interface alone is not
    // enough and throws.
    requireInterfaces(ipMode_, names);
    return queue_->sync([&] {
        for (auto& [universe, receiver] : receivers_) {
            sacn::sACNReceiver* raw = receiver->rawReceiver();
            if (raw == nullptr) continue;
            // Stops at the first failure. Receivers earlier in the map have the new names by then,
            // but receiverInterfaces_ keeps the old set, so asking for the same interfaces again
            // is not taken as unchanged.
            if (auto updated = raw->updateInterfaces(names); !updated.ok()) {
                delegate_.logError("[sACN] Could not receive for universe " + std::to_string(universe) +
                         " due to error: " + updated.error().errorDescription());
                return false;
            }
        }
        // The set is stored with its empty name, the form changeReceiveInterfaces compares
        // against.
        receiverInterfaces_ = interfaces;
        return true;
    });
}

bool SACNService::isReceiving() {
    return queue_->sync([this] {
        bool active = false;
        // The call stands to the left of the ||, so it is made on every receiver. The other way
        // round, the first active one would keep the rest from being asked.
        for (auto& [universe, receiver] : receivers_) active = receiver->takeActiveSources() || active;
        return active;
    });
}

void SACNService::requestAllLevels(std::span<const std::uint16_t> universes) {
    // The list is copied because the caller's array may be gone when the block runs. A universe
    // without a receiver gets no callback, and one named twice gets a single callback.
    queue_->async([this, alive = std::weak_ptr<bool>(alive_),
                   list = std::vector<std::uint16_t>(universes.begin(), universes.end())] {
        if (!alive.lock()) return;
        for (auto& [universe, receiver] : receivers_) {
            if (std::find(list.begin(), list.end(), universe) == list.end()) continue;
            delegate_.receivedLevels(universe, receiver->levels());
        }
    });
}

int SACNService::receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    const auto slots = slotsOf(universe, address, bit16);
    // 0 stands for an address out of range and for a universe without a receiver, as well as for a
    // real level of 0.
    if (!slots) return 0;
    return queue_->sync([&] {
        auto receiver = receivers_.find(static_cast<std::uint16_t>(universe));
        return receiver == receivers_.end() ? 0 : receiver->second->level(*slots);
    });
}

// Output side.

void SACNService::addSourceUniverses(std::span<const std::uint16_t> universes) {
    queue_->sync([&] {
        for (auto [universe, count] : occurrences(universes)) {
            // Has to be read before the next line, which creates the entry.
            const bool isNew = !sourceUniverseObservers_.contains(universe);
            sourceUniverseObservers_[universe] += count;
            if (isNew) addSourceUniverse(universe);
        }
    });
}

void SACNService::removeSourceUniverses(std::span<const std::uint16_t> universes) {
    queue_->sync([&] {
        for (auto [universe, count] : occurrences(universes)) {
            auto observers = sourceUniverseObservers_.find(universe);
            if (observers == sourceUniverseObservers_.end()) continue;
            // The same counting as on the receive side: the universe leaves the source with its
            // last observer, and a surplus removal does no more than that.
            if (count >= observers->second) {
                sourceUniverseObservers_.erase(observers);
                removeSourceUniverse(universe);
            } else {
                observers->second -= count;
            }
        }
    });
}

void SACNService::addSourceUniverse(std::uint16_t universe) {
    // The package pads the empty lists to 512 zero levels and priorities.
    const sacn::sACNSourceUniverse description(universe, std::nullopt, {}, std::vector<std::uint8_t>{});
    // Runs on queue_ and waits there for the source's queue. The result is dropped.
    source_->queue().sync([&] { (void)source_->addUniverse(description); });
}

void SACNService::removeSourceUniverse(std::uint16_t universe) {
    (void)source_->removeUniverse(universe);
}

bool SACNService::setSourceInterfaces(const std::set<std::string>& interfaces) {
    const std::set<std::string> names = nonEmpty(interfaces);
    requireInterfaces(ipMode_, names);
    // The package is updated first and the set stored only on success, so a failed change can be
    // asked for again without being taken as unchanged.
    if (auto updated = source_->rawSource().updateInterfaces(names); !updated.ok()) {
        delegate_.logError("[sACN] Could not start output due to error: " + updated.error().errorDescription());
        return false;
    }
    queue_->sync([&] { sourceInterfaces_ = interfaces; });
    return true;
}

void SACNService::setMergeInput(bool merge) {
    queue_->async([this, alive = std::weak_ptr<bool>(alive_), merge] {
        if (!alive.lock()) return;
        std::map<std::uint16_t, SACNLevels> received;
        if (merge) {
            // Hands over what the receivers hold now, so merging can begin with these levels
            // rather than wait for the next ones to arrive. When merging is switched off the map
            // stays empty.
            for (auto& [universe, receiver] : receivers_) received[universe] = receiver->levels();
        }
        source_->queue().sync([&] { source_->setShouldMergeInput(merge, received); });
    });
}

SACNInterfaceChange SACNService::changeSourceInterfaces(const SACNInterfaces& interfaces) {
    const std::set<std::string> names = nameSet(interfaces);
    if (queue_->sync([&] { return names == sourceInterfaces_; })) return SACNInterfaceChange::unchanged;
    return setSourceInterfaces(names) ? SACNInterfaceChange::changed : SACNInterfaceChange::failed;
}

bool SACNService::startOutput(const SACNOutputSettings& settings) {
    return startSource(settings) != SACNStartResult::failed;
}

SACNStartResult SACNService::startSource(const SACNOutputSettings& settings) {
    // Comes first because it can fail; name, priorities and merging are then left as they were.
    if (changeSourceInterfaces(settings.interfaces) == SACNInterfaceChange::failed) return SACNStartResult::failed;
    sacn::sACNSource& raw = source_->rawSource();
    raw.updateName(settings.sourceName);
    raw.updatePriority(clampedPriority(settings.priority));
    source_->queue().sync([&] { source_->setPerSlotPriority(sentPriority(settings.perSlotPriority)); });
    // Queued on queue_ ahead of the block below, so the merge setting is in place before output
    // starts.
    setMergeInput(settings.merge);
    return queue_->sync([&] {
        // A running source has taken the new settings already.
        if (sourceStarted_) return SACNStartResult::alreadyStarted;
        // Passes on the current output state, so starting does not switch an inactive source to
        // active.
        auto started = raw.startOutput(raw.shouldOutput());
        if (!started.ok()) {
            const auto* validation = std::get_if<sacn::sACNSourceValidationError>(&started.error());
            // The package was already running although sourceStarted_ said otherwise; the flag is
            // brought into line and this is no failure.
            if (validation && *validation == sacn::sACNSourceValidationError::sourceStarted) {
                sourceStarted_ = true;
                return SACNStartResult::alreadyStarted;
            }
            delegate_.logError("[sACN] Could not start output due to error: " + sacn::errorDescription(started.error()));
            return SACNStartResult::failed;
        }
        sourceStarted_ = true;
        return SACNStartResult::started;
    });
}

void SACNService::stopOutput() {
    queue_->sync([this] {
        // The universes and their observers stay, so startSource can resume with them. No
        // completion is parked here.
        source_->rawSource().stopOutput();
        sourceStarted_ = false;
    });
}

void SACNService::endOutput(CompletionAction completion, bool terminate) {
    sacn::sACNSource& raw = source_->rawSource();
    const bool outputs = raw.shouldOutput();
    // none and shutdown stop the source only if it is outputting. open and newShow stop it only on
    // terminate, whatever the output state, and other actions never stop it. So newShow without
    // terminate during output turns output off below and delivers its completion at once.
    queue_->sync([&] {
        // Parking waits for the package's end of transmission, which comes only from a source
        // that really transmits; otherwise the completion goes at once.
        const bool stops = completion == CompletionAction::none || completion == CompletionAction::shutdown
                               ? outputs
                               : (completion == CompletionAction::open || completion == CompletionAction::newShow) &&
                                     terminate;
        if (stops) {
            // Read before the stop. The end of transmission is posted to queue_, so it cannot be
            // handled until this block has finished and the completion is parked.
            const bool transmitting = transmissionStarted_;
            raw.stopOutput();
            sourceStarted_ = false;
            if (transmitting) {
                park(completion);
            } else {
                deliverCompletion(completion);
            }
            return;
        }
        // The source stays started and only its output is turned off; setActiveOutput can turn it
        // on again.
        if (outputs) raw.setShouldOutput(false);
        deliverCompletion(completion);
    });
}

void SACNService::park(CompletionAction completion) {
    terminationCompletion_ = completion;
    // Tells this timer from older ones. If park 1 was finished by the end of transmission and park
    // 2 is waiting, the first timer finds 1 against 2 and leaves the newer completion alone.
    const std::uint64_t generation = ++parkGeneration_;
    // The fallback for an end of transmission that does not come in time: the completion is
    // delivered after kTerminationTimeout anyway.
    queue_->asyncAfter(kTerminationTimeout, [this, alive = std::weak_ptr<bool>(alive_), generation] {
        if (!alive.lock() || generation != parkGeneration_ || !terminationCompletion_) return;
        // The exchange empties the slot before delivery, so the timer and transmissionEnded cannot
        // both deliver the same completion.
        deliverCompletion(*std::exchange(terminationCompletion_, std::nullopt));
    });
}

void SACNService::transmissionEnded() {
    // Runs on queue_, sent there by the Forwarder. After a plain stopOutput nothing is parked and
    // only the flag changes.
    transmissionStarted_ = false;
    if (terminationCompletion_) deliverCompletion(*std::exchange(terminationCompletion_, std::nullopt));
}

void SACNService::deliverCompletion(CompletionAction completion) {
    delegate_.terminationFinished(completion);
}

void SACNService::setActiveOutput(bool active) {
    source_->rawSource().setShouldOutput(active);
}

bool SACNService::activeOutput() {
    return source_->rawSource().shouldOutput();
}

void SACNService::writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) {
    if (!isSACNUniverse(universe) || address < 1 || address > 512) return;
    const SACNOutputBytes bytes = outputBytes(value, bit16);
    std::vector<std::uint8_t> levels{bytes.coarse};
    std::vector<std::size_t> slots{static_cast<std::size_t>(address - 1)};
    // A fine byte beyond slot 512 is dropped, the coarse one kept.
    if (bytes.fine && address < 512) {
        // Levels and slots pair up by index, so both lists grow together. A 16-bit value at
        // address 10 puts its coarse byte in slot 9 and its fine byte in slot 10; at address 512
        // only slot 511 is written.
        levels.push_back(*bytes.fine);
        slots.push_back(static_cast<std::size_t>(address));
    }
    source_->setLevels(std::move(levels), std::move(slots), static_cast<std::uint16_t>(universe));
}

void SACNService::writeOutputValues(std::span<const SACNOutputWrite> writes) {
    std::vector<SACNServiceSource::SlotLevel> levels;
    // A write gives at most a coarse and a fine entry, so the list does not have to grow again.
    levels.reserve(writes.size() * 2);
    for (const SACNOutputWrite& w : writes) {
        // A write out of range is skipped by itself; the others in the pass still go out.
        if (!isSACNUniverse(w.universe) || w.address < 1 || w.address > 512) continue;
        const SACNOutputBytes bytes = outputBytes(w.value, w.bit16);
        const auto universe = static_cast<std::uint16_t>(w.universe);
        const auto slot = static_cast<std::uint16_t>(w.address - 1);
        levels.push_back({universe, slot, bytes.coarse});
        // A fine byte beyond slot 512 is dropped, the coarse one kept.
        if (bytes.fine && w.address < 512) levels.push_back({universe, static_cast<std::uint16_t>(slot + 1), *bytes.fine});
    }
    // The whole pass goes to the source in one call, in the order of the writes, and not at all if
    // no write was valid.
    if (!levels.empty()) source_->setPassLevels(std::move(levels));
}

void SACNService::writeOutputFrame(const SACNOutputFrame& frame) {
    if (frame.empty()) return;
    source_->setPassFrame(frame);
}

void SACNService::setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) {
    // All or nothing, unlike the write methods: a 16-bit address of 512 changes no slot, not even
    // the coarse one.
    auto slots = slotsOf(universe, address, bit16);
    if (!slots) return;
    const auto u = static_cast<std::uint16_t>(universe);
    if (active) {
        source_->activateSlots(std::move(*slots), u);
    } else {
        source_->deactivateSlots(std::move(*slots), u);
    }
}

void SACNService::releaseOutputAddress(std::int64_t universe, std::int64_t address, bool bit16) {
    auto slots = slotsOf(universe, address, bit16);
    if (!slots) return;
    const auto u = static_cast<std::uint16_t>(universe);
    const std::uint64_t release = countRelease();
    // The slots are copied here, not moved, because the call below needs them again.
    source_->deactivateSlots(*slots, u);
    // Queued after the deactivation, so the slot ends at level 0 and priority 0.
    source_->setLevels(std::vector<std::uint8_t>(slots->size(), 0), *slots, u, release);
}

int SACNService::outputLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    const auto slots = slotsOf(universe, address, bit16);
    if (!slots) return 0;
    // Output levels belong to the source, so this waits for the source's queue and not for queue_
    // as receivedLevel does.
    return source_->queue().sync(
        [&] { return source_->outputLevel(*slots, static_cast<std::uint16_t>(universe)); });
}

std::vector<std::uint16_t> SACNService::outputUniverseNumbers() {
    return queue_->sync([this] {
        std::vector<std::uint16_t> numbers;
        // Entries are erased with their last observer, so each universe listed still has at least
        // one.
        for (const auto& [universe, count] : sourceUniverseObservers_) numbers.push_back(universe);
        return numbers;
    });
}

std::optional<SACNSlots> SACNService::outputSlots(std::uint16_t universe) {
    return source_->queue().sync([&] { return source_->outputSlots(universe); });
}

}  // namespace pelomar
