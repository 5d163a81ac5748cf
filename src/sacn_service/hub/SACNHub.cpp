/*
 * Keeps levels for registered sACN universes and exchanges them with the network: accepted packets
 * update input records and are reported to the delegate, while written levels update output
 * records and leave as packets. This state belongs to one serial main queue; calls that touch it
 * queue a task there or wait for one. A repeating tick sends changes, repeats, keep-alives and
 * terminations, and batch writes can send a change at once. Both paths queue packets and flush
 * them within the same task. Levels flow only while output is started and active, and endOutput
 * has to finish before stopOutput if receivers are to be told.
 */
#include "sacn_service/hub/SACNHub.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "app/net/MulticastMemberships.h"
#include "app/net/MulticastSocketOps.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar {

namespace {

std::string interfaceText(const std::optional<std::string>& interfaceName) {
    return interfaceName.value_or("Default");
}

// A 16-bit value also uses the address after its own, so its last valid start is 511, filling 511
// and 512; an 8-bit value may sit at 512.
bool isSlotAddress(std::int64_t address, bool bit16) {
    return address >= 1 && address <= (bit16 ? 511 : 512);
}

// Groups per receive socket, below the system's 20: every source of a frame sends all its
// universes at once, and a socket's default buffer holds only about 160 packets, so 20
// universes from 8 sources filled it whenever the reading thread was busy elsewhere.
constexpr std::size_t kGroupsPerReceiveSocket = 8;

}  // namespace

// The receive sockets of one interface, each holding the groups it joined; a further socket
// is opened on the same port when those are full.
struct SACNHub::Receiver {
    // The memberships object decides when a group needs another socket and calls back here to join
    // or to open one. Both callbacks hold this object's address.
    Receiver(SACNHub& hub, std::optional<std::string> name)
        : interfaceName(std::move(name)),
          memberships([this](net::MulticastSocketOps& socket,
                             const std::string& group) { return net::joinGroup(socket, group, interfaceName); },
                      [this, &hub]() -> net::MulticastSocketOps* { return hub.openSocket(*this); },
                      kGroupsPerReceiveSocket) {}
    // A copy would carry callbacks that still point at the first object. The hub holds receivers
    // by unique_ptr for the same reason, so their addresses stay put while its list grows.
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    std::optional<std::string> interfaceName;
    // Declared before memberships, so it is destroyed after it: memberships is given references to
    // these sockets.
    std::vector<std::unique_ptr<HubSocket>> sockets;
    net::MulticastMemberships memberships;
    // Once set, openSocket starts reading on a further socket by itself, since the loop in
    // startReceiving has already passed.
    bool receiving = false;
};

// The clock and socket factory pointers are dereferenced here, so neither may be null. The timer
// takes the main queue by reference, so that member has to be initialised before it; its ticks
// then run in turn with the other tasks and need no lock.
SACNHub::SACNHub(SACNHubEnvironment environment)
    : clock_(*environment.clock),
      socketFactory_(*environment.sockets),
      mainQueue_(environment.makeQueue("com.brenholt.SACNHubMainQueue")),
      delegate_(environment.makeQueue("com.brenholt.SACNHubDelegateQueue")),
      tickTimer_(*mainQueue_, [this] { outputTick(); }) {}

SACNHub::~SACNHub() {
    tickTimer_.cancel();
    // Dropping alive_ on the queue itself means that a running task finishes first, and a task
    // still waiting behind this one finds its weak pointer expired and returns without touching
    // the hub.
    mainQueue_->sync([this] {
        alive_.reset();
        closeSendSockets();
        closeReceiveSockets();
    });
}

void SACNHub::setDelegate(std::weak_ptr<SACNEngineDelegate> delegate) {
    delegate_.set(std::move(delegate));
}

// Observer counts.

void SACNHub::addReceiveUniverses(std::span<const std::uint16_t> universes) {
    // The numbers are filtered and copied on the caller's thread, so the caller's span need not
    // outlive the call.
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), list = validUniverses(universes)] {
        if (!alive.lock()) return;
        for (std::uint16_t universe : list) {
            // Registrations are counted: a universe added twice keeps its record and its group
            // until it has been removed twice.
            inputUniversesBag_.insert(universe);
            if (inputUniverse(universe) != nullptr) continue;
            SACNHubInputUniverse& record = inputUniverses_.emplace_back();
            record.universe = universe;
            record.group = multicastGroup(universe);
            // Without listening there is nothing to join yet; startReceiving later joins the
            // groups of the records present then.
            if (!listening_) continue;
            for (auto& receiver : receivers_) {
                // A failed join is only logged here and the record stays, as other interfaces may
                // still deliver the universe. In startReceiving the same failure ends the start.
                if (!join(*receiver, record.group)) {
                    logError("[SACNHub] Could not join multicast group " + record.group + " for universe " +
                             std::to_string(universe) + " on " + interfaceText(receiver->interfaceName));
                }
            }
        }
    });
}

void SACNHub::removeReceiveUniverses(std::span<const std::uint16_t> universes) {
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), list = validUniverses(universes)] {
        if (!alive.lock()) return;
        for (std::uint16_t universe : list) {
            inputUniversesBag_.remove(universe);
            if (inputUniversesBag_.count(universe) > 0) continue;
            auto it = std::find_if(inputUniverses_.begin(), inputUniverses_.end(),
                                   [universe](const auto& r) { return r.universe == universe; });
            // Covers the removal of a universe that was never added: its count is 0 as well, but
            // there is no record to drop.
            if (it == inputUniverses_.end()) continue;
            if (listening_) {
                for (auto& receiver : receivers_) leave(*receiver, it->group);
            }
            inputUniverses_.erase(it);
        }
    });
}

