#include "app/net/UdpSocket.h"

// Asio's reactor trips GCC's flow-based null check once inlined here; the warning is in
// the library, not this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#pragma GCC diagnostic pop

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/NetworkInterfaces.h"

namespace pelomar::net {

namespace {

using asio::ip::udp;
using Kind = SocketError::Kind;

// One io_context and one I/O thread serve every socket of the process. It is never torn
// down: a socket may be released on the I/O thread itself, which could not join itself.
class IoService {
public:
    static IoService& shared() {
        static IoService* instance = new IoService;
        return *instance;
    }

    asio::io_context& context() { return context_; }

private:
    IoService() : work_(asio::make_work_guard(context_)), thread_([this] {
        pthread_setname_np(pthread_self(), "pelomar.net");
        context_.run();
    }) {}

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Asio reports system errors in a category of its own, not std::system_category, so the
// errno value is read directly.
SocketError toSocketError(const std::error_code& ec) {
    if (ec.category() != asio::error::get_system_category() && ec.category() != std::system_category()) {
        return {Kind::system, {}, ec.value()};
    }
    switch (ec.value()) {
    case EADDRINUSE:
        return {Kind::addressInUse, {}, ec.value()};
    case EADDRNOTAVAIL:
        return {Kind::addressNotAvailable, {}, ec.value()};
    case ENOBUFS:
        return {Kind::noBufferSpace, {}, ec.value()};
    case EACCES:
    case EPERM:
        return {Kind::permissionDenied, {}, ec.value()};
    case EBADF:
        return {Kind::notOpen, {}, ec.value()};
    default:
        return {Kind::system, {}, ec.value()};
    }
}

Status<SocketError> toStatus(const std::error_code& ec) {
    if (ec) return fail(toSocketError(ec));
    return Ok{};
}

SocketError invalidAddress(std::string_view text) {
    return {Kind::invalidAddress, std::string(text), 0};
}

Result<asio::ip::address, SocketError> parseAddress(std::string_view text, IpVersion version) {
    std::error_code ec;
    asio::ip::address address = asio::ip::make_address(std::string(text), ec);
    if (ec || address.is_v4() != (version == IpVersion::v4)) return fail(invalidAddress(text));
    return address;
}

Result<asio::ip::address, SocketError> parseGroup(std::string_view text, IpVersion version) {
    auto address = parseAddress(text, version);
    if (address.ok() && !address->is_multicast()) return fail(invalidAddress(text));
    return address;
}

Result<NetworkInterface, SocketError> findInterface(std::string_view name) {
    auto found = findNetworkInterface(name);
    if (!found) return fail(SocketError{Kind::unknownInterface, std::string(name), 0});
    return std::move(*found);
}

// The interface's first address of the given version; an IPv6 link-local one carries the
// interface as its scope.
Result<asio::ip::address, SocketError> interfaceAddress(std::string_view name, IpVersion version) {
    auto found = findInterface(name);
    if (!found.ok()) return fail(found.error());
    const auto& texts = version == IpVersion::v4 ? found->ipv4Addresses : found->ipv6Addresses;
    if (texts.empty()) return fail(SocketError{Kind::noInterfaceAddress, std::string(name), 0});
    auto address = parseAddress(texts.front(), version);
    if (!address.ok()) return fail(SocketError{Kind::noInterfaceAddress, std::string(name), 0});
    if (address->is_v6()) {
        asio::ip::address_v6 v6 = address->to_v6();
        if (v6.is_link_local()) v6.scope_id(found->index);
        return asio::ip::address(v6);
    }
    return address;
}

struct Membership {
    asio::ip::address group;
    asio::ip::address_v4 interfaceV4;  // IPv4: the interface's address, any for the default
    unsigned interfaceIndex = 0;       // IPv6: the interface index, 0 for the default
};

constexpr std::size_t kMaxDatagramSize = 65536;

}  // namespace

struct UdpSocket::Impl : std::enable_shared_from_this<UdpSocket::Impl> {
    explicit Impl(IpVersion v) : version(v), socket(IoService::shared().context()) {}

    const IpVersion version;
    // Guards everything below; the I/O thread takes it to hand over a datagram and re-arm.
    mutable std::mutex mutex;
    udp::socket socket;
    std::optional<SocketError> openError;
    std::vector<Membership> memberships;
    bool receiving = false;
    dispatch::Queue* queue = nullptr;
    std::shared_ptr<const ReceiveHandler> handler;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxDatagramSize);
    udp::endpoint sender;

