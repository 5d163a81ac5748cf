/*
 * Turns the datagrams of one universe into reports about its sources. A datagram enters through
 * receivedMessage or receivedMessages, is parsed layer by layer in handleDatagram and
 * handleDataPacket, and reaches the delegate if the source's state in admitLevels or
 * admitPriorities lets it through. Two timers on the same queue drive the rest: one closes
 * sampling periods, the other sweeps out sources whose own timers ran out. Source data goes out
 * through callNow, which waits, and most notices through schedule, which does not; with the
 * delegate on the receiver's own queue both are direct calls.
 */
#include "protocols/sacn/RawReceiver.h"

#include <algorithm>
#include <stdexcept>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/ReceiverSockets.h"
#include "protocols/sacn/RootLayer.h"

namespace pelomar::sacn {

namespace {

using State = ReceiverRawSource::State;

// Called before anything is built or changed, so a throw leaves an existing receiver as it was.
void requireReceiverInterfaces(sACNIPMode ipMode, const std::set<std::string>& interfaces) {
    if (ipMode != sACNIPMode::ipv4Only && interfaces.empty()) {
        throw std::invalid_argument("a receiver using IPv6 needs at least one named network interface");
    }
}

// Equal to, or up to 19 behind, the last accepted number: a duplicate or a late packet.
bool isStaleSequence(std::uint8_t last, std::uint8_t received) {
    // The difference wraps at 256, so order holds across the rollover: last 250, received 2 gives
    // 8 and is new; last 10, received 5 gives 251 and is stale. A number 20 behind gives 236 and
    // is taken as a jump, so a source that restarts its count is followed again.
    const std::uint8_t ahead = static_cast<std::uint8_t>(received - last);
    return ahead == 0 || ahead >= 237;
}

}  // namespace

std::string errorDescription(const sACNReceiverStartError& error) {
    if (const auto* validation = std::get_if<sACNReceiverValidationError>(&error)) {
        return std::string(errorDescription(*validation));
    }
    return std::get<sACNComponentSocketError>(error).errorDescription();
}

// Touched only on the delegate queue; the calls queued there hold it, not the receiver.
struct sACNReceiverRaw::Delegates {
    // Weak, so the receiver keeps no delegate alive; each call locks the pointer for its own
    // length and does nothing when the delegate is gone.
    std::weak_ptr<sACNReceiverRawDelegate> delegate;
    std::weak_ptr<sACNComponentDebugDelegate> debugDelegate;
};

template <typename Call>
void sACNReceiverRaw::schedule(Call&& call) {
    // On its own queue the delegate hears of it at once: everything here runs on that queue.
    if (delegateOnOwnQueue_) {
        if (auto delegate = delegates_->delegate.lock()) call(*delegate, universe_);
        return;
    }
    // The delegate is locked when the task runs, not here, so one destroyed in between is skipped.
    delegateQueue_->async([delegates = delegates_, universe = universe_, call = std::forward<Call>(call)] {
        if (auto delegate = delegates->delegate.lock()) call(*delegate, universe);
    });
}

template <typename Call>
void sACNReceiverRaw::callNow(Call&& call) {
    // Waiting on the queue this already runs on would never end, so that case calls directly.
    if (delegateOnOwnQueue_) {
        if (auto delegate = delegates_->delegate.lock()) call(*delegate);
        return;
    }
    // Because this waits, `call` may capture by reference, as handleDataPacket does with a buffer
    // that the next packet refills.
    delegateQueue_->sync([&] {
        if (auto delegate = delegates_->delegate.lock()) call(*delegate);
    });
}

std::string sACNReceiverRaw::queueLabel(std::uint16_t universe) {
    return "com.ostvale.Veltrane.receiverSocketDelegate-" + std::to_string(universe);
}

std::unique_ptr<sACNReceiverRaw> sACNReceiverRaw::make(std::uint16_t universe, sACNReceiverSettings settings,
                                                       dispatch::Queue& delegateQueue,
                                                       ReceiverEnvironment environment) {
    return create(universe, std::move(settings), &delegateQueue, std::move(environment));
}

std::unique_ptr<sACNReceiverRaw> sACNReceiverRaw::makeWithDelegateOnOwnQueue(std::uint16_t universe,
                                                                             sACNReceiverSettings settings,
                                                                             ReceiverEnvironment environment) {
    // Null stands for the receiver's own queue, which does not exist yet; the constructor fills in
    // the pointer.
    return create(universe, std::move(settings), nullptr, std::move(environment));
}

std::unique_ptr<sACNReceiverRaw> sACNReceiverRaw::create(std::uint16_t universe, sACNReceiverSettings settings,
                                                         dispatch::Queue* delegateQueue,
                                                         ReceiverEnvironment environment) {
    // Checked first, so missing interfaces throw even when the universe is out of range as well; a
    // bad universe alone gives null.
    requireReceiverInterfaces(settings.ipMode, settings.interfaces);
    if (universe < kMinimumUniverse || universe > kMaximumUniverse) return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<sACNReceiverRaw>(
        new sACNReceiverRaw(universe, std::move(settings), delegateQueue, std::move(environment)));
}

// queue_ is made through the member environment_, since the parameter has been moved from by then;
// environment_ must therefore stay declared before queue_. delegateOnOwnQueue_ is taken from the
// parameter and stays true after the pointer is filled in below.
sACNReceiverRaw::sACNReceiverRaw(std::uint16_t universe, sACNReceiverSettings settings,
                                 dispatch::Queue* delegateQueue, ReceiverEnvironment environment)
    : universe_(universe),
      settings_(std::move(settings)),
      delegateQueue_(delegateQueue),
      delegateOnOwnQueue_(delegateQueue == nullptr),
      environment_(std::move(environment)),
      delegates_(std::make_shared<Delegates>()),
      queue_(environment_.makeQueue(queueLabel(universe))) {
    if (delegateOnOwnQueue_) delegateQueue_ = queue_.get();
    // The empty name is the key of the single default socket.
    if (settings_.interfaces.empty()) {
        sockets_.emplace("", makeSocket());
    } else {
        for (const std::string& name : settings_.interfaces) sockets_.emplace(name, makeSocket());
    }
    // Marked before anything listens, so that the first sampling period covers each of these
    // sockets.
    for (const auto& [name, socket] : sockets_) socketsSampling_[socket->id()] = true;
}

// Teardown runs on queue_, so it cannot overlap a datagram or a tick being handled there.
// stopProcedure returns early when the receiver is not listening, so timers and sockets are
// released here in either case. The sockets were given this object as their delegate and have to
// go before it does.
sACNReceiverRaw::~sACNReceiverRaw() {
    runOnQueue([this] {
        stopProcedure();
        sampleTimer_.reset();
        heartbeatTimer_.reset();
        sockets_.clear();
    });
}

void sACNReceiverRaw::runOnQueue(const std::function<void()>& work) {
    dispatch::runOrSync(*queue_, work);
}

std::unique_ptr<DatagramReceiver> sACNReceiverRaw::makeSocket() {
    return environment_.sockets->makeReceiveSocket(settings_.ipMode, kSACNPort, *queue_, *this);
}

bool sACNReceiverRaw::isListening() const {
    return queue_->sync([this] { return isListening_; });
}

void sACNReceiverRaw::setDelegate(std::weak_ptr<sACNReceiverRawDelegate> delegate) {
    dispatch::runOrSync(*delegateQueue_, [&] { delegates_->delegate = std::move(delegate); });
}

void sACNReceiverRaw::setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
    // A snapshot: if the debug delegate is destroyed later the flag stays true, and the lock at
    // the call finds nothing.
    hasDebugDelegate_ = !delegate.expired();
    dispatch::runOrSync(*delegateQueue_, [&] { delegates_->debugDelegate = std::move(delegate); });
}