void SACNHub::addSourceUniverses(std::span<const std::uint16_t> universes) {
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), list = validUniverses(universes)] {
        if (!alive.lock()) return;
        for (std::uint16_t universe : list) {
            outputUniversesBag_.insert(universe);
            // The bag counts registrations, while a record exists once per universe. It can
            // outlive its last registration while its stream is ending, so a record may be found
            // here even when the count was 0.
            if (SACNHubOutputUniverse* record = outputUniverse(universe)) {
                // Registered again while its stream ends for removal: it stays and goes on.
                if (record->removeAfterTerminate) {
                    record->removeAfterTerminate = false;
                    record->terminateCount = 0;
                    record->hasChanges = true;
                }
                continue;
            }
            SACNHubOutputUniverse& record = outputUniverses_.emplace_back();
            record.universe = universe;
            record.group = multicastGroup(universe);
        }
    });
}

void SACNHub::removeSourceUniverses(std::span<const std::uint16_t> universes) {
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), list = validUniverses(universes)] {
        if (!alive.lock()) return;
        for (std::uint16_t universe : list) {
            outputUniversesBag_.remove(universe);
            if (outputUniversesBag_.count(universe) > 0) continue;
            SACNHubOutputUniverse* record = outputUniverse(universe);
            if (record == nullptr) continue;
            // Counts 1 to 3 mean that a termination packet is still owed. At 0 no ending is under
            // way, and at 4 the three packets have gone out.
            const bool ending = record->terminateCount >= 1 && record->terminateCount <= 3;
            if (sending_ && (activeOutput_ || ending)) {
                // One whose stream is ending already finishes that first.
                if (!ending) record->terminateCount = 1;
                // The record has to stay until the tick has sent its last termination packet;
                // transmit then returns true and outputTick erases it.
                record->removeAfterTerminate = true;
            } else {
                // With output stopped, or inactive with nothing left to end, no tick would finish
                // the stream, so the record goes at once.
                std::erase_if(outputUniverses_, [universe](const auto& r) { return r.universe == universe; });
            }
        }
    });
}

void SACNHub::requestAllLevels(std::span<const std::uint16_t> universes) {
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_),
                       list = std::vector<std::uint16_t>(universes.begin(), universes.end())] {
        if (!alive.lock()) return;
        for (SACNHubInputUniverse& record : inputUniverses_) {
            // The flag makes the next accepted packet count as news even when its levels are
            // unchanged; process clears it again. Numbers without a record match nothing, so the
            // list needs no filter.
            if (std::find(list.begin(), list.end(), record.universe) != list.end()) record.notifyAllLevels = true;
        }
    });
}

// Reception.

bool SACNHub::startReceiving(const SACNInterfaces& interfaces) {
    return mainQueue_->sync([&] {
        // A second start replaces the first: old groups are left and old sockets closed before new
        // ones bind to the same port.
        closeReceiveSockets();
        for (const auto& name : interfaces) receivers_.push_back(std::make_unique<Receiver>(*this, name));
        for (auto& receiver : receivers_) {
            // The first socket is opened and registered by hand. Further ones are opened by the
            // memberships callback during a join, when the sockets at hand are full.
            HubSocket* socket = openSocket(*receiver);
            if (!socket) {
                logError("[SACNHub] Could not bind to port " + std::to_string(sacn::kSACNPort));
                return false;
            }
            receiver->memberships.addSocket(*socket);
        }
        const std::vector<std::string> groups = inputGroups();
        for (auto& receiver : receivers_) {
            for (const std::string& group : groups) {
                if (!join(*receiver, group)) {
                    logError("[SACNHub] Could not join multicast groups on " + interfaceText(receiver->interfaceName));
                    return false;
                }
            }
        }
        // Reading begins after the joins, so a socket that a join has just opened is in the list
        // and is started by this loop too.
        for (auto& receiver : receivers_) {
            if (!startReceiving(*receiver)) {
                logError("[SACNHub] Could not begin receiving");
                return false;
            }
        }
        // Set last: until then, adding or removing a universe changes its record only and leaves
        // the memberships alone.
        listening_ = true;
        return true;
    });
}

void SACNHub::stopReceiving() {
    mainQueue_->sync([this] { closeReceiveSockets(); });
}

bool SACNHub::isReceiving() {
    // The time is set by a well-formed packet for a registered universe, even when its source is
    // then refused for its priority. Stopping reception does not clear it, so the answer turns
    // false only after the window has passed.
    return mainQueue_->sync([this] { return lastReceived_ && clock_.now() - *lastReceived_ <= kReceivingWindow; });
}

// Returns a pointer that the receiver owns, or null when the bind or the start of reading fails;
// the socket is then destroyed on return and never enters the list.
HubSocket* SACNHub::openSocket(Receiver& receiver) {
    auto socket = socketFactory_.makeSocket();
    // Shared by address with the other components on the port; a receive socket binds on
    // all interfaces and its interface is chosen by its joins.
    if (!net::bindToPort(*socket, sacn::kSACNPort, std::nullopt, true, true)) return nullptr;
    if (receiver.receiving && !startReceiving(*socket)) return nullptr;
    // Growing the list moves the unique_ptrs but not the sockets, so pointers handed out earlier
    // stay valid.
    receiver.sockets.push_back(std::move(socket));
    return receiver.sockets.back().get();
}

// May open another socket on the way. With 8 groups to a socket, 20 groups on one interface need
// three of them.
bool SACNHub::join(Receiver& receiver, const std::string& group) {
    return receiver.memberships.join(group);
}

void SACNHub::leave(Receiver& receiver, const std::string& group) {
    (void)receiver.memberships.leave(group);
}

