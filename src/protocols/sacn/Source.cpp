/*
 * Sends E1.31 universes through one transmit socket per interface. The public operations change
 * state on the serial queue under the state lock, while level and priority updates only take the
 * lock on the caller's thread. A repeating tick, or transmitChanges() between ticks, copies the
 * packets that are due into lists under the lock, then releases it and hands the lists to the
 * sockets. Stopping, removing a universe and retiring an interface are not immediate while output
 * runs: they set a countdown of termination packets, and a later tick does the cleanup. Delegate
 * calls are posted to the delegate queue.
 */
#include "protocols/sacn/Source.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"

namespace pelomar::sacn {

namespace {

using SourceError = sACNSourceValidationError;

std::string hostName() {
    std::array<char, 256> buffer{};
    // The buffer starts zeroed and its last byte is withheld from the call, so the text ends in a
    // null even when a long name is cut short. A failed call or an empty name falls through to the
    // fixed name.
    if (gethostname(buffer.data(), buffer.size() - 1) == 0 && buffer[0] != '\0') return buffer.data();
    return "sACN Source";
}

// Runs on the caller's thread before a socket is made or replaced, so a rejected set of interfaces
// leaves the source's sockets as they were.
void requireSourceInterfaces(sACNIPMode mode, const std::set<std::string>& interfaces) {
    if (usesIPv6(mode) && interfaces.empty()) {
        throw std::invalid_argument("IPv6 needs at least one named interface");
    }
}

// Keep-alive: an unchanged universe repeats its data packet every 11 ticks (250 ms).
bool isKeepAliveTick(int transmitCounter) {
    // In a cycle of 44 ticks this holds at 0, 11, 22 and 33, so an unchanged universe sends four
    // data packets a second.
    return transmitCounter % 11 == 0;
}

// The transmit counter runs from 0 to 43 and wraps, one second at 44 Hz. Unchanged priorities go
// out only at 0, so the cycle length also sets how often they repeat.
constexpr int kTicksPerCycle = 44;
// Data packets owed after an event that sets the countdown: three termination packets for a
// universe that ends, or three termination copies for a retired socket.
constexpr int kDirtyTicks = 3;

}  // namespace

std::string errorDescription(const sACNSourceStartError& error) {
    if (const auto* source = std::get_if<sACNSourceValidationError>(&error)) {
        return std::string(errorDescription(*source));
    }
    // The variant has just two alternatives, so once the first is ruled out this get finds the
    // second.
    return std::get<sACNComponentSocketError>(error).errorDescription();
}

// Touched only on the delegate queue; the calls queued there hold it, not the source.
struct sACNSource::Delegates {
    std::weak_ptr<sACNSourceDelegate> delegate;
    std::weak_ptr<sACNComponentDebugDelegate> debugDelegate;
};

// The members are initialised in the order the header declares them: name_ must come before
// nameData_, and cid_ before rootLayer_, because the later one is built from the earlier. The
// timers are declared last, so they are destroyed before the state their callbacks use. The
// sockets are only created here; startOutput() starts them.
sACNSource::sACNSource(dispatch::Queue& queue, dispatch::Queue& delegateQueue, DatagramSenderFactory& sockets,
                       SourceSettings settings)
    : queue_(queue),
      delegateQueue_(delegateQueue),
      socketFactory_(sockets),
      ipMode_(settings.ipMode),
      cid_(settings.cid),
      delegates_(std::make_shared<Delegates>()),
      name_(settings.name ? *settings.name : hostName()),
      nameData_(paddedStringData(name_, kSourceNameFieldLength)),
      priority_(std::min(settings.priority, kMaximumPriority)),
      rootLayer_(buildRootLayer(RootLayer::Vector::data, cid_)),
      dataTransmitTimer_(queue_, [this] { transmitTick(); }),
      universeDiscoveryTimer_(queue_, [this] { sendUniverseDiscovery(); }) {
    requireSourceInterfaces(ipMode_, settings.interfaces);
    queue_.sync([&] {
        if (settings.interfaces.empty()) {
            // The empty name is the key of the default socket. startSocket() turns it into an
            // absent interface, and currentInterfaces() leaves it out.
            addSocket("");
        } else {
            for (const auto& name : settings.interfaces) addSocket(name);
        }
    });
}

sACNSource::~sACNSource() {
    // Taking the lock alone would not be enough, since a tick sends without holding it. Running on
    // the serial queue makes a tick in progress finish its sends before the sockets are destroyed.
    locked([this] {
        // Cancelled from the queue itself, neither timer runs again.
        dataTransmitTimer_.cancel();
        universeDiscoveryTimer_.cancel();
        isListening_ = false;
        for (auto& [name, socket] : sockets_) socket->stopListening();
        sockets_.clear();
    });
}

void sACNSource::setDelegate(std::weak_ptr<sACNSourceDelegate> delegate) {
    // Waiting for the delegate queue means that calls posted there earlier still reach the old
    // delegate, and that once this returns, later ones reach the new one.
    delegateQueue_.sync([&] { delegates_->delegate = std::move(delegate); });
}

void sACNSource::setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
    // The flag is atomic because it is written on the caller's thread and read by the socket
    // callbacks on the source's queue. An empty or expired pointer switches the socket lines off.
    hasDebugDelegate_ = !delegate.expired();
    delegateQueue_.sync([&] { delegates_->debugDelegate = std::move(delegate); });
}

