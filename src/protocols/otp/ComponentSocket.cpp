/*
 * Runs the UDP sockets behind one component socket: opens them by type and IP mode, binds them,
 * joins groups, sends by the family of the host text and passes received datagrams to a weakly
 * held delegate. Set the delegate and enable port reuse before startListening, since the delivery
 * mode is read from the delegate when receiving starts and reuse has to be in place at the bind.
 * The delegate sits in a slot with its own mutex, apart from mutex_, which covers the membership
 * bookkeeping. After close, the next enablePortReuse or startListening opens new sockets.
 */
#include "protocols/otp/ComponentSocket.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/net/UdpSocket.h"

namespace pelomar::otp {

std::string_view rawValue(ComponentSocketType type) {
    switch (type) {
        case ComponentSocketType::unicast: return "unicast";
        case ComponentSocketType::multicastv4: return "multicast V4";
        case ComponentSocketType::multicastv6: return "multicast V6";
    }
    return {};
}

// Searches through rawValue, so the two directions cannot disagree; a new type has to be added to
// this list as well. The match is case-sensitive: "Multicast V4", as socketTypeName writes it,
// gives no value.
std::optional<ComponentSocketType> componentSocketTypeFromRawValue(std::string_view text) {
    for (ComponentSocketType type :
         {ComponentSocketType::unicast, ComponentSocketType::multicastv4, ComponentSocketType::multicastv6}) {
        if (rawValue(type) == text) return type;
    }
    return std::nullopt;
}

std::string socketTypeName(ComponentSocketType type) {
    std::string name(rawValue(type));
    bool wordStart = true;
    for (char& c : name) {
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        if (wordStart) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        wordStart = c == ' ';
    }
    return name;
}

std::string ComponentSocketError::logDescription() const {
    switch (kind) {
        case Kind::couldNotJoin: return "Could not join multicast group " + multicastGroup;
        case Kind::couldNotLeave: return "Could not leave multicast group " + multicastGroup;
        case Kind::couldNotBind: return message;
        case Kind::couldNotAssignMulticastInterface: return message;
        case Kind::couldNotReceive: return message;
        case Kind::couldNotEnablePortReuse: return "Could not enable port reuse";
    }
    return {};
}

namespace {

// An IPv6 address in text form contains a colon and a dotted IPv4 address does not. A host name
// has none either and so counts as IPv4.
bool isIPv6Text(std::string_view address) {
    return address.find(':') != std::string_view::npos;
}

}  // namespace

// Has its own mutex because startReceiving looks up the delegate while openMembershipSocket runs
// with mutex_ held; locking mutex_ again there would deadlock.
struct ComponentSocket::DelegateSlot {
    mutable std::mutex mutex;
    std::weak_ptr<ComponentSocketDelegate> delegate;

    // Returns a strong reference and releases the lock, so the delegate's methods run unlocked and
    // may call setDelegate themselves.
    std::shared_ptr<ComponentSocketDelegate> get() const {
        std::lock_guard lock(mutex);
        return delegate.lock();
    }