Status<sACNReceiverStartError> sACNReceiverRaw::startListening() {
    return queue_->sync([this]() -> Status<sACNReceiverStartError> {
        if (isListening_) return fail(sACNReceiverStartError{sACNReceiverValidationError::receiverStarted});
        // The first period consumes the marks made with the sockets; a restart marks them
        // again so that it samples as the first start did.
        if (socketsSampling_.empty()) {
            for (const auto& [name, socket] : sockets_) socketsSampling_[socket->id()] = true;
        }
        // Datagrams arrive on queue_, which is busy with this task, so none is handled before the
        // sampling period below has begun.
        for (const auto& [name, socket] : sockets_) {
            auto started = listen(*socket, interfaceNameOfSocket(name));
            if (!started) return fail(sACNReceiverStartError{started.error()});
        }
        isListening_ = true;
        heartbeatTimer_ = makeRepeatingTimer(kHeartbeatInterval, *queue_, [this] { heartbeatTick(); });
        beginSamplingPeriod(true);
        return Ok{};
    });
}

void sACNReceiverRaw::stopListening() {
    queue_->sync([this] { stopProcedure(); });
}

void sACNReceiverRaw::stopProcedure() {
    if (!isListening_) return;
    // Cleared before the sockets stop, so that socketDidClose reports no close that follows from
    // stopping.
    isListening_ = false;
    sampleTimer_.reset();
    heartbeatTimer_.reset();
    for (const auto& [name, socket] : sockets_) socket->stopListening();
    // beginSamplingPeriod returns while this is set, so a later start depends on it being cleared.
    // Marks of an unfinished period stay in socketsSampling_ and serve that start.
    sampling_ = false;
    sources_.clear();
}

