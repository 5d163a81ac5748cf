/*
 * Lets several receivers on one port use the same system UDP sockets instead of opening their own.
 * makeReceiveSocket() gets a matching Share from the registry and wraps it in a
 * SharedReceiveSocket, whose Listener record is what the share keeps. Starting opens or reuses an
 * interface's system sockets, joining adds a route from a group to the listener, and deliver()
 * sorts a batch by universe along those routes. A socket has to be started before it joins. The
 * registry has a mutex; the share has none and relies on its queue for order.
 */
#include "protocols/sacn/SharedReceiveSockets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base/ByteOrder.h"
#include "app/dispatch/Queue.h"
#include "app/net/MulticastMemberships.h"
#include "app/net/UdpSocket.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/MulticastAddress.h"
#include "protocols/sacn/RootLayer.h"

namespace pelomar::sacn {

namespace {

using Error = sACNComponentSocketError;

constexpr std::size_t kUniverseOffset = kRootLayerLength + kDataFramingUniverseOffset;

// The universe of an E1.31 data packet, read in place; none for any other datagram.
std::optional<std::uint16_t> dataPacketUniverse(std::span<const std::uint8_t> bytes) {
    // Only the two vectors are compared, so a datagram that passes may still fail the full parse.
    // A root vector of 8 gives none, and deliver() then treats the datagram as belonging to no
    // universe.
    if (readBigEndian<std::uint32_t>(bytes, kRootVectorOffset) != static_cast<std::uint32_t>(RootLayer::Vector::data) ||
        readBigEndian<std::uint32_t>(bytes, kRootLayerLength + kDataFramingVectorOffset) != kDataFramingVector) {
        return std::nullopt;
    }
    return readBigEndian<std::uint16_t>(bytes, kUniverseOffset);
}

// The universe whose group this is, spelled as the receivers spell it; none for another.
std::optional<std::uint16_t> universeOfGroup(const std::string& group) {
    // Large enough for both families: inet_pton writes 4 bytes for IPv4 and 16 for IPv6.
    std::array<std::uint8_t, 16> address{};
    if (inet_pton(AF_INET, group.c_str(), address.data()) == 1) {
        // The last two bytes hold the universe: an address ending in .1.44 gives 1 << 8 | 44 =
        // 300.
        const auto universe = static_cast<std::uint16_t>(address[2] << 8 | address[3]);
        // Other addresses also decode to some number, so the group counts only if building the
        // address from that number gives the same text back.
        if (group == ipv4MulticastAddress(universe)) return universe;
    } else if (inet_pton(AF_INET6, group.c_str(), address.data()) == 1) {
        // Each byte of the universe sits in the low half of its own 16-bit group: an address
        // ending in :1:2c gives 1 << 8 | 0x2c = 300.
        const auto universe = static_cast<std::uint16_t>(address[13] << 8 | address[15]);
        if (group == ipv6MulticastAddress(universe)) return universe;
    }
    return std::nullopt;
}

// Numeric IPv6 text contains a colon and dotted IPv4 text does not, so no parsing is needed.
bool isIPv6Group(const std::string& group) {
    return group.find(':') != std::string::npos;
}

std::string message(const Uuid& id, std::string_view what) {
    return id.toString() + ": " + std::string(what) + " receive socket.";
}

// "nil" or Optional("..."), as the component socket writes an error that may be absent.
std::string optionalText(const std::optional<std::string>& text) {
    return text ? "Optional(\"" + *text + "\")" : "nil";
}

// One shared receive socket as its share sees it.
struct Listener {
    // Held by shared pointer, so that calls queued for the delegate can outlast the socket object
    // and still check `alive`.
    explicit Listener(ComponentSocketDelegate& d) : id(Uuid::generate()), delegate(&d) {}