    void received(std::span<const net::ReceivedDatagram> datagrams, bool isIPv6) const {
        // Held for the whole batch: the delegate stays alive until the last datagram is handled,
        // and a delegate set meanwhile takes over from the next batch. Whether to log is likewise
        // asked once per batch.
        auto target = get();
        if (!target) return;
        const bool logging = target->wantsSocketDebugLog();
        for (const net::ReceivedDatagram& datagram : datagrams) {
            const net::Endpoint& from = *datagram.from;
            // A datagram without a source address is dropped, neither logged nor delivered.
            if (from.address.empty()) continue;
            if (logging) {
                target->socketDebugLog("Socket received data of length " + std::to_string(datagram.bytes.size()) +
                                       ", from " + (isIPv6 ? "IPv6" : "IPv4") + " " + from.address + ":" +
                                       std::to_string(from.port));
            }
            target->receivedMessage(datagram.bytes, from.address, from.port, isIPv6);
        }
    }
};

// memberships_ gets two callbacks, one that joins a group on a given socket and one that supplies
// a further socket. Both capture this, which holds because the object cannot be copied or moved.
// memberships_ is declared last and so is destroyed before the sockets it was given.
ComponentSocket::ComponentSocket(ComponentSocketSettings settings, dispatch::Queue& delegateQueue)
    : settings_(std::move(settings)),
      delegateQueue_(delegateQueue),
      delegate_(std::make_shared<DelegateSlot>()),
      memberships_([this](net::MulticastSocketOps& socket,
                          const std::string& group) { return joinOnInterface(socket, group); },
                   [this]() -> net::MulticastSocketOps* { return openMembershipSocket(); }) {
    openSockets();
}

// Defined here because destroying the unique_ptr members needs the full net::UdpSocket type, which
// the header only declares.
ComponentSocket::~ComponentSocket() = default;

// A multicast type fixes the family and ignores ipMode; a unicast socket takes each family its
// mode does not exclude. Repeated calls replace only missing or closed sockets, so options set on
// an open one survive.
void ComponentSocket::openSockets() {
    const bool wantsV4 = settings_.socketType == ComponentSocketType::multicastv4 ||
                         (settings_.socketType == ComponentSocketType::unicast &&
                          settings_.ipMode != OTPIPMode::ipv6Only);
    const bool wantsV6 = settings_.socketType == ComponentSocketType::multicastv6 ||
                         (settings_.socketType == ComponentSocketType::unicast &&
                          settings_.ipMode != OTPIPMode::ipv4Only);
    std::lock_guard lock(mutex_);
    if (wantsV4 && (!v4_ || !v4_->isOpen())) v4_ = std::make_unique<net::UdpSocket>(net::IpVersion::v4);
    if (wantsV6 && (!v6_ || !v6_->isOpen())) v6_ = std::make_unique<net::UdpSocket>(net::IpVersion::v6);
}

void ComponentSocket::setDelegate(std::weak_ptr<ComponentSocketDelegate> delegate) {
    std::lock_guard lock(delegate_->mutex);
    delegate_->delegate = std::move(delegate);
}

void ComponentSocket::debugLog(const std::string& text) const {
    if (auto target = delegate_->get()) target->socketDebugLog(text);
}

bool ComponentSocket::debugLogging() const {
    auto target = delegate_->get();
    return target && target->wantsSocketDebugLog();
}

// A failure is reported even when the delegate wants no debug lines; the success line is built
// only when it does.
void ComponentSocket::logSent(const std::optional<std::string>& error) const {
    if (!error) {
        if (debugLogging()) debugLog(socketTypeName(settings_.socketType) + " socket did send data");
        return;
    }
    debugLog(socketTypeName(settings_.socketType) + " socket did not send data due to error " + *error);
}

// For the text "Could not bind" on an IPv4 multicast socket this gives the CID followed by ":
// Could not bind multicast V4 socket."
std::string ComponentSocket::failureMessage(std::string_view what) const {
    return settings_.cid.toString() + ": " + std::string(what) + " " + std::string(rawValue(settings_.socketType)) +
           " socket.";
}

Status<ComponentSocketError> ComponentSocket::enablePortReuse() {
    // After a close this opens the new sockets here, so that startListening finds them open and
    // binds the very ones that have reuse set.
    openSockets();
    for (net::UdpSocket* socket : {v4_.get(), v6_.get()}) {
        if (socket && !socket->enablePortReuse().ok()) {
            return fail(ComponentSocketError{ComponentSocketError::Kind::couldNotEnablePortReuse});
        }
    }
    return Ok{};
}

Status<ComponentSocketError> ComponentSocket::startListening(std::span<const std::string> multicastGroups) {
    using Kind = ComponentSocketError::Kind;
    openSockets();
    const bool unicast = settings_.socketType == ComponentSocketType::unicast;
    const std::array<net::UdpSocket*, 2> sockets{v4_.get(), v6_.get()};

    for (net::UdpSocket* socket : sockets) {
        if (!socket) continue;
        // The multicast socket binds to all interfaces because one bound to a single unicast
        // address would not receive datagrams addressed to a group. The interface is chosen at the
        // join instead.
        const bool bound = unicast ? socket->bindToPortOnInterface(settings_.port, settings_.interface).ok()
                                   : socket->bindToPortOnAllInterfaces(settings_.port).ok();
        if (!bound) return fail(ComponentSocketError{Kind::couldNotBind, {}, failureMessage("Could not bind")});
    }
    if (unicast) {
        debugLog("Successfully bound unicast to port: " + std::to_string(localPort()) +
                 " on interface: " + settings_.interface);
        // The unicast socket sends all multicast; without an explicit interface the kernel
        // would pick the default route's, for IPv4 as for IPv6.
        for (net::UdpSocket* socket : sockets) {
            if (socket && !socket->setMulticastInterface(settings_.interface).ok()) {
                return fail(ComponentSocketError{
                    Kind::couldNotAssignMulticastInterface, {},
                    failureMessage("Could not assign interface(s) for sending multicast on")});
            }
        }
    } else {
        debugLog("Successfully bound multicast to port: " + std::to_string(settings_.port) +
                 " on interface: " + settings_.interface);
    }

    // Receiving starts before the joins, so datagrams of the first groups are already read while
    // later groups are being joined.
    for (net::UdpSocket* socket : sockets) {
        if (socket && !startReceiving(*socket, socket == v6_.get())) {
            return fail(ComponentSocketError{Kind::couldNotReceive, {}, failureMessage("Could not receive on")});
        }
    }

    // A unicast socket ignores the groups. The first failed join ends the loop: if the second of
    // three fails, the first stays joined, the third is not tried and the error names the second.
    if (!unicast) {
        for (const std::string& group : multicastGroups) {
            if (!joinMulticastGroup(group)) return fail(ComponentSocketError{Kind::couldNotJoin, group});
        }
    }
    return Ok{};
}

// The delivery mode is fixed here; a delegate set later receives datagrams but does not change it,
// and without a delegate it is queued. The handler captures the slot rather than this, so it does
// not depend on the ComponentSocket still existing.
bool ComponentSocket::startReceiving(net::UdpSocket& socket, bool isIPv6) {
    const auto target = delegate_->get();
    const auto delivery = target && target->handlesDatagramsWithoutWaiting() ? net::BatchDelivery::onReadingThreadWhenIdle
                                                                            : net::BatchDelivery::queued;
    return socket
        .startReceivingBatches(
            delegateQueue_,
            [slot = delegate_, isIPv6](std::span<const net::ReceivedDatagram> datagrams) {
                slot->received(datagrams, isIPv6);
            },
            {}, delivery)
        .ok();
}

// Supplies memberships_ with one more socket on the same port, which is why reuse must be enabled
// here and on the first socket too. On failure the new socket is destroyed and null returned. The
// pointer handed out stays valid when extra_ grows, since the vector moves only the owning
// pointers.
net::UdpSocket* ComponentSocket::openMembershipSocket() {
    const bool isIPv6 = settings_.socketType == ComponentSocketType::multicastv6;
    auto socket = std::make_unique<net::UdpSocket>(isIPv6 ? net::IpVersion::v6 : net::IpVersion::v4);
    if (!socket->enablePortReuse().ok() || !socket->bindToPortOnAllInterfaces(settings_.port).ok() ||
        !startReceiving(*socket, isIPv6)) {
        return nullptr;
    }
    extra_.push_back(std::move(socket));
    return extra_.back().get();
}

Status<net::SocketError> ComponentSocket::joinOnInterface(net::MulticastSocketOps& socket,
                                                          const std::string& group) const {
    return socket.joinGroupOnInterface(group, settings_.interface);
}

// Null when the socket has no member of that family, such as an IPv6 host with an IPv4-only
// unicast socket. Takes mutex_, so it must not be called with the mutex held.
net::UdpSocket* ComponentSocket::socketForAddress(std::string_view address) const {
    std::lock_guard lock(mutex_);
    return isIPv6Text(address) ? v6_.get() : v4_.get();
}

void ComponentSocket::send(ByteView bytes, const std::string& host, std::uint16_t port) {
    net::UdpSocket* socket = socketForAddress(host);
    if (!socket) return;
    auto sent = socket->sendTo(bytes, host, port);
    logSent(sent.ok() ? std::nullopt : std::optional(sent.error().errorDescription()));
}

void ComponentSocket::sendBatch(std::span<const Datagram> datagrams) {
    std::array<net::UdpSocket*, 2> sockets{};
    {
        // Only the pointers are read under the lock; sending and the delegate's log calls run
        // without it.
        std::lock_guard lock(mutex_);
        sockets = {v4_.get(), v6_.get()};
    }
    // Each family's datagrams in their order; one without a socket of its family is
    // skipped, as send skips it.
    std::vector<std::optional<std::string>> errors(datagrams.size());
    std::vector<bool> handed(datagrams.size(), false);
    for (net::UdpSocket* socket : sockets) {
        if (!socket) continue;
        const bool v6 = socket == sockets[1];
        std::vector<net::OutgoingDatagram> batch;
        // Maps a position in this family's batch back to the caller's list. With hosts IPv4, IPv6,
        // IPv4 the IPv4 pass has indices {0, 2}, so a failure at index 1 lands in errors[2].
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            if (isIPv6Text(*datagrams[i].host) != v6) continue;
            batch.push_back({datagrams[i].bytes, *datagrams[i].host, datagrams[i].port});
            indices.push_back(i);
            handed[i] = true;
        }
        if (batch.empty()) continue;
        for (const auto& failure : socket->sendBatch(batch)) {
            errors[indices[failure.index]] = failure.error.errorDescription();
        }
    }
    // Logged after both passes, so the lines follow the caller's order rather than the grouping by
    // family. A datagram no socket took gets no line.
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        if (handed[i]) logSent(errors[i]);
    }
}