// Turns false as soon as stopOutput() is called, although the data timer still runs for the ticks
// that send the termination packets.
bool sACNSource::isListening() const {
    return locked([this] { return isListening_; });
}

bool sACNSource::shouldOutput() const {
    return locked([this] { return shouldOutput_; });
}

std::vector<std::uint16_t> sACNSource::universeNumbers() const {
    return locked([this] { return universeNumbers_; });
}

void sACNSource::setShouldOutput(bool shouldOutput) {
    locked([&] {
        if (shouldOutput == shouldOutput_) return;
        shouldOutput_ = shouldOutput;
        // During a stop the universes keep terminating; reviving them would keep the stop
        // from ever finishing. The next start takes the flag as it stands.
        if (shouldTerminate_) return;
        for (auto& universe : universes_) {
            // A universe the caller removed finishes its removal either way.
            if (universe.removeAfterTerminate) continue;
            if (shouldOutput) {
                universe.resetForOutput();
            } else {
                // Switching output off ends each universe as a stop does. The next ticks send its
                // three termination packets although shouldOutput_ is already false; after that it
                // stays in universes_, idle, until output is switched on again.
                universe.shouldTerminate = true;
                universe.dirtyCounter = kDirtyTicks;
            }
        }
    });
}

// Ends a stop still in progress, resets every universe, starts the sockets and only then sets
// isListening_ and schedules the timers. A socket that fails to start therefore returns its error
// with the source not listening and no timer scheduled.
Status<sACNSourceStartError> sACNSource::startOutput(bool shouldOutput) {
    return locked([&]() -> Status<sACNSourceStartError> {
        if (isListening_) return fail(sACNSourceStartError(SourceError::sourceStarted));
        if (shouldTerminate_) {
            // A stop is still sending its termination packets: end it here, so only one
            // data timer runs and no stale stop closes the sockets of this start.
            dataTransmitTimer_.cancel();
            finishStop();
            dropRetiredSockets();
            // Universes removed during the stop go now, as a removal while stopped does.
            const auto removed = std::erase_if(universes_, [this](const SourceUniverse& universe) {
                if (!universe.removeAfterTerminate) return false;
                std::erase(universeNumbers_, universe.number());
                return true;
            });
            // The index holds places in universes_, which an erase shifts, and the discovery pages
            // list the universe numbers, so both must be rebuilt after a removal.
            if (removed > 0) {
                indexUniverses();
                rebuildUniverseDiscoveryMessages();
            }
        }
        for (auto& universe : universes_) universe.resetForOutput();
        delegateTransmissionState_.reset();
        socketsShouldTerminate_.clear();
        for (auto& [name, socket] : sockets_) {
            if (auto started = startSocket(name, *socket); !started.ok()) {
                return fail(sACNSourceStartError(started.error()));
            }
        }
        isListening_ = true;
        shouldOutput_ = shouldOutput;
        dataTransmitTimer_.scheduleRepeating(kDataTransmitInterval);
        universeDiscoveryTimer_.scheduleRepeating(kUniverseDiscoveryInterval);
        // Announces the universes at once; otherwise receivers would wait for the timer's first
        // run, ten seconds later.
        if (shouldOutput_) sendUniverseDiscovery();
        // With no universe there is no transmission to report yet. The state stays unset, and
        // addUniverse() sends the notice when the first universe arrives.
        if (!universes_.empty()) {
            delegateTransmissionState_ = true;
            notifyTransmissionStarted();
        }
        return Ok{};
    });
}