    Uuid id;
    // Not owned. It has to stay valid until the socket is destroyed, after which `alive` keeps
    // calls away from it.
    ComponentSocketDelegate* delegate;
    bool alive = true;  // false once the socket is destroyed
    // Doubles as the started flag: start() sets it and stop() clears it before the interface can
    // go away.
    struct Interface* attached = nullptr;  // while started
    std::vector<std::string> groups;       // joined while started
    // The entries point at sender addresses inside the batch, so they must be gone when deliver()
    // returns.
    std::vector<ComponentSocketMessage> pending;  // its share of the batch being handed out
};

// A group joined on an interface and the sockets that asked for it.
struct Route {
    std::string group;
    // None for a group that is not a universe's own address; such a route keeps the membership but
    // is not found by universe.
    std::optional<std::uint16_t> universe;
    std::vector<std::shared_ptr<Listener>> listeners;
};

// The system sockets of one interface and IP family, and the groups they hold.
struct Family {
    net::IpVersion version;
    ComponentSocketIPFamily ipFamily;
    // The first is opened by start(); the socket maker passed to `memberships` can append more.
    std::vector<std::unique_ptr<net::UdpSocket>> sockets;
    std::optional<net::MulticastMemberships> memberships;
    std::vector<Route> routes;
    std::size_t lastRoute = 0;  // consecutive datagrams are mostly of one universe

    // The pointer holds only until `routes` grows or shrinks.
    Route* route(const std::string& group) {
        auto found = std::find_if(routes.begin(), routes.end(), [&](const Route& r) { return r.group == group; });
        return found == routes.end() ? nullptr : &*found;
    }
    const Route* route(std::uint16_t universe) {
        // The index can be stale after stop() erased a route, so both the bound and the universe
        // are checked before it is used.
        if (lastRoute < routes.size() && routes[lastRoute].universe == universe) return &routes[lastRoute];
        for (std::size_t i = 0; i < routes.size(); ++i) {
            if (routes[i].universe != universe) continue;
            lastRoute = i;
            return &routes[i];
        }
        return nullptr;
    }
};

// The sockets started on one interface (none: the default one).
struct Interface {
    std::optional<std::string> name;
    std::vector<std::shared_ptr<Listener>> listeners;  // in start order
    // Held by pointer because the receive callbacks and the socket maker keep the address of a
    // Family.
    std::vector<std::unique_ptr<Family>> families;

    // Null when the IP mode leaves out the group's version, which join() reports as couldNotJoin.
    Family* familyFor(const std::string& group) {
        const auto version = isIPv6Group(group) ? net::IpVersion::v6 : net::IpVersion::v4;
        for (auto& family : families) {
            if (family->version == version) return family.get();
        }
        return nullptr;
    }

    void close() {
        for (auto& family : families) {
            // The memberships refer to the sockets, so they are cleared before the sockets are
            // closed and destroyed.
            family->memberships->clear();
            family->routes.clear();
            for (auto& socket : family->sockets) socket->close();
            family->sockets.clear();
        }
    }
};

// The shared sockets of one queue, port, IP mode and way of delivery; touched on the queue.
class Share final : public std::enable_shared_from_this<Share> {
public:
    Share(sACNIPMode ipMode, std::uint16_t port, dispatch::Queue& queue, net::BatchDelivery delivery)
        : ipMode_(ipMode), port_(port), queue_(queue), delivery_(delivery) {}
    ~Share() {
        // No shared pointer to the share is left by now, so a callback that still arrives fails to
        // lock its weak pointer and does nothing.
        for (auto& interface : interfaces_) interface->close();
    }

    dispatch::Queue& queue() { return queue_; }

    // The listener must not be attached already, since this is not checked here; startListening()
    // stops it first. A new interface enters `interfaces_` only when the sockets of all its
    // families are open, so a failure leaves the share as it was.
    Status<Error> start(const std::shared_ptr<Listener>& listener, const std::optional<std::string>& name) {
        auto found = std::find_if(interfaces_.begin(), interfaces_.end(),
                                  [&](const auto& interface) { return interface->name == name; });
        // Further listeners on a known interface skip this block and cause no system calls.
        if (found == interfaces_.end()) {
            auto interface = std::make_shared<Interface>();
            interface->name = name;
            if (usesIPv4(ipMode_)) addFamily(*interface, net::IpVersion::v4, ComponentSocketIPFamily::IPv4);
            if (usesIPv6(ipMode_)) addFamily(*interface, net::IpVersion::v6, ComponentSocketIPFamily::IPv6);
            for (auto& family : interface->families) {
                Error::Kind failure{};
                net::UdpSocket* socket = open(interface, *family, failure);
                if (!socket) {
                    // With both IP versions in use, IPv4 may already be open when IPv6 fails, and
                    // its socket is closed here.
                    interface->close();
                    const bool bind = failure == Error::Kind::couldNotBind;
                    if (failure == Error::Kind::couldNotEnablePortReuse) return fail(Error{failure, {}, {}});
                    return fail(Error{failure, {}, message(listener->id, bind ? "Could not bind" : "Could not receive on")});
                }
                // Gives the memberships the open socket to start with, before any group is joined.
                family->memberships->addSocket(*socket);
            }
            // Insertion may move the vector's storage, so `found` is taken from its result. The
            // interface itself stays in place behind its shared pointer.
            found = interfaces_.insert(interfaces_.end(), std::move(interface));
        }
        (*found)->listeners.push_back(listener);
        listener->attached = found->get();
        return Ok{};
    }