bool ComponentSocket::joinMulticastGroup(const std::string& group) {
    if (settings_.socketType == ComponentSocketType::unicast) {
        net::UdpSocket* socket = socketForAddress(group);
        return socket && socket->joinGroupOnInterface(group, settings_.interface).ok();
    }
    std::lock_guard lock(mutex_);
    net::UdpSocket* first = settings_.socketType == ComponentSocketType::multicastv4 ? v4_.get() : v6_.get();
    // A join does not reopen a closed socket; that is left to startListening.
    if (!first || !first->isOpen()) return false;
    // The first socket is registered at the first join, not at construction, because openSockets
    // may replace it after a close.
    if (memberships_.socketCount() == 0) memberships_.addSocket(*first);
    return memberships_.join(group);
}

bool ComponentSocket::leaveMulticastGroup(const std::string& group) {
    if (settings_.socketType != ComponentSocketType::unicast) {
        std::lock_guard lock(mutex_);
        // The group may be joined on one of the extra sockets, so memberships_ has to do the
        // leaving. Otherwise the lock ends with this block before socketForAddress takes it again.
        if (memberships_.holds(group)) return memberships_.leave(group);
    }
    net::UdpSocket* socket = socketForAddress(group);
    return socket && socket->leaveGroup(group).ok();
}