// Returns before the termination packets are out. It only marks the universes and leaves the data
// timer running: with a countdown of 3, the next three ticks send, and the one after finds no
// active universe, cancels the timer and closes the sockets.
void sACNSource::stopOutput() {
    locked([this] {
        if (!isListening_) return;
        isListening_ = false;
        universeDiscoveryTimer_.cancel();
        shouldTerminate_ = true;
        // Every socket gets the termination packets; one already being retired stays marked
        // for dropping, so a removed interface never comes back on the next start.
        std::map<std::string, bool> terminating;
        for (const auto& [name, socket] : sockets_) {
            const auto retiring = socketsShouldTerminate_.find(name);
            // True only for a socket that was already being retired. If eth0 is on its way out and
            // eth1 is live, the map becomes eth0: true, eth1: false; both get termination copies,
            // but only eth0 is dropped afterwards.
            terminating[name] = retiring != socketsShouldTerminate_.end() && retiring->second;
        }
        socketsShouldTerminate_ = std::move(terminating);
        for (auto& universe : universes_) {
            // A universe the caller removed is still dropped when its termination is out.
            universe.shouldTerminate = true;
            universe.dirtyCounter = kDirtyTicks;
        }
    });
}

Status<sACNComponentSocketError> sACNSource::updateInterfaces(const std::set<std::string>& interfaces) {
    requireSourceInterfaces(ipMode_, interfaces);
    return locked([&]() -> Status<sACNComponentSocketError> {
        const std::set<std::string> current = currentInterfaces();
        if (interfaces == current) return Ok{};
        std::vector<std::string> retired;
        std::vector<std::string> created;
        // The default socket does not show in `current`, so a set difference would never retire
        // it. When either side is empty, all live sockets are replaced instead: going from none to
        // {eth0} retires "" and creates eth0, and the reverse retires eth0 and creates "".
        if (current.empty() || interfaces.empty()) {
            for (const auto& [name, socket] : sockets_) {
                const auto retiring = socketsShouldTerminate_.find(name);
                // A socket already marked for dropping is left to finish its countdown.
                if (retiring == socketsShouldTerminate_.end() || !retiring->second) retired.push_back(name);
            }
            if (interfaces.empty()) {
                created.push_back("");
            } else {
                created.assign(interfaces.begin(), interfaces.end());
            }
        } else {
            // Both sets are sorted, as set_difference requires. Going from {a, b} to {b, c}
            // retires a, creates c and leaves b's socket untouched, so its stream is not
            // interrupted.
            std::set_difference(current.begin(), current.end(), interfaces.begin(), interfaces.end(),
                                std::back_inserter(retired));
            std::set_difference(interfaces.begin(), interfaces.end(), current.begin(), current.end(),
                                std::back_inserter(created));
        }
        retireSockets(retired);
        for (const auto& name : created) {
            addSocket(name);
            // A name can come back while its old socket is still being retired. addSocket() has
            // just replaced that socket, and without this erase the pending mark would send the
            // new one termination copies and then drop it.
            socketsShouldTerminate_.erase(name);
            if (isListening_) {
                if (auto started = startSocket(name, *sockets_.at(name)); !started.ok()) return started;
            }
        }
        return Ok{};
    });
}

Status<sACNSourceValidationError> sACNSource::addUniverse(const sACNSourceUniverse& universe) {
    return locked([&]() -> Status<sACNSourceValidationError> {
        // A stop is finished when no universe has packets left to send, so none may join while it
        // runs.
        if (shouldTerminate_) return fail(SourceError::sourceTerminating);
        // The search gives both the duplicate check and the place that keeps the numbers
        // ascending: adding 3 to {1, 5} finds 5, which differs, and inserts before it.
        const auto at = std::lower_bound(universeNumbers_.begin(), universeNumbers_.end(), universe.number());
        if (at != universeNumbers_.end() && *at == universe.number()) return fail(SourceError::universeExists);
        universes_.emplace_back(universe, priority_, nameData_, rootLayer_);
        universeNumbers_.insert(at, universe.number());
        indexUniverses();
        // Only the step from not transmitting to transmitting is reported; further universes added
        // while it lasts cause no new notice.
        if (isListening_ && delegateTransmissionState_ != true) {
            delegateTransmissionState_ = true;
            notifyTransmissionStarted();
        }
        rebuildUniverseDiscoveryMessages();
        return Ok{};
    });
}

Status<sACNSourceValidationError> sACNSource::removeUniverse(std::uint16_t number) {
    return locked([&]() -> Status<sACNSourceValidationError> {
        SourceUniverse* universe = findUniverse(number);
        if (!universe) return fail(SourceError::universeDoesNotExist);
        if (!isListening_) {
            std::erase(universes_, *universe);
            std::erase(universeNumbers_, number);
            indexUniverses();
            rebuildUniverseDiscoveryMessages();
            return Ok{};
        }
        // While listening, the universe stays in the list until a tick has sent its last
        // termination packet. Until then its number is still taken, so adding it again returns
        // universeExists.
        universe->shouldTerminate = true;
        universe->removeAfterTerminate = true;
        universe->dirtyCounter = kDirtyTicks;
        return Ok{};
    });
}