bool SACNHub::startReceiving(Receiver& receiver) {
    // Set before the loop, so that from here on openSocket takes care of sockets added later.
    receiver.receiving = true;
    for (auto& socket : receiver.sockets) {
        if (!startReceiving(*socket)) return false;
    }
    return true;
}

bool SACNHub::startReceiving(HubSocket& socket) {
    // Datagrams go straight to the main queue, in arrival order, those read together in one
    // task; a universe is reported once for them, with its latest levels.
    return socket
        .startReceiving(*mainQueue_,
                        [this, alive = std::weak_ptr<bool>(alive_), reported = std::vector<SACNHubInputUniverse*>()](
                            std::span<const std::span<const std::uint8_t>> datagrams) mutable {
                            // The socket may still deliver a batch that was under way when the hub
                            // was torn down; the expired pointer stops it before any member is
                            // read.
                            if (!alive.lock()) return;
                            // The list is kept between batches for its storage only. Its old
                            // pointers may be stale, because adding or removing a universe can
                            // move the records.
                            reported.clear();
                            // One time serves the whole batch, so sources read together compare as
                            // heard at the same moment.
                            const dispatch::TimePoint now = clock_.now();
                            for (std::span<const std::uint8_t> bytes : datagrams) {
                                SACNHubInputUniverse* record = process(bytes, now);
                                if (record && std::find(reported.begin(), reported.end(), record) == reported.end())
                                    reported.push_back(record);
                            }
                            // Reporting waits until the batch is processed. If one batch holds
                            // levels 10, 20 and 30 for a slot from an accepted source, the
                            // delegate gets one call with 30.
                            for (SACNHubInputUniverse* record : reported)
                                notifyReceivedLevels(record->universe, record->levels);
                        })
        .ok();
}

void SACNHub::closeReceiveSockets() {
    for (auto& receiver : receivers_) {
        // Leaving needs open sockets, so it comes before closing them; only then are the receivers
        // destroyed.
        receiver->memberships.leaveAll();
        for (auto& socket : receiver->sockets) socket->close();
    }
    receivers_.clear();
    listening_ = false;
}

std::vector<std::string> SACNHub::inputGroups() const {
    std::vector<std::string> groups;
    for (const auto& record : inputUniverses_) groups.push_back(record.group);
    return groups;
}

// Returns the record when the delegate should hear of its levels, else null. The packet has to
// pass the root layer, the framing layer, the universe lookup and the DMP layer in turn; until it
// has passed them all, it changes neither the receive time nor the source list.
SACNHubInputUniverse* SACNHub::process(std::span<const std::uint8_t> packet, dispatch::TimePoint now) {
    const std::optional<Uuid> cid = readRootLayer(packet);
    // Our own output comes back through the multicast loop.
    if (!cid || *cid == cid_) return nullptr;
    std::optional<HubFramingLayer> framing = readFramingLayer(packet);
    if (!framing) return nullptr;
    SACNHubInputUniverse* record = inputUniverse(framing->universe);
    if (record == nullptr) return nullptr;
    const std::optional<SACNLevels> levels = readDMPLayer(packet);
    if (!levels) return nullptr;
    lastReceived_ = now;
    // Must come before acceptsSource, which looks the sender up in this list and refuses one that
    // is not there.
    updateSource(*record, *cid, framing->sourceName, framing->priority, now);
    if (!acceptsSource(*record, *cid, now)) return nullptr;
    // Testing hasLevels makes the first packet count as news even if its levels equal those the
    // new record started with.
    if (record->hasLevels && record->levels == *levels) {
        const bool asked = record->notifyAllLevels;
        record->notifyAllLevels = false;
        return asked ? record : nullptr;
    }
    record->levels = *levels;
    if (!record->hasLevels && merge_) {
        // Merged, the received slots now count as active in the priorities sent.
        if (SACNHubOutputUniverse* output = outputUniverse(record->universe)) output->prioritiesChanged = true;
    }
    record->hasLevels = true;
    record->notifyAllLevels = false;
    return record;
}

void SACNHub::updateSource(SACNHubInputUniverse& record, const Uuid& cid, std::string_view name, std::uint8_t priority,
                           dispatch::TimePoint now) {
    auto& sources = record.sources;
    auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.cid == cid; });
    if (it != sources.end()) {
        // A sender keeps its name: it is compared, not copied, for each packet.
        if (it->sourceName != name) it->sourceName = name;
        it->priority = priority;
        // Refreshed even for a source that loses on priority, so it stays live for the hold time
        // comparisons.
        it->lastReceived = now;
        return;
    }
    if (sources.size() >= kMaxHeardSources) {
        // A full list makes room only by a source silent for the hold time, the one heard
        // least lately; while all are live the newcomer stays unheard (and refused), so a
        // flood of identifiers can neither grow the list nor push a live source out.
        auto oldest = std::min_element(sources.begin(), sources.end(),
                                       [](const auto& a, const auto& b) { return a.lastReceived < b.lastReceived; });
        // The oldest entry decides for the whole list: if it is still within the hold time, so are
        // the others.
        if (now - oldest->lastReceived < kSourceHoldTime) return;
        sources.erase(oldest);
    }
    // Appending keeps the list in the order in which sources were first heard, and acceptsSource
    // relies on that order.
    sources.push_back({cid, std::string(name), priority, now});
}

// Decides between competing sources by priority. Against a live source at 100, a sender at 90 is
// refused and one at 100 is accepted; two equal sources are therefore both accepted, and the
// latest packet sets the levels.
bool SACNHub::acceptsSource(const SACNHubInputUniverse& record, const Uuid& cid, dispatch::TimePoint now) const {
    const auto& sources = record.sources;
    if (sources.size() < 2) return true;
    auto sender = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.cid == cid; });
    if (sender == sources.end()) return false;
    // Only the earliest-heard other source is compared.
    auto other = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.cid != cid; });
    // The other source is always found: the list has at least two entries, and updateSource adds a
    // CID only when it is not there yet.
    if (now - other->lastReceived >= kSourceHoldTime) return true;
    return sender->priority >= other->priority;
}