void ComponentSocket::close() {
    {
        std::lock_guard lock(mutex_);
        // The two main sockets are closed but kept; openSockets sees that they are not open and
        // replaces them.
        if (v4_) v4_->close();
        if (v6_) v6_->close();
        // Closing dropped every membership; the sockets beyond the first are not needed now.
        extra_.clear();
        memberships_.clear();
    }
    // Runs after the lock is released, so the delegate may call methods such as localPort that
    // take mutex_.
    debugLog(socketTypeName(settings_.socketType) + " socket did close, with error nil");
}

std::size_t ComponentSocket::multicastSocketCount() const {
    std::lock_guard lock(mutex_);
    // Before the first join memberships_ has no socket although the main one exists, hence at
    // least 1.
    return std::max<std::size_t>(memberships_.socketCount(), 1);
}

// Asks IPv4 first, so with both families and port 0, where each bind gets its own port, the result
// is the IPv4 one.
std::uint16_t ComponentSocket::localPort() const {
    std::lock_guard lock(mutex_);
    for (net::UdpSocket* socket : {v4_.get(), v6_.get()}) {
        if (!socket) continue;
        if (auto local = socket->localEndpoint(); local.ok()) return local->port;
    }
    return 0;
}

// Matches ComponentSocketFactory. The socket keeps a reference to delegateQueue, so the queue must
// outlive it.
std::unique_ptr<ComponentSocketOps> makeComponentSocket(const ComponentSocketSettings& settings,
                                                        dispatch::Queue& delegateQueue) {
    return std::make_unique<ComponentSocket>(settings, delegateQueue);
}

}  // namespace pelomar::otp