// Shared path of the level and priority updates. `update` runs with the state lock held, so it
// must not call an operation that takes the lock or waits for the queue. The lookup needs the lock
// as well, since findUniverse() writes lastFound_.
template <typename Update>
Status<sACNSourceValidationError> sACNSource::withUpdatableUniverse(std::uint16_t number, Update&& update) {
    // On the caller's thread: the tick reads what is stored here under the same lock.
    std::lock_guard lock(stateMutex_);
    SourceUniverse* universe = findUniverse(number);
    if (!universe) return fail(SourceError::universeDoesNotExist);
    prefetchUniverseAfter();
    if (isListening_ && universe->removeAfterTerminate) return fail(SourceError::universeTerminating);
    return update(*universe);
}

Status<sACNSourceValidationError> sACNSource::updateUniverse(const sACNSourceUniverse& universe) {
    return withUpdatableUniverse(universe.number(), [&](SourceUniverse& target) {
        return target.update(universe, priority_, isListening_);
    });
}

Status<sACNSourceValidationError> sACNSource::updateLevels(std::span<const std::uint8_t> levels,
                                                           std::uint16_t universe) {
    return withUpdatableUniverse(universe,
                                 [&](SourceUniverse& target) { return target.updateLevels(levels, isListening_); });
}

Status<sACNSourceValidationError> sACNSource::updatePriorities(
    const std::optional<std::vector<std::uint8_t>>& priorities, std::uint16_t universe) {
    return withUpdatableUniverse(
        universe, [&](SourceUniverse& target) { return target.updatePriorities(priorities, isListening_); });
}

Status<sACNSourceValidationError> sACNSource::updateLevel(std::uint8_t level, std::optional<std::uint8_t> priority,
                                                          std::size_t slot, std::uint16_t universe) {
    return withUpdatableUniverse(universe, [&](SourceUniverse& target) {
        return target.updateLevel(level, priority, slot, isListening_);
    });
}

Status<sACNSourceValidationError> sACNSource::updatePriority(std::size_t slot, std::uint16_t universe,
                                                             std::uint8_t priority) {
    return withUpdatableUniverse(
        universe, [&](SourceUniverse& target) { return target.updatePriority(priority, slot, isListening_); });
}

void sACNSource::updateName(const std::string& name) {
    locked([&] {
        if (name != name_) {
            name_ = name;
            nameData_ = paddedStringData(name_, kSourceNameFieldLength);
        }
        // The pages embed nameData_, so they are built after it has changed.
        rebuildUniverseDiscoveryMessages();
        // The new name goes out with each universe's next packet; nothing is marked dirty.
        for (auto& universe : universes_) universe.rebuildFramingLayer(nameData_, priority_);
    });
}

void sACNSource::updatePriority(std::uint8_t priority) {
    locked([&] {
        // Capped as in the constructor, so a larger value is stored as the maximum rather than
        // rejected.
        priority_ = std::min(priority, kMaximumPriority);
        for (auto& universe : universes_) universe.rebuildFramingLayer(nameData_, priority_);
    });
}

void sACNSource::tick() {
    queue_.sync([this] { transmitTick(); });
}

void sACNSource::transmitChanges() {
    // A caller that changes levels every pass would otherwise wake the queue's thread each
    // time: an idle queue runs it here instead, a busy one in turn after what it runs.
    queue_.asyncOrRunHere([this] { transmitChangesOnQueue(); });
}

// MARK: Transmission

void sACNSource::appendPacket(std::vector<Packet>& list, const SourceUniverse& universe,
                              const SourceUniverse::Packet& bytes, std::uint8_t options) const {
    // The universe's own packet is only a template: sequence number and options are written into
    // the copy. One levels packet can thus go out both as ordinary data and as a termination copy.
    // The stored pointer stays good only while universes_ is unchanged, so the list must be sent
    // before the queue runs another operation.
    Packet& packet = list.emplace_back();
    packet.universe = &universe;
    packet.bytes = bytes;
    packet.bytes[kDataPacketSequenceNumberOffset] = universe.sequence;
    packet.bytes[kDataPacketOptionsOffset] = options;
}

// Must be called before the levels packet is appended: the priorities then come first both in the
// list and in sequence number.
bool sACNSource::appendPrioritiesAhead(std::vector<Packet>& list, SourceUniverse& universe) {
    const PriorityHandover::Values* values = universe.priorityHandover.ahead(*universe.priorities());
    if (!values) return false;
    appendPriorities(list, universe, *values);
    return true;
}