    Status<Error> join(Listener& listener, const std::string& group) {
        // A listener that is not started has no family and gets the same error as an unsupported
        // IP version.
        Family* family = listener.attached ? listener.attached->familyFor(group) : nullptr;
        if (!family) return fail(Error{Error::Kind::couldNotJoin, group, {}});
        if (Route* route = family->route(group)) {
            const bool twice = std::any_of(route->listeners.begin(), route->listeners.end(),
                                           [&](const auto& l) { return l.get() == &listener; });
            // The system refuses a second membership of one socket in one group.
            if (twice) return fail(Error{Error::Kind::couldNotJoin, group, {}});
            // Another listener already holds the group, so the system membership exists and only
            // the route gains an entry.
            route->listeners.push_back(listenerPointer(listener));
        } else {
            if (!family->memberships->join(group)) return fail(Error{Error::Kind::couldNotJoin, group, {}});
            // The universe is worked out once here, so that deliver() compares numbers and not
            // address texts.
            family->routes.push_back({group, universeOfGroup(group), {listenerPointer(listener)}});
        }
        // Recorded only after success; stop() walks this list to undo the joins.
        listener.groups.push_back(group);
        return Ok{};
    }

    // Leaves its groups (each once no other socket holds it) and closes the system sockets of
    // the interface once no socket listens there. False when it was not started.
    bool stop(Listener& listener) {
        // The caller needs its own shared pointer to the listener, because the erasures below drop
        // those the share holds.
        Interface* interface = listener.attached;
        if (!interface) return false;
        for (const std::string& group : listener.groups) {
            Family* family = interface->familyFor(group);
            Route* route = family ? family->route(group) : nullptr;
            if (!route) continue;
            std::erase_if(route->listeners, [&](const auto& l) { return l.get() == &listener; });
            // With two listeners in a group the first stop ends here and keeps the membership; the
            // second goes on and leaves the group.
            if (!route->listeners.empty()) continue;
            (void)family->memberships->leave(group);
            std::erase_if(family->routes, [&](const Route& r) { return r.group == group; });
        }
        listener.groups.clear();
        // Makes a second stop() return false and makes deliver() skip what this listener still has
        // pending.
        listener.attached = nullptr;
        std::erase_if(interface->listeners, [&](const auto& l) { return l.get() == &listener; });
        // This may run inside a delegate call made by deliver(). The receive callback holds a
        // shared pointer to the interface, which keeps it in existence until that call returns.
        if (interface->listeners.empty()) {
            interface->close();
            std::erase_if(interfaces_, [&](const auto& i) { return i.get() == interface; });
        }
        return true;
    }

private:
    void addFamily(Interface& interface, net::IpVersion version, ComponentSocketIPFamily ipFamily) {
        auto family = std::make_unique<Family>();
        family->version = version;
        family->ipFamily = ipFamily;
        // Stays valid when the unique pointer is moved into the interface at the end.
        Family* raw = family.get();
        // Points into the interface, which owns the family and so outlives this use.
        const std::optional<std::string>* name = &interface.name;
        family->memberships.emplace(
            [name](net::MulticastSocketOps& socket, const std::string& group) {
                return *name ? socket.joinGroupOnInterface(group, **name) : socket.joinGroupOnDefaultInterface(group);
            },
            [this, &interface, raw]() -> net::MulticastSocketOps* {
                // The reason is dropped, as join() has a single kind of error for whatever goes
                // wrong.
                Error::Kind ignored{};
                // The interface is found only once start() has listed it. Until then, and after
                // its removal, open() gets null and opens nothing.
                return open(findShared(interface), *raw, ignored);
            },
            SharedReceiveSockets::kGroupsPerSocket);
        interface.families.push_back(std::move(family));
    }

