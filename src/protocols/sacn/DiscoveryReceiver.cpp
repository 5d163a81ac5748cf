/*
 * Collects the universe lists that sACN sources announce page by page and tells a delegate about
 * new, changed and lost ones. Sockets deliver datagrams on the receiver's own queue, where they
 * pass through the root, framing and discovery layers to the page assembly. A heartbeat on the
 * same queue drops silent sources. That queue guards the sockets, sources and listening flag, so
 * they need no lock. Reports cross to the delegate queue asynchronously, while public calls wait
 * on the receiver's queue and would deadlock if made from it.
 */
#include "protocols/sacn/DiscoveryReceiver.h"

#include <algorithm>
#include <stdexcept>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/ReceiverSockets.h"
#include "protocols/sacn/RootLayer.h"
#include "protocols/sacn/UniverseDiscoveryLayer.h"

namespace pelomar::sacn {

namespace {

void requireDiscoveryInterfaces(sACNIPMode ipMode, const std::set<std::string>& interfaces) {
    if (ipMode != sACNIPMode::ipv4Only && interfaces.empty()) {
        throw std::invalid_argument("a discovery receiver using IPv6 needs at least one named network interface");
    }
}

}  // namespace

// Touched only on the delegate queue; the calls queued there hold it, not the receiver.
struct sACNDiscoveryReceiver::Delegates {
    std::weak_ptr<sACNDiscoveryReceiverDelegate> delegate;
    std::weak_ptr<sACNComponentDebugDelegate> debugDelegate;
};

// The delegate is looked up when the call runs, not when it is queued. A report may thus outlive
// the receiver, goes to whichever delegate is set by then, and is dropped if that one is gone.
template <typename Call>
void sACNDiscoveryReceiver::schedule(Call&& call) {
    delegateQueue_.async([delegates = delegates_, call = std::forward<Call>(call)] {
        if (auto delegate = delegates->delegate.lock()) call(*delegate);
    });
}

sACNDiscoveryReceiver::sACNDiscoveryReceiver(sACNIPMode ipMode, const std::set<std::string>& interfaces,
                                             dispatch::Queue& delegateQueue, ReceiverEnvironment environment)
    : ipMode_(ipMode),
      delegateQueue_(delegateQueue),
      environment_(std::move(environment)),
      delegates_(std::make_shared<Delegates>()) {
    // Checked before anything is made, so a refused set leaves no queue or sockets behind.
    requireDiscoveryInterfaces(ipMode, interfaces);
    // Must come before makeSocket, which hands this queue to each socket.
    queue_ = environment_.makeQueue(kQueueLabel);
    if (interfaces.empty()) {
        sockets_.emplace("", makeSocket());
    } else {
        for (const std::string& name : interfaces) sockets_.emplace(name, makeSocket());
    }
}

sACNDiscoveryReceiver::~sACNDiscoveryReceiver() {
    auto teardown = [this] {
        stopProcedure();
        sockets_.clear();
    };
    // Clearing the sockets on their own queue means no callback can be running while they go.
    // runOrSync also allows the last owner to let go from that queue.
    dispatch::runOrSync(*queue_, teardown);
}

std::unique_ptr<DatagramReceiver> sACNDiscoveryReceiver::makeSocket() {
    return environment_.sockets->makeReceiveSocket(ipMode_, kSACNPort, *queue_, *this);
}

bool sACNDiscoveryReceiver::isListening() const {
    return queue_->sync([this] { return isListening_; });
}

void sACNDiscoveryReceiver::setDelegate(std::weak_ptr<sACNDiscoveryReceiverDelegate> delegate) {
    // Capturing by reference works because the call waits until the assignment is done.
    dispatch::runOrSync(delegateQueue_, [&] { delegates_->delegate = std::move(delegate); });
}

void sACNDiscoveryReceiver::setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
    dispatch::runOrSync(delegateQueue_, [&] { delegates_->debugDelegate = std::move(delegate); });
}