// Transmission.

bool SACNHub::startOutput(const SACNOutputSettings& settings) {
    return mainQueue_->sync([&] {
        closeSendSockets();
        sourceName_ = settings.sourceName;
        priority_ = sentPriority(settings.priority);
        // Compared before the new value is stored below; a difference makes each universe owe its
        // receivers a priority packet.
        if (sentPriority(settings.perSlotPriority) != perSlotPriority_) {
            for (auto& record : outputUniverses_) record.prioritiesChanged = true;
        }
        perSlotPriority_ = sentPriority(settings.perSlotPriority);
        merge_ = settings.merge;
        cid_ = settings.cid;
        // The templates take in the CID, the name and the priority, so they are built after all
        // three are set.
        templates_ = HubTemplates::build(cid_, sourceName_, priority_);
        // The count tells a record that its packet header is out of date: queueLevels rebuilds the
        // header when the record's count differs.
        ++templatesBuilt_;
        for (const auto& name : settings.interfaces) {
            auto socket = socketFactory_.makeSocket();
            // Port 0 lets the system pick a free source port. On a failure sending_ is still false
            // and the timer is not running, so nothing is sent.
            if (!net::bindToPort(*socket, 0, name, false, false)) {
                logError("[SACNHub] Could not bind to send port on " + interfaceText(name));
                return false;
            }
            // Without it the kernel sends multicast out of the default route's interface.
            if (name) (void)socket->setMulticastInterface(*name);
            sendSockets_.push_back(std::move(socket));
        }
        sending_ = true;
        tickTimer_.scheduleRepeating(kTickInterval, dispatch::Duration::zero());
        return true;
    });
}

void SACNHub::stopOutput() {
    mainQueue_->sync([this] { closeSendSockets(); });
}

// Sends nothing itself, so streams have to be ended while the timer still runs. The universe
// records stay for the next start.
void SACNHub::closeSendSockets() {
    sending_ = false;
    tickTimer_.cancel();
    for (auto& socket : sendSockets_) socket->close();
    sendSockets_.clear();
}

void SACNHub::updateCID(const Uuid& cid) {
    mainQueue_->sync([&] {
        // The CID also serves reception: process uses it to drop the hub's own packets when they
        // loop back.
        cid_ = cid;
        templates_ = HubTemplates::build(cid_, sourceName_, priority_);
        ++templatesBuilt_;
    });
}

void SACNHub::endOutput(CompletionAction completion, bool) {
    const bool active = mainQueue_->sync([this] {
        if (!activeOutput_) return false;
        // Starts the ending for every record; the next three ticks each send one termination
        // packet. Output stays active meanwhile, and finishTermination switches it off after the
        // wait.
        for (auto& record : outputUniverses_) record.terminateCount = 1;
        return true;
    });
    if (!active) {
        // With no active output there is nothing to wait for, so the completion is delivered
        // before this call returns to its caller.
        deliverTerminationFinished(completion);
        return;
    }
    mainQueue_->asyncAfter(kTerminationTime, [this, alive = std::weak_ptr<bool>(alive_), completion] {
        if (alive.lock()) finishTermination(completion);
    });
}

void SACNHub::finishTermination(CompletionAction completion) {
    activeOutput_ = false;
    // A universe that was ending for removal is gone now, not revived by the next start.
    std::erase_if(outputUniverses_, [](const auto& r) { return r.removeAfterTerminate; });
    // With the counts at 0 and output inactive, transmit returns at its first check until output
    // is made active again.
    for (auto& record : outputUniverses_) record.terminateCount = 0;
    deliverTerminationFinished(completion);
}

void SACNHub::setActiveOutput(bool active) {
    mainQueue_->sync([this, active] {
        // Repeating the current state must change nothing, or a second activation would bring back
        // streams that endOutput is just ending.
        if (active == activeOutput_) return;
        activeOutput_ = active;
        for (auto& record : outputUniverses_) {
            // A universe on its way out keeps its count either way, so that it still reaches 4 and
            // is erased.
            if (record.removeAfterTerminate) continue;
            // A universe that never sent levels has no stream to end. For one that did, the count
            // runs from 1 to 4 over three ticks and rests there until activation sets it back to
            // 0.
            if (!active && sending_ && record.terminateCount == 0 && record.lastLevelsSent) {
                // Going silent ends the streams on the wire as a stopping source does, so
                // receivers take the other source's levels at once instead of holding ours
                // for their source time-out.
                record.terminateCount = 1;
            } else if (active && record.terminateCount != 0) {
                // Receivers dropped the stream: it starts again as after a change, not at
                // the next keep-alive.
                record.terminateCount = 0;
                record.hasChanges = true;
            }
        }
    });
}

bool SACNHub::activeOutput() {
    return mainQueue_->sync([this] { return activeOutput_; });
}

void SACNHub::outputTick() {
    if (!sending_) return;
    std::vector<std::uint16_t> finished;
    const dispatch::TimePoint now = clock_.now();
    for (SACNHubOutputUniverse& record : outputUniverses_) {
        if (transmit(record, now)) {
            finished.push_back(record.universe);
            continue;
        }
        // Advanced even when nothing was sent, so the cycle keeps its pace. Index 0 is the tick on
        // which priorities are due without a change.
        record.timerIndex = record.timerIndex == kTicksPerCycle - 1 ? 0 : record.timerIndex + 1;
    }
    flushPackets();
    // Erasing waits until after the flush: queued packets point into the records, and erasing
    // inside the loop above would upset its iteration.
    for (std::uint16_t universe : finished) {
        std::erase_if(outputUniverses_, [universe](const auto& r) { return r.universe == universe; });
    }
}