    // Recovers the owning pointer from a reference. A null result also tells failed() that the
    // interface is no longer in use.
    std::shared_ptr<Interface> findShared(const Interface& interface) const {
        for (const auto& candidate : interfaces_) {
            if (candidate.get() == &interface) return candidate;
        }
        return nullptr;
    }

    // The listener must be attached, which join() has established by finding its family.
    std::shared_ptr<Listener> listenerPointer(const Listener& listener) const {
        for (const auto& candidate : listener.attached->listeners) {
            if (candidate.get() == &listener) return candidate;
        }
        return nullptr;
    }

    // One more system socket of the family, bound to the port and receiving; null when that
    // fails, with what failed in `failure`.
    net::UdpSocket* open(const std::shared_ptr<Interface>& interface, Family& family, Error::Kind& failure) {
        // `failure` keeps its earlier value in this case.
        if (!interface) return nullptr;
        auto socket = std::make_unique<net::UdpSocket>(family.version);
        // Has to come before the bind to take effect on it. Several sockets here may hold the same
        // port, one for each interface and more as groups are added.
        if (!socket->enablePortReuse().ok()) {
            failure = Error::Kind::couldNotEnablePortReuse;
            return nullptr;
        }
        if (!socket->bindToPortOnAllInterfaces(port_).ok()) {
            failure = Error::Kind::couldNotBind;
            return nullptr;
        }
        // A frame's burst of all its groups' sources fills two fifths of the default buffer:
        // a reading thread held up for two frames would lose some. A smaller one still works.
        (void)socket->setReceiveBufferSize(net::kLargestDefaultReceiveBuffer);
        const auto started = socket->startReceivingBatches(
            queue_,
            [weak = weak_from_this(), weakInterface = std::weak_ptr<Interface>(interface),
             family = &family](std::span<const net::ReceivedDatagram> datagrams) {
                // The callbacks hold weak pointers because the share owns the socket that owns
                // them, and strong ones would keep all of it alive. Locked for the whole call, the
                // two pointers keep the share, the interface and its families in place even if a
                // delegate destroys its socket meanwhile.
                auto self = weak.lock();
                auto in = weakInterface.lock();
                if (self && in) self->deliver(*in, *family, datagrams);
            },
            [weak = weak_from_this(), weakInterface = std::weak_ptr<Interface>(interface)](const net::SocketError& error) {
                auto self = weak.lock();
                auto in = weakInterface.lock();
                if (self && in) self->failed(*in, error.errorDescription());
            },
            delivery_);
        if (!started.ok()) {
            failure = Error::Kind::couldNotReceive;
            return nullptr;
        }
        // Only a receiving socket is kept; after a failure above, the local pointer destroys it.
        // The returned address survives growth of the vector.
        family.sockets.push_back(std::move(socket));
        return family.sockets.back().get();
    }