Status<sACNComponentSocketError> sACNReceiverRaw::listen(DatagramReceiver& socket,
                                                         const std::optional<std::string>& interfaceName) {
    // Both group addresses end in the two bytes of the universe: 999 is 3 * 256 + 231, so the IPv4
    // one ends in 3.231 and the IPv6 one in 03:E7.
    return listenOnGroups(socket, interfaceName, settings_.ipMode, ipv4MulticastAddress(universe_),
                          ipv6MulticastAddress(universe_));
}

std::set<std::string> sACNReceiverRaw::currentInterfaces() const {
    return interfaceNamesOf(sockets_);
}

Status<sACNComponentSocketError> sACNReceiverRaw::updateInterfaces(const std::set<std::string>& interfaces) {
    requireReceiverInterfaces(settings_.ipMode, interfaces);
    return queue_->sync([&]() -> Status<sACNComponentSocketError> {
        // Empty when the default socket is in use, which is how the branches below tell it from
        // named ones.
        const std::set<std::string> current = currentInterfaces();
        if (interfaces == current) return Ok{};
        // A socket added while a period runs waits for the next one.
        const bool mark = sampleTimer_ == nullptr;

        if (interfaces.empty()) {
            sockets_.clear();
            auto& socket = sockets_.emplace("", makeSocket()).first->second;
            socketsSampling_.clear();
            socketsSampling_[socket->id()] = mark;
            if (isListening_) {
                if (auto started = listen(*socket, std::nullopt); !started) return started;
            }
        } else {
            std::map<Uuid, bool> newMarks;
            // The default socket has no name to compare with the new set, so it is dropped
            // outright when named interfaces take over.
            if (current.empty()) {
                sockets_.clear();
            } else {
                // Their marks stay until their period ends.
                std::erase_if(sockets_, [&](const auto& entry) { return !interfaces.contains(entry.first); });
            }
            for (const std::string& name : interfaces) {
                // An interface in both sets keeps its socket and whatever mark it has.
                if (current.contains(name)) continue;
                auto& socket = sockets_.emplace(name, makeSocket()).first->second;
                newMarks[socket->id()] = mark;
                if (isListening_) {
                    if (auto started = listen(*socket, name); !started) return started;
                }
            }
            if (current.empty()) socketsSampling_.clear();
            socketsSampling_.insert(newMarks.begin(), newMarks.end());
        }
        beginSamplingPeriod(true);
        return Ok{};
    });
}

void sACNReceiverRaw::beginSamplingPeriod(bool notify) {
    // A running period keeps its end time, and no second notice is sent.
    if (sampling_) return;
    sampling_ = true;
    if (notify) schedule([](sACNReceiverRawDelegate& delegate, std::uint16_t u) { delegate.samplingStarted(u); });
    sampleTimer_ = makeOneShotTimer(kSamplingPeriod, *queue_, [this] { endSamplingPeriod(); });
}

void sACNReceiverRaw::endSamplingPeriod() {
    // Cleared first, or the call to beginSamplingPeriod below would return without starting
    // anything.
    sampling_ = false;
    // True marks have had their period; what is left joined midway. A socket added 500 ms into a
    // period waits the remaining 1000 ms and then gets 1500 ms of its own, so samplingEnded comes
    // about 3000 ms after samplingStarted.
    std::erase_if(socketsSampling_, [](const auto& entry) { return entry.second; });
    if (socketsSampling_.empty()) {
        // updateInterfaces reads a null timer as no period running.
        sampleTimer_.reset();
        schedule([](sACNReceiverRawDelegate& delegate, std::uint16_t u) { delegate.samplingEnded(u); });
        return;
    }
    // Sockets added during the period get theirs at once, without a second started notice.
    for (auto& [id, marked] : socketsSampling_) marked = true;
    beginSamplingPeriod(false);
}