void sACNSource::appendPrioritiesAfter(std::vector<Packet>& list, SourceUniverse& universe, bool keepAlive) {
    const std::vector<std::uint8_t>& wanted = *universe.priorities();
    // A tick can send priorities without a levels packet, for instance just after an early send.
    // If newer levels are waiting by then, the handover is told that they are not out yet.
    const bool levelsOut = !universe.levelsPending;
    if (const PriorityHandover::Values* values = universe.priorityHandover.after(wanted, levelsOut, keepAlive))
        appendPriorities(list, universe, *values);
    // What a slot gains waits in the layer for the levels packet that carries its level.
    universe.dirtyPriority = !universe.priorityHandover.heardAll(wanted);
}

void sACNSource::appendPriorities(std::vector<Packet>& list, SourceUniverse& universe,
                                  const PriorityHandover::Values& values) {
    appendPacket(list, universe, universe.prioritiesPacket(), 0);
    // The values overwrite the tail of the copied packet, its last values.size() bytes, so the
    // universe's stored priorities stay as the caller set them.
    std::memcpy(list.back().bytes.data() + kDataPacketLength - values.size(), values.data(), values.size());
    ++universe.sequence;
}

// One cycle in three stages: clean up what earlier ticks finished, choose and copy the packets now
// due, then send them without the lock. Cleanup comes first because a countdown reaches 0 in the
// tick that sends the last packet, so the removal falls to the next tick.
void sACNSource::transmitTick() {
    std::unique_lock lock(stateMutex_);
    // Universes whose termination is out are dropped; those done sending to retired
    // sockets let those sockets go.
    bool dropped = false;
    for (auto it = universes_.begin(); it != universes_.end();) {
        // A removed universe starts at 3 and goes to 2, 1 and 0 as its termination packets are
        // sent. The tick after that finds it below 1 and erases it.
        if (it->removeAfterTerminate && it->shouldTerminate && it->dirtyCounter < 1) {
            std::erase(universeNumbers_, it->number());
            it = universes_.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped) {
        indexUniverses();
        rebuildUniverseDiscoveryMessages();
    }
    // Kept from one tick to the next: a tick allocates nothing.
    std::vector<SourceUniverse*>& retirementDone = tickRetired_;
    std::vector<SourceUniverse*>& active = tickActive_;
    retirementDone.clear();
    active.clear();
    for (auto& universe : universes_) {
        if (universe.pendingSocketRemoval && universe.dirtyCounter < 1) retirementDone.push_back(&universe);
        // A terminating universe stays active until its countdown runs out; one that is not
        // terminating is active even when it has nothing to send in this tick.
        if (!(universe.shouldTerminate && universe.dirtyCounter < 1)) active.push_back(&universe);
    }

    if (active.empty()) {
        // The state is unset after a start, which also differs from false, so a start without
        // universes reports an end on its first tick.
        if (delegateTransmissionState_ != false) {
            delegateTransmissionState_ = false;
            notifyTransmissionEnded();
        }
        // Nothing is left to send to a retired socket, so it goes now rather than linger
        // and get the next start's traffic.
        dropRetiredSockets();
        if (shouldTerminate_) {
            dataTransmitTimer_.cancel();
            finishStop();
        }
        return;
    }

    if (!socketsShouldTerminate_.empty() && (dropped || !retirementDone.empty())) {
        dropRetiredSockets();
        for (SourceUniverse* universe : retirementDone) universe->pendingSocketRemoval = false;
    }

    dataList_.clear();
    terminationList_.clear();
    // Read once, so that every universe in this tick is measured against the same moment.
    const dispatch::TimePoint now = queue_.clock().now();
    for (std::size_t i = 0; i < active.size(); ++i) {
        SourceUniverse* universe = active[i];
        if (i + 1 < active.size()) active[i + 1]->prefetchLevelsPacket();
        // Sent between ticks a moment ago: the data packet it owes waits for the next tick.
        const bool justSent = !universe->shouldTerminate && universe->lastEarlySent &&
                              now - *universe->lastEarlySent < kMinimumSpacing;
        // Holding back a packet leaves dirtyCounter alone, so a change's repeats are delayed and
        // not lost. A keep-alive that falls on such a tick is skipped, the early packet having
        // just done its work.
        const bool dataDue =
            !justSent && (isKeepAliveTick(universe->transmitCounter) || universe->dirtyCounter > 0);
        std::uint8_t options = 0;
        bool priorityDue = false;
        // A terminating universe leaves priorityDue false, so only its levels packet goes out,
        // flagged as terminated.
        if (universe->shouldTerminate) {
            options = kOptionsStreamTerminated;
        } else if (universe->priorities()) {
            priorityDue = universe->dirtyPriority || universe->transmitCounter == 0;
        }
        // A silent source still sends the termination packets of its universes.
        const bool sending = shouldOutput_ || (universe->shouldTerminate && universe->dirtyCounter >= 1);
        bool prioritiesAhead = false;
        // Priorities go ahead only when a levels packet follows in the same tick, since their
        // purpose is to arrive just before it.
        if (dataDue && sending && priorityDue && universe->dirtyPriority) {
            prioritiesAhead = appendPrioritiesAhead(dataList_, *universe);
        }
        if (dataDue) {
            if (!socketsShouldTerminate_.empty()) {
                // Its termination copy: same sequence number, Stream_Terminated set.
                appendPacket(terminationList_, *universe, universe->levelsPacket(), kOptionsStreamTerminated);
            }
            if (sending) {
                appendPacket(dataList_, *universe, universe->levelsPacket(), options);
                ++universe->sequence;
                universe->levelsPending = false;
                universe->lastDataSent = now;
                if (universe->shouldTerminate) universe->priorityHandover.forget();
            }
            // Counts down even when output is off and nothing went to the live sockets. Otherwise
            // a silent source would never finish retiring a socket.
            if (universe->dirtyCounter > 0) --universe->dirtyCounter;
        }
        // Runs after the levels packet so that levelsPending shows whether the levels are out. If
        // a priority packet already went ahead in this tick, no keep-alive repeat is asked for.
        if (priorityDue && sending) appendPrioritiesAfter(dataList_, *universe, !prioritiesAhead);
        universe->transmitCounter = (universe->transmitCounter + 1) % kTicksPerCycle;
    }

    // The sockets change only on this queue; the levels may change again meanwhile.
    lock.unlock();
    sendLists();
}

void sACNSource::transmitChangesOnQueue() {
    std::unique_lock lock(stateMutex_);
    // Checked here and not in transmitChanges(), because the task may run later, after a stop or a
    // change of output has been handled on the queue.
    if (!isListening_ || !shouldOutput_ || shouldTerminate_) return;
    const dispatch::TimePoint now = queue_.clock().now();
    dataList_.clear();
    terminationList_.clear();
    for (std::size_t i = 0; i < universes_.size(); ++i) {
        SourceUniverse& universe = universes_[i];
        // Only a changed universe's packet is read here; most of a show's stand still.
        if (i + 1 < universes_.size() && universes_[i + 1].levelsPending) universes_[i + 1].prefetchLevelsPacket();
        if (!universe.levelsPending || universe.shouldTerminate) continue;
        // Counts packets from ticks too: if a tick sent this universe 10 ms ago, the change is
        // held back, as 10 ms is below the spacing of about 22.7 ms. levelsPending stays set, so a
        // later call can still send it.
        if (universe.lastDataSent && now - *universe.lastDataSent < kMinimumSpacing) continue;
        if (!socketsShouldTerminate_.empty()) {
            appendPacket(terminationList_, universe, universe.levelsPacket(), kOptionsStreamTerminated);
        }
        const bool prioritiesDue = universe.priorities() && universe.dirtyPriority;
        const bool prioritiesAhead = prioritiesDue && appendPrioritiesAhead(dataList_, universe);
        appendPacket(dataList_, universe, universe.levelsPacket(), 0);
        ++universe.sequence;
        // The early packet uses up one of the change's repeats: a countdown of 3 drops to 2, and
        // the ticks send the rest. transmitCounter is not touched, so the keep-alive rhythm stays
        // as it was.
        if (universe.dirtyCounter > 0) --universe.dirtyCounter;
        universe.levelsPending = false;
        if (prioritiesDue) appendPrioritiesAfter(dataList_, universe, !prioritiesAhead);
        universe.lastDataSent = now;
        // lastDataSent holds back the next early send, lastEarlySent the next tick. A tick sets
        // only the first; if ticks were held back by each other, a timer firing slightly early
        // would make them skip packets.
        universe.lastEarlySent = now;
    }
    lock.unlock();
    sendLists();
}

// Each socket gets exactly one of the two lists. In a stop every socket is in the map and gets
// termination copies; in a change of interfaces only the retired ones are, and the others carry on
// with normal data.
void sACNSource::sendLists() {
    for (auto& [name, socket] : sockets_) {
        sendTo(*socket, socketsShouldTerminate_.contains(name) ? terminationList_ : dataList_);
    }
}

// Each packet becomes one message per IP version in use, so four packets make eight messages when
// both are. The messages point to the universes' group addresses, which must stay in place until
// sendBatch() returns.
void sACNSource::sendTo(DatagramSender& socket, const std::vector<Packet>& packets) {
    if (packets.empty()) return;
    messages_.clear();
    for (const Packet& packet : packets) {
        if (usesIPv4(ipMode_)) messages_.push_back({packet.bytes, &packet.universe->ipv4Group(), kSACNPort});
        if (usesIPv6(ipMode_)) messages_.push_back({packet.bytes, &packet.universe->ipv6Group(), kSACNPort});
    }
    socket.sendBatch(messages_);
}

// Closes the sockets but keeps them in sockets_, so the next start can use them again. Cancelling
// the data timer is left to the caller.
void sACNSource::finishStop() {
    for (auto& [name, socket] : sockets_) socket->stopListening();
    shouldTerminate_ = false;
    isListening_ = false;
}

// Drops only the sockets marked true, then clears the whole map, which puts the remaining sockets
// back on the normal data list.
void sACNSource::dropRetiredSockets() {
    for (auto it = socketsShouldTerminate_.begin(); it != socketsShouldTerminate_.end(); ++it) {
        if (!it->second) continue;
        if (auto socket = sockets_.find(it->first); socket != sockets_.end()) {
            socket->second->stopListening();
            sockets_.erase(socket);
        }
    }
    socketsShouldTerminate_.clear();
}

void sACNSource::sendUniverseDiscovery() {
    // Runs from the timer without the state lock but from startOutput() with it held, so it must
    // not take the lock itself: the mutex is not recursive. What it reads changes only on this
    // queue.
    if (!shouldOutput_) return;
    for (auto& [name, socket] : sockets_) {
        for (const auto& page : universeDiscoveryMessages_) {
            if (usesIPv4(ipMode_)) socket->send(page, std::string(ipv4UniverseDiscoveryAddress), kSACNPort);
            if (usesIPv6(ipMode_)) socket->send(page, std::string(ipv6UniverseDiscoveryAddress), kSACNPort);
        }
    }
    debugLog("Sending universe discovery message(s) multicast");
}

void sACNSource::rebuildUniverseDiscoveryMessages() {
    universeDiscoveryMessages_.clear();
    const std::size_t count = universeNumbers_.size();
    // Division rounded up: with 512 universes to a page, 513 of them give (513 + 511) / 512 = 2
    // pages. The cap keeps page numbers within one byte, and universes beyond it are not
    // announced. With no universes there are no pages, so the loop never computes pages - 1 from
    // zero.
    const std::size_t pages = std::min<std::size_t>((count + kUniversesPerDiscoveryPage - 1) / kUniversesPerDiscoveryPage, 255);
    const auto root = buildRootLayer(RootLayer::Vector::extended, cid_);
    const auto framing = buildUniverseDiscoveryFramingLayer(nameData_);
    for (std::size_t page = 0; page < pages; ++page) {
        const std::size_t first = page * kUniversesPerDiscoveryPage;
        const std::size_t last = std::min(count, first + kUniversesPerDiscoveryPage);
        const auto layer = buildUniverseDiscoveryLayer(
            static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(pages - 1),
            std::span(universeNumbers_).subspan(first, last - first));
        std::vector<std::uint8_t> message;
        message.reserve(root.size() + framing.size() + layer.size());
        message.insert(message.end(), root.begin(), root.end());
        message.insert(message.end(), framing.begin(), framing.end());
        message.insert(message.end(), layer.begin(), layer.end());
        // The lengths depend on the layers that follow, so they are written once the message is
        // complete. The framing length covers the framing and discovery layers; the root length
        // covers everything from its own field to the end.
        writeFlagsAndLength(message, kRootLayerLength, framing.size() + layer.size());
        writeFlagsAndLength(message, kRootFlagsAndLengthOffset, message.size() - kRootFlagsAndLengthOffset);
        universeDiscoveryMessages_.push_back(std::move(message));
    }
}

// MARK: Sockets

std::set<std::string> sACNSource::currentInterfaces() const {
    // The default socket counts as none; a socket being retired is on its way out.
    std::set<std::string> names;
    for (const auto& [name, socket] : sockets_) {
        const auto retiring = socketsShouldTerminate_.find(name);
        if (!name.empty() && (retiring == socketsShouldTerminate_.end() || !retiring->second)) names.insert(name);
    }
    return names;
}

// Replaces and destroys a socket already stored under the name. The new one is not started; the
// caller does that when the source is listening.
void sACNSource::addSocket(const std::string& name) {
    sockets_[name] = socketFactory_.makeTransmitSocket(ipMode_, queue_, *this);
}

void sACNSource::retireSockets(const std::vector<std::string>& names) {
    if (names.empty()) return;
    // Termination copies need a running tick and at least one universe to send for. Without
    // either, the sockets are closed and erased right away below.
    if (isListening_ && !universes_.empty()) {
        // The next three ticks send termination copies on these, then drop them.
        for (const auto& name : names) socketsShouldTerminate_[name] = true;
        for (auto& universe : universes_) {
            universe.pendingSocketRemoval = true;
            // Makes a data packet due in each of the next ticks even for an unchanged universe,
            // since termination copies are made only alongside due data. The live sockets get the
            // same repeats as ordinary packets.
            universe.dirtyCounter = kDirtyTicks;
        }
        return;
    }
    for (const auto& name : names) {
        if (auto socket = sockets_.find(name); socket != sockets_.end()) {
            socket->second->stopListening();
            sockets_.erase(socket);
        }
        socketsShouldTerminate_.erase(name);
    }
}

Status<sACNComponentSocketError> sACNSource::startSocket(const std::string& name, DatagramSender& socket) {
    return socket.startListening(name.empty() ? std::nullopt : std::optional(name));
}

SourceUniverse* sACNSource::findUniverse(std::uint16_t number) {
    // Callers go through the universes in ascending order: the one after the last found
    // is tried first.
    std::size_t at = lastFound_ + 1;
    // With numbers {1, 2, 3, 5} and 2 found last, at place 1, a request for 3 matches place 2
    // without a search. A miss, or running past the end, falls back to the binary search. The
    // returned pointer holds only until universes_ changes.
    if (at >= positions_.size() || positions_[at].first != number) {
        auto it = std::lower_bound(positions_.begin(), positions_.end(), number,
                                   [](const auto& entry, std::uint16_t n) { return entry.first < n; });
        if (it == positions_.end() || it->first != number) return nullptr;
        at = static_cast<std::size_t>(it - positions_.begin());
    }
    lastFound_ = at;
    return &universes_[positions_[at].second];
}

// Only a hint to the processor: a wrong guess costs a little time and changes no result. After the
// last position there is nothing to fetch.
void sACNSource::prefetchUniverseAfter() const {
    if (lastFound_ + 1 >= positions_.size()) return;
    const SourceUniverse& next = universes_[positions_[lastFound_ + 1].second];
    __builtin_prefetch(&next);
    next.prefetchLevelsPacket();
}

// Stores places and not pointers, so growth of the vector does no harm, but an erase shifts the
// places and makes a new index necessary. lastFound_ is reset because it may lie beyond the new
// end.
void sACNSource::indexUniverses() {
    positions_.clear();
    lastFound_ = 0;
    for (std::size_t i = 0; i < universes_.size(); ++i) positions_.emplace_back(universes_[i].number(), i);
    std::sort(positions_.begin(), positions_.end());
}

// The sockets of a source only transmit, so received data is ignored; the interface requires the
// method.
void sACNSource::receivedMessage(const Uuid&, std::span<const std::uint8_t>, const std::string&, std::uint16_t,
                                 ComponentSocketIPFamily) {}

void sACNSource::socketDidClose(const Uuid& socket, const std::optional<std::string>& error) {
    // A close without an error is an ordinary one. Failures during a stop are not reported either,
    // since isListening_ is already false by then.
    if (!error || !isListening_) return;
    for (const auto& [name, candidate] : sockets_) {
        if (candidate->id() != socket) continue;
        const std::optional<std::string> interfaceName = name.empty() ? std::nullopt : std::optional(name);
        // The task captures copies and the shared Delegates instead of `this`, so it can still run
        // after the source has been destroyed. A socket already erased or replaced matches no
        // entry above and posts nothing.
        delegateQueue_.async([delegates = delegates_, cid = cid_, interfaceName, error = *error] {
            if (auto delegate = delegates->delegate.lock()) delegate->sourceSocketClosed(cid, interfaceName, error);
        });
        return;
    }
}

void sACNSource::socketLog(const Uuid&, const std::string& message) {
    // Skips copying the message and waking the delegate queue for each datagram while no debug
    // delegate is set.
    if (!hasDebugDelegate_) return;
    delegateQueue_.async([delegates = delegates_, message] {
        if (auto delegate = delegates->debugDelegate.lock()) delegate->debugSocketLog(message);
    });
}

void sACNSource::notifyTransmissionStarted() {
    delegateQueue_.async([delegates = delegates_] {
        if (auto delegate = delegates->delegate.lock()) delegate->sourceTransmissionStarted();
    });
}

void sACNSource::notifyTransmissionEnded() {
    delegateQueue_.async([delegates = delegates_] {
        if (auto delegate = delegates->delegate.lock()) delegate->sourceTransmissionEnded();
    });
}

void sACNSource::debugLog(std::string text) {
    delegateQueue_.async([delegates = delegates_, text = std::move(text)] {
        if (auto delegate = delegates->debugDelegate.lock()) delegate->debugLog(text);
    });
}

}  // namespace pelomar::sacn