    // On the queue. Each socket gets its datagrams of the batch in one call.
    void deliver(Interface& interface, Family& family, std::span<const net::ReceivedDatagram> datagrams) {
        // Taken into a local, so that nothing a delegate sets off in the share can alter the list
        // while it is walked.
        std::vector<std::shared_ptr<Listener>> touched = std::move(touched_);
        touched.clear();
        auto add = [&](const std::shared_ptr<Listener>& listener, const net::ReceivedDatagram& datagram) {
            // An empty `pending` means not yet listed: three datagrams for one listener give one
            // entry here, three messages and a single receivedMessages() call.
            if (listener->pending.empty()) touched.push_back(listener);
            listener->pending.push_back({datagram.bytes, &datagram.from->address, datagram.from->port, family.ipFamily});
        };
        // With one listener there is nothing to choose, so its datagrams are passed on without
        // reading the universe.
        const bool alone = interface.listeners.size() == 1;
        for (const net::ReceivedDatagram& datagram : datagrams) {
            // A sender without an address text is dropped without a word.
            if (interface.listeners.empty() || datagram.from->address.empty()) continue;
            const std::optional<std::uint16_t> universe = alone ? std::nullopt : dataPacketUniverse(datagram.bytes);
            // Either there is one listener or this is no data packet, such as universe discovery.
            // The latter goes once, to the listener started first.
            if (!universe) {
                add(interface.listeners.front(), datagram);
                continue;
            }
            // A universe joined by two listeners is handed to both; one without a route on this
            // interface is dropped.
            if (const Route* route = family.route(*universe)) {
                for (const auto& listener : route->listeners) add(listener, datagram);
            }
        }
        for (const auto& listener : touched) {
            // A socket stopped by an earlier socket's delegate hears nothing more.
            if (listener->alive && listener->attached) {
                ComponentSocketDelegate& delegate = *listener->delegate;
                // Asked first to avoid building a text for each datagram that nobody reads.
                if (delegate.wantsSocketLog()) {
                    for (const ComponentSocketMessage& m : listener->pending) {
                        delegate.socketLog(listener->id, "Socket received data of length " + std::to_string(m.data.size()) +
                                                             ", from " + std::string(rawValue(m.ipFamily)) + " " +
                                                             *m.host + ":" + std::to_string(m.port));
                    }
                }
                // Checked again because a delegate may stop or destroy its socket from within
                // socketLog().
                if (listener->alive && listener->attached) delegate.receivedMessages(listener->id, listener->pending);
            }
            // Done for stopped listeners too: leftovers would point into a finished batch, and
            // add() would take the listener for one already listed.
            listener->pending.clear();
        }
        touched.clear();
        touched_ = std::move(touched);
    }

    // On the queue. A system socket is done for: every socket of its interface closes and
    // hears why.
    void failed(Interface& interface, const std::string& error) {
        // When a second system socket of the interface fails later, the interface is gone and its
        // listeners have been told.
        if (!findShared(interface)) return;
        // A copy, because stop() erases from the interface's own list and the listeners must
        // survive until they are told.
        const std::vector<std::shared_ptr<Listener>> listeners = interface.listeners;
        // All are stopped before the first is told. A delegate that restarts its socket in the
        // callback then gets a new interface, not the failing one.
        for (const auto& listener : listeners) (void)stop(*listener);
        for (const auto& listener : listeners) {
            // An earlier delegate in this loop may have destroyed this socket.
            if (!listener->alive) continue;
            listener->delegate->socketLog(listener->id, "Receive socket did close, with error " + optionalText(error));
            if (listener->alive) listener->delegate->socketDidClose(listener->id, error);
        }
    }

    const sACNIPMode ipMode_;
    const std::uint16_t port_;
    // Not owned; it must outlive the share.
    dispatch::Queue& queue_;
    const net::BatchDelivery delivery_;
    std::vector<std::shared_ptr<Interface>> interfaces_;
    std::vector<std::shared_ptr<Listener>> touched_;  // kept for its capacity
};

// The handle a receiver owns. It keeps no receiving state itself: the share does the work, and the
// Listener carries what has to outlast the handle.
class SharedReceiveSocket final : public DatagramReceiver {
public:
    SharedReceiveSocket(std::shared_ptr<Share> share, sACNIPMode ipMode, std::uint16_t port,
                        ComponentSocketDelegate& delegate)
        : share_(std::move(share)), ipMode_(ipMode), port_(port), listener_(std::make_shared<Listener>(delegate)) {}
    ~SharedReceiveSocket() override {
        // Cleared before stopping, so calls already queued by report() are dropped. Destruction
        // therefore sends no socketDidClose(), unlike stopListening().
        listener_->alive = false;
        (void)share_->stop(*listener_);
    }
    // Two copies would share one listener, and destroying either would stop both.
    SharedReceiveSocket(const SharedReceiveSocket&) = delete;
    SharedReceiveSocket& operator=(const SharedReceiveSocket&) = delete;

    const Uuid& id() const override { return listener_->id; }
    // Nothing to do, since Share::open() enables reuse on each system socket before binding it.
    Status<Error> enableReusePort() override { return Ok{}; }