void sACNReceiverRaw::heartbeatTick() {
    // No heartbeat timer means the receiver has stopped, and a late tick must change nothing.
    if (!heartbeatTimer_) return;
    std::vector<Uuid> lost;
    sources_.eraseIf([&](const Uuid& cid, std::unique_ptr<ReceiverRawSource>& source) {
        switch (source->state) {
            // Sources in the two waiting states have not been handed to the delegate, so they are
            // dropped without a notice.
            case State::waitingForLevels: return source->papTimer.isExpired();
            case State::waitingForPAP: return source->packetTimer.isExpired();
            case State::hasLevelsOnly:
            case State::hasLevelsAndPAP:
                // Once the record exists, only levels packets restart packetTimer. With the last
                // levels at 0 ms it expires at 2500 ms, and the next tick, at most 500 ms later,
                // reports the loss.
                if (source->packetTimer.isExpired()) {
                    lost.push_back(cid);
                    return true;
                }
                source->dmxReceivedSinceLastTick = false;
                return false;
        }
        return false;
    });
    // Sources lost in the same tick are reported in one call, after the sweep is done with the
    // map.
    if (!lost.empty()) {
        schedule([lost](sACNReceiverRawDelegate& delegate, std::uint16_t u) { delegate.sourcesLost(u, lost); });
    }
}

void sACNReceiverRaw::receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data,
                                      const std::string& host, std::uint16_t, ComponentSocketIPFamily ipFamily) {
    handleDatagram(socket, data, host, ipFamily);
    endOfDatagrams();
}

void sACNReceiverRaw::receivedMessages(const Uuid& socket, std::span<const ComponentSocketMessage> messages) {
    // Handled in order, with one end notice for the whole batch rather than one per datagram.
    for (const ComponentSocketMessage& message : messages) {
        handleDatagram(socket, message.data, *message.host, message.ipFamily);
    }
    endOfDatagrams();
}

void sACNReceiverRaw::endOfDatagrams() {
    if (!delegateOnOwnQueue_) return;
    if (auto delegate = delegates_->delegate.lock()) delegate->receivedDatagramsHandled(universe_);
}

void sACNReceiverRaw::handleDatagram(const Uuid& socket, std::span<const std::uint8_t> data,
                                     const std::string& host, ComponentSocketIPFamily ipFamily) {
    auto root = parseRootLayerInPlace(data);
    if (!root) {
        // A datagram that cannot be parsed is logged and dropped; no source record is touched.
        debugLog(root.error().errorDescription());
        return;
    }
    // Synchronization and universe discovery share the port; they are not for us.
    if (settings_.filterCIDs.contains(root->cid) || root->vector == RootLayer::Vector::extended) return;
    handleDataPacket(*root, ipFamily, socket, host);
}