// Decides what one universe owes on this tick and queues it. Returns true only when the record has
// finished its ending and is to be erased.
bool SACNHub::transmit(SACNHubOutputUniverse& record, dispatch::TimePoint now) {
    // An inactive machine sends only what is left of its streams' termination.
    if (!activeOutput_ && record.terminateCount == 0) return false;
    // The three termination packets are out. A record kept for later stays silent here until its
    // count is reset.
    if (record.terminateCount >= 4) return record.removeAfterTerminate;
    const bool terminating = record.terminateCount >= 1;
    const bool keepAlivePriorities = record.timerIndex == 0;
    if (!terminating && record.lastEarlySent && now - *record.lastEarlySent < kMinimumSpacing) {
        // Sent right after a pass a moment ago: what the levels owe waits for the next tick,
        // the priorities do not.
        queueUniverse(record, false, keepAlivePriorities);
        return false;
    }
    int duplicateCount = record.duplicateCount;
    bool due = true;
    // A change goes out at once and is repeated on the following ticks up to kRepeatLimit times,
    // which covers lost datagrams. After that the levels go out on keep-alive ticks only.
    if (record.hasChanges) {
        duplicateCount = 0;
    } else if (duplicateCount < kRepeatLimit) {
        ++duplicateCount;
    } else {
        due = record.timerIndex % 11 == 0;  // keep-alives at 0, 11, 22 and 33
    }
    if (!due && !terminating) {
        // A receiver that honours per-slot priority follows a take-over or a release now,
        // not at the next once-a-second packet.
        queueUniverse(record, false, keepAlivePriorities);
        return false;
    }

    if (terminating) {
        // Termination packets are sent on each tick without regard to spacing or keep-alives, so
        // the stream ends within three ticks.
        queueLevels(record, true);
        // With the first of these receivers drop the stream, its priorities too.
        record.priorityHandover.forget();
        // Counted after the packet is queued: 1, 2 and 3 each send one, and the step to 4 ends the
        // sending.
        ++record.terminateCount;
    } else {
        queueUniverse(record, true, keepAlivePriorities);
        record.lastLevelsSent = now;
    }
    record.duplicateCount = duplicateCount;
    // Reached only when levels were queued. The early returns above leave the flag set, so a
    // change held back by the spacing goes out on a later tick.
    record.hasChanges = false;
    return false;
}

// A slot that was made active but has had no level written since does not count yet; until then a
// merged packet carries the received level there.
bool SACNHub::drivesSlot(const SACNHubOutputUniverse& record, std::size_t slot) {
    return record.active[slot] && !record.awaiting.awaits(slot);
}

// Returns null when there is nothing to merge, and the caller then sends its own levels. Otherwise
// the result is a shared buffer that the next call overwrites, so it has to be used at once.
const SACNLevels* SACNHub::mergedLevels(const SACNHubOutputUniverse& record) {
    if (!merge_) return nullptr;
    const SACNHubInputUniverse* input = inputUniverse(record.universe);
    if (input == nullptr) return nullptr;
    // Received levels fill the slots the application does not drive.
    const auto own = record.levels();
    // If slot 0 is driven at 200 while 90 is received, 200 is sent; if slot 1 is not driven, its
    // received level is sent.
    for (std::size_t i = 0; i < kSACNSlotCount; ++i) mergedLevels_[i] = drivesSlot(record, i) ? own[i] : input->levels[i];
    return &mergedLevels_;
}

// Returns the shared priorities_ buffer, valid until the next call.
const SACNLevels& SACNHub::prioritiesToSend(const SACNHubOutputUniverse& record) {
    // Merged, received slots count as active once the universe had a packet.
    const SACNHubInputUniverse* input = merge_ ? inputUniverse(record.universe) : nullptr;
    if (input != nullptr && input->hasLevels) {
        priorities_.fill(perSlotPriority_);
        return priorities_;
    }
    // Works on whole words of bits: active 1011 with awaiting 0010 gives driven 1001.
    SlotBits::Words driven;
    for (std::size_t word = 0; word < driven.size(); ++word)
        driven[word] = record.active.words()[word] & ~record.awaiting.words()[word];
    fillSetSlots(driven, perSlotPriority_, priorities_);
    return priorities_;
}

// Puts the packets of one universe in order: priorities that must precede the levels, then the
// levels, then priorities that must follow them. The order matters because receivers act on each
// packet as it arrives.
void SACNHub::queueUniverse(SACNHubOutputUniverse& record, bool withLevels, bool keepAlivePriorities) {
    const bool prioritiesDue = keepAlivePriorities || record.prioritiesChanged;
    if (!prioritiesDue) {
        if (withLevels) queueLevels(record, false);
        return;
    }
    // The reference stays good through the steps below, since queueLevels fills a different buffer
    // when it merges.
    const SACNLevels& wanted = prioritiesToSend(record);
    bool ahead = false;
    if (withLevels && record.prioritiesChanged) {
        if (const sacn::PriorityHandover::Values* values = record.priorityHandover.ahead(wanted)) {
            queuePacket(record, sacn::DMX::STARTCode::perAddressPriority, false, *values);
            ahead = true;
        }
    }
    if (withLevels) queueLevels(record, false);
    // Levels still owed go out later, and what rises waits for them.
    const bool levelsOut = withLevels || !record.hasChanges;
    // A priority packet already sent ahead of the levels also serves as this cycle's keep-alive,
    // so a second one is not forced.
    if (const sacn::PriorityHandover::Values* values =
            record.priorityHandover.after(wanted, levelsOut, keepAlivePriorities && !ahead))
        queuePacket(record, sacn::DMX::STARTCode::perAddressPriority, false, *values);
    // The flag stays on while the handover still has something to send, and a later tick then
    // tries again.
    record.prioritiesChanged = !record.priorityHandover.heardAll(wanted);
}