    void open() {
        std::error_code ec;
        socket.open(version == IpVersion::v4 ? udp::v4() : udp::v6(), ec);
        if (!ec && version == IpVersion::v6) socket.set_option(asio::ip::v6_only(true), ec);
        // Without this a socket on a shared port receives every group any socket of the
        // machine joined.
        if (!ec) {
            ec = version == IpVersion::v4 ? setIntOption(IPPROTO_IP, IP_MULTICAST_ALL, 0)
                                          : setIntOption(IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
        }
        if (ec) {
            openError = toSocketError(ec);
            std::error_code ignored;
            socket.close(ignored);
        }
    }

    std::error_code setIntOption(int level, int name, int value) {
        if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
            return {errno, std::system_category()};
        }
        return {};
    }

    // Called with `mutex` held.
    Status<SocketError> checkOpen() const {
        if (socket.is_open()) return Ok{};
        return fail(openError.value_or(SocketError{Kind::notOpen, {}, 0}));
    }

    template <typename Option>
    Status<SocketError> setOption(const Option& option) {
        std::lock_guard lock(mutex);
        if (auto open = checkOpen(); !open.ok()) return open;
        std::error_code ec;
        socket.set_option(option, ec);
        return toStatus(ec);
    }

    Status<SocketError> bind(const udp::endpoint& endpoint) {
        std::lock_guard lock(mutex);
        if (auto open = checkOpen(); !open.ok()) return open;
        std::error_code ec;
        socket.bind(endpoint, ec);
        return toStatus(ec);
    }

    Status<SocketError> join(const Membership& membership) {
        std::lock_guard lock(mutex);
        if (auto open = checkOpen(); !open.ok()) return open;
        std::error_code ec;
        if (membership.group.is_v4()) {
            socket.set_option(asio::ip::multicast::join_group(membership.group.to_v4(), membership.interfaceV4), ec);
        } else {
            socket.set_option(asio::ip::multicast::join_group(membership.group.to_v6(), membership.interfaceIndex), ec);
        }
        if (ec) return fail(toSocketError(ec));
        memberships.push_back(membership);
        return Ok{};
    }

    // Called with `mutex` held.
    std::error_code leave(const Membership& membership) {
        std::error_code ec;
        if (membership.group.is_v4()) {
            socket.set_option(asio::ip::multicast::leave_group(membership.group.to_v4(), membership.interfaceV4), ec);
        } else {
            socket.set_option(asio::ip::multicast::leave_group(membership.group.to_v6(), membership.interfaceIndex), ec);
        }
        return ec;
    }

    // Called with `mutex` held.
    void armReceive() {
        socket.async_receive_from(asio::buffer(buffer), sender,
                                  [self = shared_from_this()](const std::error_code& ec, std::size_t size) {
                                      self->onReceive(ec, size);
                                  });
    }

    // On the I/O thread.
    void onReceive(const std::error_code& ec, std::size_t size) {
        std::lock_guard lock(mutex);
        if (!receiving || ec == asio::error::operation_aborted) return;
        if (!ec) {
            std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
            Endpoint from{sender.address().to_string(), sender.port()};
            // Posted under `mutex`, so once close has returned the queue is not touched again.
            queue->async([weak = weak_from_this(), bytes = std::move(bytes), from = std::move(from)] {
                auto self = weak.lock();
                if (!self) return;
                std::shared_ptr<const ReceiveHandler> current;
                {
                    std::lock_guard deliveryLock(self->mutex);
                    current = self->handler;
                }
                // Called unlocked: the handler may reply or close the socket.
                if (current) (*current)(bytes, from);
            });
        }
        armReceive();
    }
};

UdpSocket::UdpSocket(IpVersion version) : impl_(std::make_shared<Impl>(version)) {
    impl_->open();
}

UdpSocket::~UdpSocket() {
    close();
}

IpVersion UdpSocket::ipVersion() const {
    return impl_->version;
}

bool UdpSocket::isOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->socket.is_open();
}

Status<SocketError> UdpSocket::enablePortReuse() {
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) return open;
    // SO_REUSEADDR alone: every socket on the port gets each datagram of the groups it
    // joined. SO_REUSEPORT would balance arriving datagrams over the sockets by a hash,
    // handing some to sockets that never joined their group.
    std::error_code ec;
    impl_->socket.set_option(asio::socket_base::reuse_address(true), ec);
    return toStatus(ec);
}

Status<SocketError> UdpSocket::bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) {
    auto address = interfaceAddress(interfaceName, impl_->version);
    if (!address.ok()) return fail(address.error());
    return impl_->bind(udp::endpoint(*address, port));
}