void sACNReceiverRaw::handleDataPacket(const RootLayerView& root, ComponentSocketIPFamily ipFamily,
                                       const Uuid& socket, const std::string& host) {
    // Read in place: a packet is mostly dropped or handed on, and copying it costs more
    // than the rest of its way.
    auto framing = parseDataFramingLayerInPlace(root.data);
    if (!framing) {
        debugLog(framing.error().errorDescription());
        return;
    }
    // The socket a packet came in on does not prove its universe, so the number inside the packet
    // decides.
    if (framing->universe != universe_) return;

    const bool isSampling = !socketsSampling_.empty();
    if (isSampling) {
        // The mark decides here, not sampling_: a socket added during a period has a false mark,
        // and its packets are dropped until endSamplingPeriod turns it true.
        auto mark = socketsSampling_.find(socket);
        if (mark == socketsSampling_.end() || !mark->second) return;
    }

    DMPLayerView dmp;
    bool passOn = false;
    ReceiverRawSource* source = nullptr;
    if (auto* known = sources_.find(root.cid)) {
        source = known->get();
        // A source that reaches this host over both IP families or from two addresses is followed
        // on whichever was heard first. Mixing the paths would run two streams against one
        // sequence number.
        if (ipFamily != source->ipFamily || host != source->hostname) return;
        // Looked at before the sequence number, so that a termination counts even when its number
        // is a repeat. The zero timeout leaves removal and the loss notice to the heartbeat.
        if (framing->options & kOptionsStreamTerminated) {
            source->terminated = true;
            source->packetTimer.start(0);
        }
        // The record stays until it is swept out, so a straggler from the ended stream is not
        // taken for a new source.
        if (source->terminated) return;
        if (isStaleSequence(source->sequence, framing->sequenceNumber)) return;
        auto parsed = parseDMPLayerInPlace(framing->data);
        if (!parsed) {
            debugLog(parsed.error().errorDescription());
            return;
        }
        // Only a packet that passes every check moves the record: a damaged one must not
        // make the next good packets look late.
        source->sequence = framing->sequenceNumber;
        dmp = *parsed;
        passOn = dmp.startCode == DMX::STARTCode::null ? admitLevels(*source) : admitPriorities(*source);
    } else {
        // An unknown source that is already ending gets no record.
        if (framing->options & kOptionsStreamTerminated) return;
        auto parsed = parseDMPLayerInPlace(framing->data);
        if (!parsed) {
            debugLog(parsed.error().errorDescription());
            return;
        }
        dmp = *parsed;
        // Sources still waiting, and terminated ones not yet swept out, count towards the limit.
        // With a limit of 4 and four records, a fifth source is refused.
        if (settings_.sourceLimit && static_cast<int>(sources_.size()) >= *settings_.sourceLimit) {
            if (!sourceLimitExceededNotified_) {
                sourceLimitExceededNotified_ = true;
                schedule([](sACNReceiverRawDelegate& delegate, std::uint16_t u) { delegate.sourceLimitExceeded(u); });
            }
            // Untracked, it would never be reported lost: its data must not reach the merge.
            return;
        }
        const bool levels = dmp.startCode == DMX::STARTCode::null;
        // While sampling, levels are passed on at once; otherwise a new source's levels wait up to
        // 1500 ms for priorities. First levels at 0 ms give waitingForPAP: levels at 1000 ms are
        // dropped, and those at 1600 ms pass as hasLevelsOnly. Priorities at 300 ms would end the
        // wait, going out first with the next levels after them.
        State state = levels ? (sampling_ ? State::hasLevelsOnly : State::waitingForPAP) : State::waitingForLevels;
        auto made = std::make_unique<ReceiverRawSource>(root.cid, host, ipFamily, readSourceName(framing->sourceNameField),
                                                        framing->sequenceNumber, state, queue_->clock());
        made->packetTimer.start(kSourceLossTimeoutMs);
        if (sampling_ && !levels) made->papTimer.start(kSourceLossTimeoutMs);
        if (!sampling_ && levels) made->papTimer.start(kPerAddressPriorityWaitMs);
        std::copy(framing->sourceNameField.begin(), framing->sourceNameField.end(), made->packetNameField.begin());
        made->packetName = made->name;
        // Taken before the move; the record itself stays where it is on the heap, so the pointer
        // holds after the insert.
        source = made.get();
        sources_.insert(root.cid, std::move(made));
        // A first packet of priorities is not passed on even while sampling, as there are no
        // levels for it to apply to.
        passOn = sampling_ && levels;
    }
    if (!passOn) return;

    const bool preview = (framing->options & kOptionsPreviewData) != 0;
    // Filtered only after admission, so a preview source still moves its sequence number and
    // timers and is not taken for lost.
    if (preview && settings_.filterPreviewData) return;
    // The raw field is compared so that the name is decoded only when its bytes change.
    if (!std::equal(framing->sourceNameField.begin(), framing->sourceNameField.end(),
                    source->packetNameField.begin())) {
        std::copy(framing->sourceNameField.begin(), framing->sourceNameField.end(), source->packetNameField.begin());
        source->packetName = readSourceName(framing->sourceNameField);
    }
    // Refilled for each packet handed on, so that its buffers are made once; one for all the
    // receivers a thread serves, so that it stays in the cache while they take turns. Named
    // through a reference: a delegate on another queue must read this thread's.
    static thread_local sACNReceiverRawSourceData scratch;
    sACNReceiverRawSourceData& data = scratch;
    data.cid = root.cid;
    data.name = source->packetName;
    data.hostname = host;
    data.universe = universe_;
    data.priority = framing->priority;
    data.preview = preview;
    data.isSampling = isSampling;
    data.startCode = dmp.startCode;
    data.valuesCount = static_cast<int>(dmp.values.size());
    data.values.assign(dmp.values.begin(), dmp.values.end());
    // The delegate must copy what it wants to keep, because the next packet on this thread
    // overwrites `data`.
    callNow([&](sACNReceiverRawDelegate& delegate) { delegate.receivedSourceData(universe_, data); });
}