// On the main queue, after a batch of writes: a changed universe goes out now, as its
// change packet; the tick sends its repeats. Unchanged universes are left to the tick.
void SACNHub::sendChangedUniverses() {
    if (!sending_ || !activeOutput_) return;
    const dispatch::TimePoint now = clock_.now();
    for (SACNHubOutputUniverse& record : outputUniverses_) {
        if (!record.hasChanges || record.terminateCount != 0) continue;
        // Too soon after the last levels: hasChanges stays set, and the tick sends the change
        // instead.
        if (record.lastLevelsSent && now - *record.lastLevelsSent < kMinimumSpacing) continue;
        queueUniverse(record, true, false);
        record.duplicateCount = 0;
        record.hasChanges = false;
        record.lastLevelsSent = now;
        // Makes transmit hold back the levels if the tick comes within the spacing, so the early
        // packet is not followed at once by its own repeat.
        record.lastEarlySent = now;
    }
    flushPackets();
}

// Builds a complete packet in copies_. Used for priorities, for merged levels and for a second
// levels packet within one flush.
void SACNHub::queuePacket(SACNHubOutputUniverse& record, sacn::DMX::STARTCode startCode, bool terminated,
                          std::span<const std::uint8_t, kSACNSlotCount> values) {
    PendingPacket& packet = copies_.emplace_back();
    if (!assemblePacket(templates_, record.universe, record.sequence, terminated, startCode, values, packet.bytes)) {
        copies_.pop_back();  // dropped without using up its sequence number
        return;
    }
    // Refers to the copy by index, which stays right even if copies_ moves its packets as it
    // grows.
    queued_.push_back({nullptr, copies_.size() - 1, &record});
    // Levels and priorities of a universe share one sequence, so the number advances with each
    // packet queued.
    ++record.sequence;
}

void SACNHub::queueLevels(SACNHubOutputUniverse& record, bool terminated) {
    // A termination packet carries the own levels, merged or not.
    const SACNLevels* merged = terminated ? nullptr : mergedLevels(record);
    if (merged != nullptr) {
        queuePacket(record, sacn::DMX::STARTCode::null, terminated, *merged);
        return;
    }
    // The record's own packet is already waiting to be sent; stamping it again would change the
    // sequence number of the waiting one, so this one is built as a copy.
    if (record.levelsPacketQueued) {
        queuePacket(record, sacn::DMX::STARTCode::null, terminated, std::as_const(record).levels());
        return;
    }
    // The levels already lie in the packet, so normally only the sequence number and the
    // termination mark are renewed. The header is rebuilt when the templates have changed since.
    if (templatesBuilt_ != 0 && record.levelsPacketBuilt == templatesBuilt_) {
        stampPacket(record.sequence, terminated, record.levelsPacket);
    } else {
        if (!assembleHeader(templates_, record.universe, record.sequence, terminated, sacn::DMX::STARTCode::null,
                            record.levelsPacket))
            return;
        record.levelsPacketBuilt = templatesBuilt_;
    }
    // Sent from the record without a copy. This works because the flush follows in the same main
    // queue task, so no write can alter the bytes in between.
    queued_.push_back({&record.levelsPacket, 0, &record});
    record.levelsPacketQueued = true;
    ++record.sequence;
}

void SACNHub::flushPackets() {
    if (queued_.empty()) return;
    datagrams_.clear();
    for (const Queued& packet : queued_) {
        // Addresses are taken only now, when copies_ no longer grows. The datagrams are views into
        // the copies and records, so neither may be cleared before the sends.
        datagrams_.push_back({packet.inPlace != nullptr ? *packet.inPlace : copies_[packet.copy].bytes,
                              &packet.record->group});
        packet.record->levelsPacketQueued = false;
    }
    // Each interface sends the same packets with the same sequence numbers.
    for (auto& socket : sendSockets_) socket->send(datagrams_, sacn::kSACNPort);
    queued_.clear();
    copies_.clear();
    datagrams_.clear();
}

// Levels at addresses.

void SACNHub::writeOutputValue(std::int64_t universe, std::int64_t address, double value, bool bit16) {
    // A 16-bit value is let through at 512 too; storeOutputBytes then keeps its coarse byte and
    // drops the fine one.
    if (!isSACNUniverse(universe) || address < 1 || address > 512) return;
    const SACNOutputBytes bytes = outputBytes(value, bit16);
    writeOutputLevel(universe, address, bytes.coarse, bytes.fine);
}

void SACNHub::writeOutputLevel(std::int64_t universe, std::int64_t address, std::uint8_t coarse,
                               std::optional<std::uint8_t> fine) {
    if (!isSACNUniverse(universe) || address < 1 || address > 512) return;
    // Only stores the level. Unlike the batch writes it sends nothing itself, so the change leaves
    // with the next tick or the next batch.
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), u = static_cast<std::uint16_t>(universe),
                       slot = static_cast<std::size_t>(address - 1), coarse, fine] {
        if (!alive.lock()) return;
        SACNHubOutputUniverse* record = outputUniverse(u);
        if (record != nullptr) storeOutputBytes(*record, slot, coarse, fine);
    });
}

