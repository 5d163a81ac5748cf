/*
 * Carries a component's datagrams over one UDP socket per IP family of its mode and turns outcomes
 * into errors, log lines and delegate calls. A start opens sockets where needed, binds them and
 * then begins reading; each batch read is handed to the delegate as messages, and sends pick a
 * family from the host text. Queued reports and receive handlers share a small record with the id,
 * the delegate and a liveness flag, so they can still run once the socket is gone. Port reuse has
 * to be set before the bind, and joins use the interface stored by the last start.
 */
#include "protocols/sacn/ComponentSocket.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"

namespace pelomar::sacn {

namespace {

using SocketError = sACNComponentSocketError;

// Shifts the first letter by the distance between the ASCII cases: 't' - 'a' + 'A' gives 'T', so
// "transmit" becomes "Transmit". This holds only while every raw name starts with a lower-case
// ASCII letter.
std::string capitalised(ComponentSocketType type) {
    std::string text(rawValue(type));
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// An error description as an optional of it reads: nil, or Optional("...").
std::string optionalText(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

// A colon appears in every IPv6 address text and in no dotted IPv4 one, so no parsing is needed. A
// host name has no colon either and therefore counts as IPv4.
bool isIPv6Address(const std::string& host) {
    return host.find(':') != std::string::npos;
}

}  // namespace

// What queued reports need; it outlives the socket, and `alive` tells them it is gone.
struct ComponentSocketReports {
    Uuid id;
    // Not owned. Follow it only after seeing `alive` true, as the delegate need not outlive the
    // socket by any time.
    ComponentSocketDelegate* delegate;
    bool alive = true;  // read and written on the delegate queue only
};

// The receive error handler keeps a raw pointer to this object, so it must stay at one address for
// as long as `alive` is true.
struct ComponentSocket::Impl {
    Impl(ComponentSocketType t, sACNIPMode m, std::uint16_t p, dispatch::Queue& q, ComponentSocketDelegate& d)
        : type(t), ipMode(m), port(p), delegateQueue(q),
          reports(std::make_shared<ComponentSocketReports>(ComponentSocketReports{Uuid::generate(), &d})) {}

    const ComponentSocketType type;
    const sACNIPMode ipMode;
    const std::uint16_t port;
    dispatch::Queue& delegateQueue;
    std::shared_ptr<ComponentSocketReports> reports;
    // Written by each start and kept through a close; join reads it to choose the interface for a
    // group.
    std::optional<std::string> interfaceName;
    // Stays set once asked for, so a later start that opens fresh sockets applies port reuse to
    // them again.
    bool reusePort = false;
    bool bound = false;  // the sockets have been bound (or tried to be) since they were opened
    std::unique_ptr<net::UdpSocket> ipv4;
    std::unique_ptr<net::UdpSocket> ipv6;
    // Each family's datagrams of a sendBatch (IPv4 first) and the index of each among the
    // messages, kept from one batch to the next.
    std::array<std::vector<net::OutgoingDatagram>, 2> batch;
    std::array<std::vector<std::size_t>, 2> batchIndex;

    // With the transmit type, "Could not bind" becomes "<id>: Could not bind transmit socket."
    std::string message(std::string_view what) const {
        return reports->id.toString() + ": " + std::string(what) + " " + std::string(rawValue(type)) + " socket.";
    }

    // Fresh sockets for the families of the mode; a closed socket cannot be bound again.
    void openSockets() {
        ipv4.reset();
        ipv6.reset();
        // A family outside the mode stays null, and null is how sending and joining learn that it
        // is not served.
        if (usesIPv4(ipMode)) ipv4 = std::make_unique<net::UdpSocket>(net::IpVersion::v4);
        if (usesIPv6(ipMode)) ipv6 = std::make_unique<net::UdpSocket>(net::IpVersion::v6);
    }

    // IPv4 comes first. An empty result means nothing is open, which start, stop and the error
    // handler use as their test. The pointers are borrowed and dangle after closeAll or
    // openSockets.
    std::vector<net::UdpSocket*> sockets() const {
        std::vector<net::UdpSocket*> all;
        if (ipv4) all.push_back(ipv4.get());
        if (ipv6) all.push_back(ipv6.get());
        return all;
    }

    // Null when the mode leaves the family out or the sockets are closed, so callers must check
    // before use.
    net::UdpSocket* socketFor(const std::string& address) const {
        return isIPv6Address(address) ? ipv6.get() : ipv4.get();
    }

    // Reports reach the delegate on its queue; from that queue they go at once, so a
    // send's line is not queued behind the rest of the owner's work.
    template <typename F>
    void report(F&& call) {
        if (delegateQueue.isCurrent()) {
            if (reports->alive) call(*reports->delegate, reports->id);
            return;
        }
        // Captures the shared record, not `this`, because the socket may be destroyed before the
        // queue gets here. The flag is read when the call runs, so a report queued before the
        // destruction is dropped.
        delegateQueue.async([reports = reports, call = std::forward<F>(call)] {
            if (reports->alive) call(*reports->delegate, reports->id);
        });
    }

    void log(std::string text) {
        report([text = std::move(text)](ComponentSocketDelegate& d, const Uuid& id) { d.socketLog(id, text); });
    }

    // On any thread while the socket lives, as its delegate outlives it.
    bool wantsLog() const { return reports->delegate->wantsSocketLog(); }

    // Empties the pointers as well as closing the sockets, so that an empty sockets() reliably
    // means closed and the next start opens new ones.
    void closeAll() {
        for (net::UdpSocket* socket : sockets()) socket->close();
        ipv4.reset();
        ipv6.reset();
        bound = false;
    }
};

// Opens no system socket yet; enableReusePort or startListening does. A send before either only
// logs that there is no socket.
ComponentSocket::ComponentSocket(ComponentSocketType type, sACNIPMode ipMode, std::uint16_t port,
                                 dispatch::Queue& delegateQueue, ComponentSocketDelegate& delegate)
    : impl_(std::make_unique<Impl>(type, ipMode, port, delegateQueue, delegate)) {}

ComponentSocket::~ComponentSocket() {
    // Cleared before closing, so that neither reports already queued nor any caused by the close
    // reach the delegate. The flag has no lock, which is why destruction belongs on the delegate
    // queue.
    impl_->reports->alive = false;
    impl_->closeAll();
}

const Uuid& ComponentSocket::id() const {
    return impl_->reports->id;
}

ComponentSocketType ComponentSocket::socketType() const {
    return impl_->type;
}

sACNIPMode ComponentSocket::ipMode() const {
    return impl_->ipMode;
}

std::uint16_t ComponentSocket::port() const {
    return impl_->port;
}

const std::optional<std::string>& ComponentSocket::interfaceName() const {
    return impl_->interfaceName;
}

Status<sACNComponentSocketError> ComponentSocket::enableReusePort() {
    impl_->reusePort = true;
    // Port reuse counts only if set before the bind, so bound sockets are replaced by fresh ones.
    // Clearing `bound` makes the next startListening bind exactly these instead of opening others
    // without the option. Until that start, nothing is received.
    if (impl_->sockets().empty() || impl_->bound) {
        impl_->openSockets();
        impl_->bound = false;
    }
    for (net::UdpSocket* socket : impl_->sockets()) {
        if (!socket->enablePortReuse().ok()) {
            return fail(SocketError{SocketError::Kind::couldNotEnablePortReuse, {}, {}});
        }
    }
    return Ok{};
}

Status<sACNComponentSocketError> ComponentSocket::join(const std::string& multicastGroup) {
    if (impl_->type == ComponentSocketType::transmit) return Ok{};
    net::UdpSocket* socket = impl_->socketFor(multicastGroup);
    // The interface is the one from the last start, so joins belong after startListening. With no
    // socket for the group's family the null test stops the call, and the result is couldNotJoin
    // naming the group.
    const bool joined = socket != nullptr &&
                        (impl_->interfaceName ? socket->joinGroupOnInterface(multicastGroup, *impl_->interfaceName)
                                              : socket->joinGroupOnDefaultInterface(multicastGroup))
                            .ok();
    if (!joined) return fail(SocketError{SocketError::Kind::couldNotJoin, multicastGroup, {}});
    return Ok{};
}

Status<sACNComponentSocketError> ComponentSocket::leave(const std::string& multicastGroup) {
    if (impl_->type == ComponentSocketType::transmit) return Ok{};
    net::UdpSocket* socket = impl_->socketFor(multicastGroup);
    if (socket == nullptr || !socket->leaveGroup(multicastGroup).ok()) {
        return fail(SocketError{SocketError::Kind::couldNotLeave, multicastGroup, {}});
    }
    return Ok{};
}

Status<sACNComponentSocketError> ComponentSocket::startListening(const std::optional<std::string>& interfaceName) {
    // Thrown before any state changes, so a running socket carries on. Mode ipv4And6 needs the
    // interface too, even though it includes IPv4.
    if (!interfaceName && impl_->ipMode != sACNIPMode::ipv4Only) {
        throw std::logic_error("a component socket for IPv6 needs an interface");
    }
    impl_->interfaceName = interfaceName;
    // Sockets opened for port reuse and not yet bound are the ones to bind; a socket once
    // bound cannot be bound again, so any other start opens fresh ones.
    if (impl_->sockets().empty() || impl_->bound) {
        impl_->openSockets();
        if (impl_->reusePort) {
            for (net::UdpSocket* socket : impl_->sockets()) {
                if (!socket->enablePortReuse().ok()) {
                    return fail(SocketError{SocketError::Kind::couldNotEnablePortReuse, {}, {}});
                }
            }
        }
    }
    // Set before the first bind is tried. If IPv4 binds and IPv6 then fails, the next start sees
    // the flag and opens fresh sockets instead of binding the IPv4 one twice.
    impl_->bound = true;
    const SocketError bindError{SocketError::Kind::couldNotBind, {}, impl_->message("Could not bind")};
    if (impl_->type == ComponentSocketType::transmit) {
        for (net::UdpSocket* socket : impl_->sockets()) {
            const auto bound = interfaceName ? socket->bindToPortOnInterface(impl_->port, *interfaceName)
                                             : socket->bindToPortOnAllInterfaces(impl_->port);
            if (!bound.ok()) return fail(bindError);
            // Transmit sockets from the factory ask for port 0, so the real number is known only
            // after the bind. If it cannot be read, the line shows 0.
            const auto local = socket->localEndpoint();
            impl_->log("Successfully bound unicast to port: " + std::to_string(local.ok() ? local->port : 0) +
                       " on interface: " + interfaceName.value_or("all"));
        }
        // Linux sends multicast out of the default route's interface unless told otherwise,
        // for IPv4 as for IPv6, so a named interface is set as the outgoing one for both.
        if (interfaceName) {
            const SocketError interfaceError{SocketError::Kind::couldNotAssignMulticastInterface,
                                             {},
                                             impl_->message("Could not assign interface for sending multicast on")};
            for (net::UdpSocket* socket : impl_->sockets()) {
                if (!socket->setMulticastInterface(*interfaceName).ok()) return fail(interfaceError);
            }
        }
    } else {
        for (net::UdpSocket* socket : impl_->sockets()) {
            // The named interface plays no part in this bind; it takes effect in join. On Linux a
            // socket bound to one interface's unicast address would not get multicast datagrams.
            if (!socket->bindToPortOnAllInterfaces(impl_->port).ok()) return fail(bindError);
        }
        impl_->log("Successfully bound multicast to port: " + std::to_string(impl_->port));
    }
    // Transmit sockets start reading as well, so replies to their port reach the delegate.
    for (net::UdpSocket* socket : impl_->sockets()) {
        const auto family =
            socket->ipVersion() == net::IpVersion::v6 ? ComponentSocketIPFamily::IPv6 : ComponentSocketIPFamily::IPv4;
        Impl* impl = impl_.get();
        const auto started = socket->startReceivingBatches(
            impl_->delegateQueue,
            [reports = impl_->reports, family](std::span<const net::ReceivedDatagram> datagrams) {
                // Batches may have been queued before the socket was destroyed; the delegate must
                // not be touched then.
                if (!reports->alive) return;
                std::vector<ComponentSocketMessage> messages;
                messages.reserve(datagrams.size());
                // Asked once per batch, so all its datagrams are treated alike and no text is
                // built when nobody reads it.
                const bool logging = reports->delegate->wantsSocketLog();
                for (const net::ReceivedDatagram& datagram : datagrams) {
                    // A sender without an address text is dropped without a word.
                    if (datagram.from->address.empty()) continue;
                    if (logging) {
                        reports->delegate->socketLog(
                            reports->id, "Socket received data of length " + std::to_string(datagram.bytes.size()) +
                                             ", from " + std::string(rawValue(family)) + " " +
                                             datagram.from->address + ":" + std::to_string(datagram.from->port));
                    }
                    // Copies no payload: the data span and the host pointer lead into the batch,
                    // so they hold only during the delegate call below.
                    messages.push_back({datagram.bytes, &datagram.from->address, datagram.from->port, family});
                }
                // Checked again because the delegate may have destroyed the socket while taking
                // log lines. A batch whose datagrams were all dropped makes no call.
                if (reports->alive && !messages.empty()) reports->delegate->receivedMessages(reports->id, messages);
            },
            // The library socket is done for: it closes, and the owner hears why.
            [reports = impl_->reports, impl](const net::SocketError& error) {
                // `alive` must be tested first, since `impl` may be gone otherwise. The empty test
                // keeps a close to one report: in ipv4And6 an IPv4 error closes both families, and
                // a later IPv6 error finds nothing open.
                if (!reports->alive || impl->sockets().empty()) return;
                impl->closeAll();
                const std::string text = error.errorDescription();
                impl->log(capitalised(impl->type) + " socket did close, with error " + optionalText(text));
                impl->report([text](ComponentSocketDelegate& d, const Uuid& id) { d.socketDidClose(id, text); });
            },
            impl_->reports->delegate->handlesDatagramsWithoutWaiting() ? net::BatchDelivery::onReadingThreadWhenIdle
                                                                       : net::BatchDelivery::queued);
        if (!started.ok()) {
            return fail(SocketError{SocketError::Kind::couldNotReceive, {}, impl_->message("Could not receive on")});
        }
    }
    return Ok{};
}

// Returns no result: a failure, including a missing socket for the host's family, shows only as a
// log line.
void ComponentSocket::send(std::span<const std::uint8_t> message, const std::string& host, std::uint16_t port) {
    net::UdpSocket* socket = impl_->socketFor(host);
    std::optional<std::string> error;
    if (socket == nullptr) {
        error = "no " + std::string(isIPv6Address(host) ? "IPv6" : "IPv4") + " socket";
    } else if (const auto sent = socket->sendTo(message, host, port); !sent.ok()) {
        error = sent.error().errorDescription();
    }
    if (!error) {
        // Only the success line depends on the delegate's wish; failures are logged regardless.
        if (!impl_->wantsLog()) return;
        impl_->log(capitalised(impl_->type) + " socket did send data");
    } else {
        impl_->log(capitalised(impl_->type) + " socket did not send data due to error " + optionalText(error));
    }
}

void ComponentSocket::sendBatch(std::span<const Message> messages) {
    // The failures by index, ascending once both families are sent; most batches have none.
    std::vector<std::pair<std::size_t, std::string>> errors;
    for (std::size_t family = 0; family < 2; ++family) {
        // Clearing keeps the capacity, so steady sending soon stops allocating. As the lists are
        // shared, two batches must not run at the same time on one socket.
        impl_->batch[family].clear();
        impl_->batchIndex[family].clear();
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& message = messages[i];
        const bool v6 = isIPv6Address(*message.host);
        if ((v6 ? impl_->ipv6 : impl_->ipv4) == nullptr) {
            errors.emplace_back(i, "no " + std::string(v6 ? "IPv6" : "IPv4") + " socket");
            continue;
        }
        // The bool serves as index, false for IPv4 and true for IPv6. Messages of families IPv4,
        // IPv6, IPv4 give index lists {0, 2} and {1}.
        impl_->batch[v6].push_back({message.bytes, *message.host, message.port});
        impl_->batchIndex[v6].push_back(i);
    }
    for (std::size_t family = 0; family < 2; ++family) {
        if (impl_->batch[family].empty()) continue;
        net::UdpSocket& socket = family == 1 ? *impl_->ipv6 : *impl_->ipv4;
        for (const auto& failure : socket.sendBatch(impl_->batch[family])) {
            // The failure's index counts within its family's batch, so it is mapped back: with
            // lists {0, 2} and {1}, IPv4 failure 1 is message 2.
            errors.emplace_back(impl_->batchIndex[family][failure.index], failure.error.errorDescription());
        }
    }
    const bool logSent = impl_->wantsLog();
    if (errors.empty() && !logSent) return;
    // Missing sockets are noted before anything is sent, so the list can read 1, 0 when message 1
    // had no socket and message 0 failed in sending.
    std::sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto error = errors.begin();
    // Walks messages and sorted failures side by side. This needs ascending indexes without
    // repeats, or the iterator would stick and later failures would be logged as sent.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (error != errors.end() && error->first == i) {
            impl_->log(capitalised(impl_->type) + " socket did not send data due to error " +
                       optionalText(error->second));
            ++error;
        } else if (logSent) {
            impl_->log(capitalised(impl_->type) + " socket did send data");
        }
    }
}

void ComponentSocket::stopListening() {
    // Makes a second stop, or a stop after an error close, silent.
    if (impl_->sockets().empty()) return;
    impl_->closeAll();
    impl_->log(capitalised(impl_->type) + " socket did close, with error " + optionalText(std::nullopt));
    // On the delegate queue this reaches the owner before stopListening returns, after the log
    // line.
    impl_->report([](ComponentSocketDelegate& d, const Uuid& id) { d.socketDidClose(id, std::nullopt); });
}

std::unique_ptr<DatagramSender> ComponentSocketFactory::makeTransmitSocket(sACNIPMode ipMode,
                                                                           dispatch::Queue& delegateQueue,
                                                                           ComponentSocketDelegate& delegate) {
    return std::make_unique<ComponentSocket>(ComponentSocketType::transmit, ipMode, 0, delegateQueue, delegate);
}

std::unique_ptr<DatagramReceiver> ComponentSocketFactory::makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                                            dispatch::Queue& delegateQueue,
                                                                            ComponentSocketDelegate& delegate) {
    // The request goes to the member kept by the factory, unlike transmitting, where each call
    // makes its own ComponentSocket.
    return receiveSockets_.makeReceiveSocket(ipMode, port, delegateQueue, delegate);
}

}  // namespace pelomar::sacn