Status<SocketError> UdpSocket::bindToPortOnAllInterfaces(std::uint16_t port) {
    return impl_->bind(udp::endpoint(impl_->version == IpVersion::v4 ? udp::v4() : udp::v6(), port));
}

Result<Endpoint, SocketError> UdpSocket::localEndpoint() const {
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) return fail(open.error());
    std::error_code ec;
    udp::endpoint local = impl_->socket.local_endpoint(ec);
    if (ec) return fail(toSocketError(ec));
    return Endpoint{local.address().to_string(), local.port()};
}

Status<SocketError> UdpSocket::joinGroupOnInterface(std::string_view group, std::string_view interfaceName) {
    auto address = parseGroup(group, impl_->version);
    if (!address.ok()) return fail(address.error());
    Membership membership{*address, {}, 0};
    if (impl_->version == IpVersion::v4) {
        auto local = interfaceAddress(interfaceName, IpVersion::v4);
        if (!local.ok()) return fail(local.error());
        membership.interfaceV4 = local->to_v4();
    } else {
        auto found = findInterface(interfaceName);
        if (!found.ok()) return fail(found.error());
        membership.interfaceIndex = found->index;
    }
    return impl_->join(membership);
}

Status<SocketError> UdpSocket::joinGroupOnDefaultInterface(std::string_view group) {
    auto address = parseGroup(group, impl_->version);
    if (!address.ok()) return fail(address.error());
    return impl_->join(Membership{*address, {}, 0});
}

Status<SocketError> UdpSocket::leaveGroup(std::string_view group) {
    auto address = parseGroup(group, impl_->version);
    if (!address.ok()) return fail(address.error());
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) return open;
    std::error_code first;
    bool found = false;
    auto& memberships = impl_->memberships;
    for (auto it = memberships.begin(); it != memberships.end();) {
        if (it->group != *address) {
            ++it;
            continue;
        }
        found = true;
        std::error_code ec = impl_->leave(*it);
        if (ec && !first) first = ec;
        it = memberships.erase(it);
    }
    // Not joined here: the kernel reports the error.
    if (!found) first = impl_->leave(Membership{*address, {}, 0});
    return toStatus(first);
}

Status<SocketError> UdpSocket::setMulticastInterface(std::string_view interfaceName) {
    if (impl_->version == IpVersion::v4) {
        auto local = interfaceAddress(interfaceName, IpVersion::v4);
        if (!local.ok()) return fail(local.error());
        return impl_->setOption(asio::ip::multicast::outbound_interface(local->to_v4()));
    }
    auto found = findInterface(interfaceName);
    if (!found.ok()) return fail(found.error());
    return impl_->setOption(asio::ip::multicast::outbound_interface(found->index));
}

Status<SocketError> UdpSocket::setMulticastLoopback(bool enabled) {
    return impl_->setOption(asio::ip::multicast::enable_loopback(enabled));
}

Status<SocketError> UdpSocket::setMulticastTtl(std::uint8_t hops) {
    return impl_->setOption(asio::ip::multicast::hops(hops));
}

Status<SocketError> UdpSocket::enableBroadcast() {
    return impl_->setOption(asio::socket_base::broadcast(true));
}

Status<SocketError> UdpSocket::sendTo(std::span<const std::uint8_t> bytes, std::string_view host, std::uint16_t port) {
    auto address = parseAddress(host, impl_->version);
    if (!address.ok()) return fail(address.error());
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) return open;
    std::error_code ec;
    impl_->socket.send_to(asio::buffer(bytes.data(), bytes.size()), udp::endpoint(*address, port), 0, ec);
    return toStatus(ec);
}

Status<SocketError> UdpSocket::startReceiving(dispatch::Queue& queue, ReceiveHandler handler) {
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) return open;
    if (impl_->receiving) return fail(SocketError{Kind::alreadyReceiving, {}, 0});
    impl_->receiving = true;
    impl_->queue = &queue;
    impl_->handler = std::make_shared<const ReceiveHandler>(std::move(handler));
    impl_->armReceive();
    return Ok{};
}

void UdpSocket::close() {
    std::lock_guard lock(impl_->mutex);
    impl_->receiving = false;
    impl_->queue = nullptr;
    impl_->handler.reset();
    impl_->memberships.clear();
    if (impl_->socket.is_open()) {
        std::error_code ignored;
        impl_->socket.close(ignored);
    }
}

}  // namespace pelomar::net