Status<sACNReceiverStartError> sACNDiscoveryReceiver::startListening() {
    return queue_->sync([this]() -> Status<sACNReceiverStartError> {
        if (isListening_) return fail(sACNReceiverStartError{sACNReceiverValidationError::receiverStarted});
        for (const auto& [name, socket] : sockets_) {
            auto started = listen(*socket, interfaceNameOfSocket(name));
            if (!started) return fail(sACNReceiverStartError{started.error()});
        }
        isListening_ = true;
        // Ticks share the queue with received pages, so a source cannot be erased while one of its
        // pages is handled.
        heartbeatTimer_ = makeRepeatingTimer(kHeartbeatInterval, *queue_, [this] { heartbeatTick(); });
        return Ok{};
    });
}

void sACNDiscoveryReceiver::stopListening() {
    queue_->sync([this] { stopProcedure(); });
}

void sACNDiscoveryReceiver::stopProcedure() {
    // Makes a repeated stop harmless, such as the destructor's after an explicit one.
    if (!isListening_) return;
    // Cleared before the sockets close, so that socketDidClose ignores closings caused by this
    // stop.
    isListening_ = false;
    heartbeatTimer_.reset();
    for (const auto& [name, socket] : sockets_) socket->stopListening();
    sources_.clear();
}

Status<sACNComponentSocketError> sACNDiscoveryReceiver::listen(DatagramReceiver& socket,
                                                               const std::optional<std::string>& interfaceName) {
    return listenOnGroups(socket, interfaceName, ipMode_, std::string(ipv4UniverseDiscoveryAddress),
                          std::string(ipv6UniverseDiscoveryAddress));
}

std::set<std::string> sACNDiscoveryReceiver::currentInterfaces() const {
    return interfaceNamesOf(sockets_);
}

Status<sACNComponentSocketError> sACNDiscoveryReceiver::updateInterfaces(const std::set<std::string>& interfaces) {
    requireDiscoveryInterfaces(ipMode_, interfaces);
    return queue_->sync([&]() -> Status<sACNComponentSocketError> {
        const std::set<std::string> current = currentInterfaces();
        // An unchanged set leaves running sockets and their group memberships alone.
        if (interfaces == current) return Ok{};
        // Only ipv4Only gets here, as the check above throws for the other modes.
        if (interfaces.empty()) {
            sockets_.clear();
            auto& socket = sockets_.emplace("", makeSocket()).first->second;
            if (isListening_) return listen(*socket, std::nullopt);
            return Ok{};
        }
        // Without named interfaces the one socket held is the default one, which gives way to the
        // named ones.
        if (current.empty()) {
            sockets_.clear();
        } else {
            // Sockets on interfaces that stay are kept running. Going from {a, b} to {b, c} drops
            // a, leaves b untouched and makes c.
            std::erase_if(sockets_, [&](const auto& entry) { return !interfaces.contains(entry.first); });
        }
        for (const std::string& name : interfaces) {
            if (current.contains(name)) continue;
            auto& socket = sockets_.emplace(name, makeSocket()).first->second;
            // While stopped, the socket is only made; startListening starts it later.
            if (isListening_) {
                if (auto started = listen(*socket, name); !started) return started;
            }
        }
        return Ok{};
    });
}

void sACNDiscoveryReceiver::receivedMessage(const Uuid&, std::span<const std::uint8_t> data, const std::string&,
                                            std::uint16_t, ComponentSocketIPFamily) {
    auto root = parseRootLayer(data);
    if (!root) {
        // Only a bad root layer is logged. Packets that fail a later layer are dropped silently.
        delegateQueue_.async([delegates = delegates_, text = root.error().errorDescription()] {
            if (auto delegate = delegates->debugDelegate.lock()) delegate->debugLog(text);
        });
        return;
    }
    // Data packets share the port; synchronization packets fail the framing layer below.
    if (root->vector != RootLayer::Vector::extended) return;
    auto framing = parseUniverseDiscoveryFramingLayer(root->data);
    if (!framing) return;
    auto layer = parseUniverseDiscoveryLayer(framing->data);
    if (!layer) return;
    handleUniverseDiscoveryPage(root->cid, framing->sourceName, layer->page, layer->lastPage, layer->universes);
}