// Updates the source for a levels packet and returns whether to hand it on.
bool sACNReceiverRaw::admitLevels(ReceiverRawSource& source) {
    source.dmxReceivedSinceLastTick = true;
    source.packetTimer.start(kSourceLossTimeoutMs);
    switch (source.state) {
        case State::waitingForLevels:
            // Priorities that came before any levels were not handed on. Outside sampling the
            // levels therefore wait, so that the next priorities can go out ahead of them.
            source.state = sampling_ ? State::hasLevelsAndPAP : State::waitingForPAP;
            return sampling_;
        case State::waitingForPAP:
            // The wait ends on a levels packet, not on a timer event, so the packet that finds it
            // over is the first one handed on.
            if (!source.papTimer.isExpired()) return false;
            source.state = State::hasLevelsOnly;
            source.papTimer.start(kSourceLossTimeoutMs);
            return true;
        case State::hasLevelsOnly: return true;
        case State::hasLevelsAndPAP:
            // Lost priorities are noticed here rather than by the heartbeat. The notice is made
            // before this returns, so the delegate hears of the loss before it gets the levels
            // that no longer have priorities beside them.
            if (!source.papTimer.isExpired()) return true;
            source.state = State::hasLevelsOnly;
            if (!source.notifiedPerAddressLost) {
                source.notifiedPerAddressLost = true;
                callNow([&](sACNReceiverRawDelegate& delegate) {
                    delegate.perAddressPriorityLost(universe_, source.cid);
                });
            }
            return true;
    }
    return false;
}

// Leaves packetTimer alone: a source that goes on sending priorities after its levels stop is
// still lost.
bool sACNReceiverRaw::admitPriorities(ReceiverRawSource& source) {
    switch (source.state) {
        case State::waitingForLevels: source.papTimer.reset(); return false;
        case State::waitingForPAP:
        case State::hasLevelsOnly:
            // Priorities may start at any time, so a source already passed on with levels only
            // moves up here as well.
            source.state = State::hasLevelsAndPAP;
            source.papTimer.start(kSourceLossTimeoutMs);
            return true;
        case State::hasLevelsAndPAP: source.papTimer.reset(); return true;
    }
    return false;
}

void sACNReceiverRaw::socketDidClose(const Uuid& socket, const std::optional<std::string>& error) {
    // A close without an error is not reported.
    if (!error || !isListening_) return;
    for (const auto& [name, candidate] : sockets_) {
        // A socket that updateInterfaces has already removed matches nothing here, so its close
        // goes unreported.
        if (candidate->id() != socket) continue;
        std::optional<std::string> interfaceName = interfaceNameOfSocket(name);
        schedule([interfaceName, text = *error](sACNReceiverRawDelegate& delegate, std::uint16_t u) {
            delegate.socketClosed(u, interfaceName, text);
        });
        return;
    }
}

void sACNReceiverRaw::socketLog(const Uuid&, const std::string& message) {
    // Relaxed order is enough, as the flag only saves work; the pointer itself is read on the
    // delegate queue.
    if (!hasDebugDelegate_.load(std::memory_order_relaxed)) return;
    delegateQueue_->async([delegates = delegates_, message] {
        if (auto delegate = delegates->debugDelegate.lock()) delegate->debugSocketLog(message);
    });
}

void sACNReceiverRaw::debugLog(std::string text) {
    if (!hasDebugDelegate_.load(std::memory_order_relaxed)) return;
    // Queued even when the delegate shares the receiver's queue, unlike schedule, so the line is
    // delivered in a later task than the packet that caused it.
    delegateQueue_->async([delegates = delegates_, text = std::move(text)] {
        if (auto delegate = delegates->debugDelegate.lock()) delegate->debugLog(text);
    });
}

}  // namespace pelomar::sacn