    Status<Error> startListening(const std::optional<std::string>& interfaceName) override {
        // Only the IPv4-only mode may use the default interface. The throw comes before the stop
        // below, so a running socket is left untouched.
        if (!interfaceName && ipMode_ != sACNIPMode::ipv4Only) {
            throw std::logic_error("a component socket for IPv6 needs an interface");
        }
        // A socket started before is bound afresh.
        (void)share_->stop(*listener_);
        // If this fails the socket stays stopped, its earlier groups included. After success the
        // groups have to be joined again.
        if (auto started = share_->start(listener_, interfaceName); !started.ok()) return started;
        log("Successfully bound multicast to port: " + std::to_string(port_));
        return Ok{};
    }

    Status<Error> join(const std::string& multicastGroup) override { return share_->join(*listener_, multicastGroup); }

    void stopListening() override {
        // A socket that is not started reports nothing, so repeated calls give one
        // socketDidClose().
        if (!share_->stop(*listener_)) return;
        log("Receive socket did close, with error " + optionalText(std::nullopt));
        report([](ComponentSocketDelegate& d, const Uuid& id) { d.socketDidClose(id, std::nullopt); });
    }

private:
    // At once on the delegate queue, else queued there.
    template <typename F>
    void report(F&& call) {
        if (share_->queue().isCurrent()) {
            if (listener_->alive) call(*listener_->delegate, listener_->id);
            return;
        }
        // Captures the listener and not `this`, because the handle may be destroyed before the
        // queue gets to the call.
        share_->queue().async([listener = listener_, call = std::forward<F>(call)] {
            if (listener->alive) call(*listener->delegate, listener->id);
        });
    }

    void log(std::string text) {
        report([text = std::move(text)](ComponentSocketDelegate& d, const Uuid& id) { d.socketLog(id, text); });
    }

    std::shared_ptr<Share> share_;
    const sACNIPMode ipMode_;
    const std::uint16_t port_;
    std::shared_ptr<Listener> listener_;
};

}  // namespace

struct SharedReceiveSockets::Registry {
    struct Entry {
        // Serves only as an identity to compare and is not dereferenced.
        const dispatch::Queue* queue;
        sACNIPMode ipMode;
        std::uint16_t port;
        net::BatchDelivery delivery;
        // Weak, so a share lasts as long as the sockets using it and closes with the last of them.
        std::weak_ptr<Share> share;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    std::shared_ptr<Share> shareFor(sACNIPMode ipMode, std::uint16_t port, dispatch::Queue& queue,
                                    net::BatchDelivery delivery) {
        // Covers the list of entries only, not what happens inside a share.
        std::lock_guard lock(mutex);
        std::erase_if(entries, [](const Entry& e) { return e.share.expired(); });
        for (const Entry& entry : entries) {
            if (entry.queue != &queue || entry.ipMode != ipMode || entry.port != port || entry.delivery != delivery) {
                continue;
            }
            // The last socket of a share may be destroyed on another thread after the purge above.
            // The lock then gives null and a new share is made.
            if (auto share = entry.share.lock()) return share;
        }
        // Must be owned by a shared pointer, or weak_from_this() in open() would yield empty
        // pointers and no datagram would be delivered.
        auto share = std::make_shared<Share>(ipMode, port, queue, delivery);
        entries.push_back({&queue, ipMode, port, delivery, share});
        return share;
    }
};

SharedReceiveSockets::SharedReceiveSockets() : registry_(std::make_shared<Registry>()) {}

SharedReceiveSockets::~SharedReceiveSockets() = default;

std::unique_ptr<DatagramReceiver> SharedReceiveSockets::makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                                          dispatch::Queue& delegateQueue,
                                                                          ComponentSocketDelegate& delegate) {
    // Only delegates that wait on nothing may be handed datagrams on the reading thread.
    // A batch costs each universe in it one merged report: the bigger the better.
    const auto delivery = delegate.handlesDatagramsWithoutWaiting()
                              ? net::BatchDelivery::onReadingThreadWhenIdleInOneBatch
                              : net::BatchDelivery::queued;
    // Delivery is part of the key, so two delegates that differ in it get separate system sockets
    // even with the same port, mode and queue.
    return std::make_unique<SharedReceiveSocket>(registry_->shareFor(ipMode, port, delegateQueue, delivery), ipMode,
                                                 port, delegate);
}

}  // namespace pelomar::sacn