void SACNHub::storeOutputBytes(SACNHubOutputUniverse& record, std::size_t slot, std::uint8_t coarse,
                               std::optional<std::uint8_t> fine) {
    auto write = [&record](std::size_t index, std::uint8_t level) {
        // Done before the comparison below: writing 0 to a newly active slot that already holds 0
        // still counts as its level, and its priority may then go out.
        if (record.awaiting.clear(index)) record.prioritiesChanged = true;
        if (record.levels()[index] == level) return;
        record.levels()[index] = level;
        record.hasChanges = true;
    };
    write(slot, coarse);
    if (fine && slot + 1 < kSACNSlotCount) write(slot + 1, *fine);
}

void SACNHub::writeOutputValues(std::span<const SACNOutputWrite> writes) {
    struct Bytes {
        std::uint16_t universe;
        std::uint16_t slot;
        SACNOutputBytes bytes;
    };
    std::vector<Bytes> batch;
    batch.reserve(writes.size());
    // Values are checked and converted on the caller's thread, which keeps the main queue task
    // short; writes out of range are skipped and the others go on.
    for (const SACNOutputWrite& w : writes) {
        if (!isSACNUniverse(w.universe) || w.address < 1 || w.address > 512) continue;
        batch.push_back({static_cast<std::uint16_t>(w.universe), static_cast<std::uint16_t>(w.address - 1),
                         outputBytes(w.value, w.bit16)});
    }
    if (batch.empty()) return;
    // One task per pass: thousands of values every 5 ms must not mean thousands of tasks.
    // It waits for nothing, so an idle hub runs it on the pass's thread instead of waking
    // its own.
    mainQueue_->asyncOrRunHere([this, alive = std::weak_ptr<bool>(alive_), batch = std::move(batch)] {
        if (!alive.lock()) return;
        SACNHubOutputUniverse* record = nullptr;
        std::size_t next = 0;
        for (const Bytes& b : batch) {
            // Consecutive writes to one universe reuse its record, and the search for another one
            // starts just after the last found.
            if (record == nullptr || record->universe != b.universe) record = outputUniverse(b.universe, next);
            if (record != nullptr) storeOutputBytes(*record, b.slot, b.bytes.coarse, b.bytes.fine);
        }
        sendChangedUniverses();
    });
}

void SACNHub::writeOutputFrame(const SACNOutputFrame& frame) {
    if (frame.empty()) return;
    // One task per pass, as for writeOutputValues.
    frameCopies_.storeOn(*mainQueue_, frame, alive_,
                         [this](std::span<const SACNOutputFrame::Universe> universes, std::uint64_t seen) {
                             std::size_t next = 0;
                             for (const SACNOutputFrame::Universe& u : universes) {
                                 // After a hit, next is a valid index, wrapped to 0 at the end, so
                                 // it can be used for the prefetch below. After a miss the loop
                                 // moves on before that.
                                 SACNHubOutputUniverse* record = outputUniverse(u.universe, next);
                                 if (record == nullptr) continue;
                                 // The next record is likely the next universe's: its lines are
                                 // on their way while this one is stored.
                                 prefetchForStore(outputUniverses_[next]);
                                 storeOutputLevels(*record, u, seen);
                             }
                             sendChangedUniverses();
                         });
}

// Only a hint to the processor, asking for the memory with intent to write; results are the same
// without it. The step of 64 bytes is a common cache line size.
void SACNHub::prefetchForStore(const SACNHubOutputUniverse& record) {
    const auto* header = reinterpret_cast<const char*>(&record);
    __builtin_prefetch(header, 1);
    for (std::size_t at = 0; at < record.levelsPacket.size(); at += 64) __builtin_prefetch(record.levelsPacket.data() + at, 1);
    __builtin_prefetch(&record.awaiting, 1);
}

void SACNHub::storeOutputLevels(SACNHubOutputUniverse& record, const SACNOutputFrame::Universe& levels,
                                std::uint64_t releasesSeen) {
    // The release count seen by the frame goes in with the record's release marks, so that a slot
    // released after the frame was made can be told apart.
    const SACNStoredLevels stored = storeFrameLevels(levels, releasesSeen, record.releases, record.levels());
    if (stored.changed) record.hasChanges = true;
    // Every slot the frame has taken stops waiting, even where its level did not change, just as
    // for single writes.
    if (record.awaiting.clear(stored.taken)) record.prioritiesChanged = true;
}

void SACNHub::setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) {
    const OutputSlotActivity slot{universe, address, bit16, active};
    // The one-element span points at a local, which is fine because the callee copies what it
    // keeps before it returns.
    setOutputSlotsActivity({&slot, 1});
}

void SACNHub::setOutputSlotsActivity(std::span<const OutputSlotActivity> activity) {
    std::vector<OutputSlotActivity> valid;
    valid.reserve(activity.size());
    for (const OutputSlotActivity& slot : activity)
        if (isSACNUniverse(slot.universe) && isSlotAddress(slot.address, slot.bit16)) valid.push_back(slot);
    if (valid.empty()) return;
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), valid = std::move(valid)] {
        if (!alive.lock()) return;
        for (const OutputSlotActivity& slot : valid)
            if (SACNHubOutputUniverse* record = outputUniverse(static_cast<std::uint16_t>(slot.universe)))
                setActive(*record, slot.address, slot.bit16, slot.active);
    });
}

void SACNHub::setActive(SACNHubOutputUniverse& record, std::int64_t address, bool bit16, bool active) {
    const auto slot = static_cast<std::size_t>(address - 1);
    auto set = [&record, active](std::size_t index) {
        // A slot made active twice is not marked as waiting again, so its priority is not
        // withdrawn.
        if (record.active[index] == active) return;
        record.active.set(index, active);
        record.prioritiesChanged = true;
        // Its priority waits for its level (see SlotsAwaitingLevels).
        if (active) {
            record.awaiting.mark(index);
        } else {
            (void)record.awaiting.clear(index);
        }
    };
    set(slot);
    // The next slot always exists: the caller's check limits a 16-bit address to 511, which makes
    // 511 the highest index here.
    if (bit16) set(slot + 1);
    // Set even when no slot changed its state, so the levels are sent again in any case.
    record.hasChanges = true;
}