void sACNDiscoveryReceiver::handleUniverseDiscoveryPage(const Uuid& cid, const std::string& name, int page,
                                                        int lastPage, const std::vector<std::uint16_t>& universes) {
    DiscoveryReceiverSource* source = nullptr;
    if (auto* known = sources_.find(cid)) {
        source = known->get();
    } else {
        auto made = std::make_unique<DiscoveryReceiverSource>(name, queue_->clock());
        made->timer.start(kSourceTimeoutMs);
        source = sources_.insert(cid, std::move(made)).get();
    }
    // Each page counts as a sign of life, even one dropped just below as out of sequence.
    source->timer.reset();

    // A page out of sequence restarts the assembly; the list is judged only after a
    // complete run from page 0.
    if (page != 0 && page != source->nextPage) {
        source->nextUniverseIndex = 0;
        source->nextPage = 0;
        return;
    }
    if (page == 0) {
        source->nextUniverseIndex = 0;
        source->nextPage = 0;
    }

    const int start = source->nextUniverseIndex;
    const int count = static_cast<int>(universes.size());
    const int remaining = source->universeCount - start;
    // The size test comes first, since std::equal would otherwise read past the stored list.
    const bool stored = static_cast<int>(source->universes.size()) >= start + count &&
                        std::equal(universes.begin(), universes.end(), source->universes.begin() + start);
    // The last page must also end exactly where the stored list ends. With 1, 2, 3 stored, a
    // single page of 1, 2 matches as far as it goes, but 2 is not the remaining 3, so the list
    // counts as changed.
    const bool unchanged = count <= remaining && (page != lastPage || count == remaining) && stored;
    if (!unchanged) {
        source->dirty = true;
        // Cuts off the entries of later pages too, so those pages are appended afresh. With pages
        // 1, 2 and 3, 4 stored, a new page 0 of 1, 5 leaves 1, 5, and page 1 then adds 3, 4.
        source->universes.resize(static_cast<std::size_t>(start));
        source->universes.insert(source->universes.end(), universes.begin(), universes.end());
        source->universeCount = start + count;
    }

    if (page >= lastPage) {
        source->nextUniverseIndex = 0;
        source->nextPage = 0;
        // Sources repeat their lists, and a repeat without changes ends here.
        if (!source->dirty) return;
        source->dirty = false;
        // An unsorted list is kept but not reported. As dirty is already cleared, its repeats stay
        // quiet as well.
        if (!std::is_sorted(source->universes.begin(), source->universes.end())) return;
        source->lastNotifiedUniverseCount = source->universeCount;
        sACNDiscoveryReceiverSource report{cid, name, source->universes};
        schedule([report](sACNDiscoveryReceiverDelegate& delegate) {
            delegate.discoveryReceiverReceivedSource(report);
        });
        return;
    }
    source->nextUniverseIndex += count;
    source->nextPage += 1;
}

void sACNDiscoveryReceiver::heartbeatTick() {
    // Covers a tick that runs after stopProcedure has dropped the timer.
    if (!heartbeatTimer_) return;
    std::vector<Uuid> lost;
    // The predicate also collects the lost ids, which come out in the order the sources were first
    // heard. With a tick every 500 ms, a loss shows up to about half a second after the 20 s have
    // passed.
    sources_.eraseIf([&](const Uuid& cid, std::unique_ptr<DiscoveryReceiverSource>& source) {
        if (!source->timer.isExpired()) return false;
        lost.push_back(cid);
        return true;
    });
    if (!lost.empty()) {
        schedule([lost](sACNDiscoveryReceiverDelegate& delegate) { delegate.discoveryReceiverLostSources(lost); });
    }
}

void sACNDiscoveryReceiver::socketDidClose(const Uuid& socket, const std::optional<std::string>& error) {
    // A close without an error is not reported.
    if (!error || !isListening_) return;
    for (const auto& [name, candidate] : sockets_) {
        // A socket already replaced by updateInterfaces matches no entry, so its closing goes
        // unreported.
        if (candidate->id() != socket) continue;
        std::optional<std::string> interfaceName = interfaceNameOfSocket(name);
        schedule([interfaceName, text = *error](sACNDiscoveryReceiverDelegate& delegate) {
            delegate.discoveryReceiverSocketClosed(interfaceName, text);
        });
        return;
    }
}

void sACNDiscoveryReceiver::socketLog(const Uuid&, const std::string& message) {
    // The message is captured by value, since the reference need not last until the delegate queue
    // runs this.
    delegateQueue_.async([delegates = delegates_, message] {
        if (auto delegate = delegates->debugDelegate.lock()) delegate->debugSocketLog(message);
    });
}

}  // namespace pelomar::sacn