void SACNHub::releaseOutputAddress(std::int64_t universe, std::int64_t address, bool bit16) {
    if (address < 1 || !isSACNUniverse(universe)) return;
    // Queued before the task below, so on the serial queue the slot is already inactive when its
    // level drops to 0.
    setOutputSlotsActive(universe, address, bit16, false);
    if (address > 512) return;
    // Numbered on the caller's thread, so the number marks the moment of the call, not the later
    // one at which the task runs.
    const std::uint64_t release = countRelease();
    mainQueue_->async([this, alive = std::weak_ptr<bool>(alive_), u = static_cast<std::uint16_t>(universe),
                       slot = static_cast<std::size_t>(address - 1), bit16, release] {
        if (!alive.lock()) return;
        SACNHubOutputUniverse* record = outputUniverse(u);
        if (record == nullptr) return;
        storeOutputBytes(*record, slot, 0, bit16 ? std::optional<std::uint8_t>(0) : std::nullopt);
        // The zero alone would not last if a frame computed before the release were stored after
        // it; the mark gives storeFrameLevels the means to notice this.
        record->releases.mark(slot, release);
        if (bit16 && slot + 1 < kSACNSlotCount) record->releases.mark(slot + 1, release);
    });
}

int SACNHub::receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    // An invalid address and an unregistered universe both give 0, which a caller cannot tell from
    // a level of 0.
    if (!isSACNUniverse(universe) || !isSlotAddress(address, bit16)) return 0;
    return mainQueue_->sync([&] {
        const SACNHubInputUniverse* record = inputUniverse(static_cast<std::uint16_t>(universe));
        if (record == nullptr) return 0;
        const auto slot = static_cast<std::size_t>(address - 1);
        // The coarse byte comes first: 1 followed by 2 reads as 1 * 256 + 2 = 258.
        return bit16 ? record->levels[slot] * 256 + record->levels[slot + 1] : int{record->levels[slot]};
    });
}

int SACNHub::outputLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    if (!isSACNUniverse(universe) || !isSlotAddress(address, bit16)) return 0;
    return mainQueue_->sync([&] {
        // Reads the levels as written by the application. Merged levels exist only in the packets
        // and do not show up here.
        const SACNHubOutputUniverse* record = outputUniverse(static_cast<std::uint16_t>(universe));
        if (record == nullptr) return 0;
        const auto slot = static_cast<std::size_t>(address - 1);
        const auto levels = record->levels();
        return bit16 ? levels[slot] * 256 + levels[slot + 1] : int{levels[slot]};
    });
}

std::vector<std::uint16_t> SACNHub::outputUniverseNumbers() {
    return mainQueue_->sync([this] {
        std::vector<std::uint16_t> numbers;
        // A universe that is still ending before its removal is listed too.
        for (const auto& record : outputUniverses_) numbers.push_back(record.universe);
        return numbers;
    });
}

std::optional<SACNSlots> SACNHub::outputSlots(std::uint16_t universe) {
    return mainQueue_->sync([&]() -> std::optional<SACNSlots> {
        const SACNHubOutputUniverse* record = outputUniverse(universe);
        if (record == nullptr) return std::nullopt;
        SACNSlots slots;
        // Reports a slot as active from its activation on, even while its first level is awaited.
        for (std::size_t i = 0; i < kSACNSlotCount; ++i) slots[i] = {record->levels()[i], record->active[i]};
        return slots;
    });
}

std::vector<SACNHubSource> SACNHub::heardSources(std::uint16_t universe) {
    return mainQueue_->sync([&] {
        const SACNHubInputUniverse* record = inputUniverse(universe);
        // Gives a copy that the caller may keep. Sources that fell silent are still in it, as they
        // leave the list only when a newcomer needs the room.
        return record == nullptr ? std::vector<SACNHubSource>{} : record->sources;
    });
}

// The pointer holds only until a universe is added or removed, so it must not be kept beyond the
// current main queue task.
SACNHubInputUniverse* SACNHub::inputUniverse(std::uint16_t universe) {
    auto it = std::find_if(inputUniverses_.begin(), inputUniverses_.end(),
                           [universe](const auto& r) { return r.universe == universe; });
    return it == inputUniverses_.end() ? nullptr : &*it;
}

SACNHubOutputUniverse* SACNHub::outputUniverse(std::uint16_t universe) {
    std::size_t first = 0;
    return outputUniverse(universe, first);
}

// Searches from next and wraps around, so passes in record order find each universe at the first
// look. With records 1, 2, 3 and next at 1, finding 2 moves next to 2; finding 1 then checks 3 and
// 1 and sets next to 1. A miss leaves next alone. It must be a valid index unless there are no
// records.
SACNHubOutputUniverse* SACNHub::outputUniverse(std::uint16_t universe, std::size_t& next) {
    const std::size_t count = outputUniverses_.size();
    for (std::size_t i = 0, at = next; i < count; ++i, at = at + 1 == count ? 0 : at + 1) {
        if (outputUniverses_[at].universe != universe) continue;
        next = at + 1 == count ? 0 : at + 1;
        return &outputUniverses_[at];
    }
    return nullptr;
}

void SACNHub::notifyReceivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    delegate_.receivedLevels(universe, levels);
}

// Called on the main queue after a termination, but on the caller's thread when endOutput finds no
// active output.
void SACNHub::deliverTerminationFinished(CompletionAction completion) {
    delegate_.terminationFinished(completion);
}

void SACNHub::logError(std::string message) {
    delegate_.logError(std::move(message));
}

}  // namespace pelomar
