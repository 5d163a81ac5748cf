#include "app/net/UdpSocket.h"

// Asio's reactor trips GCC's flow-based null check once inlined here; the warning is in
// the library, not this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#pragma GCC diagnostic pop

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "app/net/IoService.h"
#include "app/net/NetworkInterfaces.h"

namespace pelomar::net {

namespace {

using asio::ip::udp;
using SocketErrorKind = SocketError::Kind;

// Asio reports system errors in a category of its own, not std::system_category, so the
// errno value is read directly.
SocketError toSocketError(const std::error_code& ec) {
    if (ec.category() != asio::error::get_system_category() && ec.category() != std::system_category()) {
        return {SocketErrorKind::system, {}, ec.value()};
    }
    switch (ec.value()) {
    case EADDRINUSE:
        return {SocketErrorKind::addressInUse, {}, ec.value()};
    case EADDRNOTAVAIL:
        return {SocketErrorKind::addressNotAvailable, {}, ec.value()};
    case ENOBUFS:
        return {SocketErrorKind::noBufferSpace, {}, ec.value()};
    case EACCES:
    case EPERM:
        return {SocketErrorKind::permissionDenied, {}, ec.value()};
    case EBADF:
        return {SocketErrorKind::notOpen, {}, ec.value()};
    default:
        return {SocketErrorKind::system, {}, ec.value()};
    }
}

Status<SocketError> toStatus(const std::error_code& ec) {
    if (ec) return fail(toSocketError(ec));
    return Ok{};
}

SocketError invalidAddress(std::string_view text) {
    return {SocketErrorKind::invalidAddress, std::string(text), 0};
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
    if (!found) return fail(SocketError{SocketErrorKind::unknownInterface, std::string(name), 0});
    return std::move(*found);
}

// The interface's first address of the given version; an IPv6 link-local one carries the
// interface as its scope.
Result<asio::ip::address, SocketError> interfaceAddress(std::string_view name, IpVersion version) {
    auto found = findInterface(name);
    if (!found.ok()) return fail(found.error());
    const auto& texts = version == IpVersion::v4 ? found->ipv4Addresses : found->ipv6Addresses;
    if (texts.empty()) return fail(SocketError{SocketErrorKind::noInterfaceAddress, std::string(name), 0});
    auto address = parseAddress(texts.front(), version);
    if (!address.ok()) return fail(SocketError{SocketErrorKind::noInterfaceAddress, std::string(name), 0});
    if (address->is_v6()) {
        asio::ip::address_v6 v6 = address->to_v6();
        if (v6.is_link_local()) v6.scope_id(found->index);
        return asio::ip::address(v6);
    }
    return address;
}

constexpr std::size_t kMaxDatagramSize = 65536;
// Where each recvmmsg target starts: 64 KiB apart, every target would begin in the same
// cache set and a batch's datagrams evict each other before they are copied out. Eleven
// lines further on, a batch of small datagrams (an sACN one takes ten) spreads over the sets.
constexpr std::size_t kSlotStride = kMaxDatagramSize + 11 * 64;
// Datagrams read per recvmmsg call, and calls per wake-up before other sockets get a turn.
constexpr unsigned kBatchSize = 32;
constexpr int kBatchesPerWake = 8;
constexpr auto kDropLineInterval = std::chrono::seconds(1);

void logToNetwork(std::string_view line) {
    networkError(line);
}

DropLog& dropLogSink() {
    static DropLog sink = logToNetwork;
    return sink;
}
std::mutex dropLogMutex;

void writeDropLine(std::string_view line) {
    std::lock_guard lock(dropLogMutex);
    dropLogSink()(line);
}

// The datagrams of one recvmmsg round, copied out of the socket's buffers so those can be
// refilled while the queue works through them.
struct Batch {
    struct Item {
        std::size_t offset;
        std::size_t size;
        std::size_t endpoint;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Item> items;
    std::vector<Endpoint> endpoints;
    std::uint64_t number = 0;  // the socket's count of batches made, this one included
};

// A thread's last delivered batch, kept for its memory: a reading thread that runs its own
// batches makes each in the memory of the one before. Only a batch of ordinary size is kept.
thread_local std::shared_ptr<Batch> spareBatch;
constexpr std::size_t kKeptBatchBytes = 64 * 1024;

std::shared_ptr<Batch> makeBatch() {
    std::shared_ptr<Batch> batch = std::move(spareBatch);
    if (!batch) return std::make_shared<Batch>();
    batch->bytes.clear();
    batch->items.clear();
    batch->endpoints.clear();
    return batch;
}

void keepBatch(std::shared_ptr<Batch> batch) {
    if (batch.use_count() == 1 && batch->bytes.capacity() <= kKeptBatchBytes) spareBatch = std::move(batch);
}

}  // namespace

void setDroppedDatagramsLog(DropLog log) {
    std::lock_guard lock(dropLogMutex);
    dropLogSink() = log ? std::move(log) : DropLog(logToNetwork);
}

struct UdpSocket::Impl : std::enable_shared_from_this<UdpSocket::Impl> {
    struct Membership {
        asio::ip::address group;
        asio::ip::address_v4 interfaceV4;  // IPv4: the interface's address, any for the default
        unsigned interfaceIndex = 0;       // IPv6: the interface index, 0 for the default
    };

    explicit Impl(IpVersion v) : version(v), socket(sharedIoContext()) {}

    const IpVersion version;
    // Guards everything below; the I/O thread takes it to read a batch and re-arm.
    mutable std::mutex mutex;
    udp::socket socket;
    std::optional<SocketError> openError;
    std::vector<Membership> memberships;
    bool receiving = false;
    dispatch::Queue* queue = nullptr;
    std::shared_ptr<const ReceiveHandler> handler;
    std::shared_ptr<const BatchHandler> batchHandler;
    std::shared_ptr<const ErrorHandler> errorHandler;
    BatchDelivery delivery = BatchDelivery::queued;
    ReceiveQueueLimit limit;
    // Held while batches are handed to the queue; close waits for it, unless a handler
    // run on the reading thread closes its own socket.
    std::mutex deliveryMutex;
    static inline thread_local const Impl* tlsDelivering = nullptr;
    // recvmmsg targets: kBatchSize buffers of the largest datagram. Left uninitialised, so
    // only the pages datagrams were written to take memory.
    std::unique_ptr<std::uint8_t[]> buffers;
    std::array<mmsghdr, kBatchSize> headers{};
    std::array<iovec, kBatchSize> vectors{};
    std::array<sockaddr_storage, kBatchSize> senders{};
    // Handed to the queue and not yet delivered; written by the I/O thread and the queue.
    std::atomic<std::size_t> queuedDatagrams = 0;
    std::atomic<std::size_t> queuedBytes = 0;
    std::atomic<std::uint64_t> dropped = 0;
    // The senders heard lately with their text, taken in turn: a socket mostly hears the
    // same few peers, often one after another, and making the text costs more than the rest
    // of a datagram's way to its handler.
    struct KnownSender {
        sockaddr_storage address{};
        socklen_t length = 0;
        Endpoint endpoint;
        std::uint64_t batch = 0;  // the number of the last batch it is in, at `index`
        std::size_t index = 0;
    };
    static constexpr std::size_t kKnownSenders = 16;
    std::array<KnownSender, kKnownSenders> knownSenders;
    std::size_t nextKnownSender = 0;
    std::size_t lastKnownSender = 0;
    std::uint64_t batchesMade = 0;
    std::uint64_t droppedSinceLine = 0;
    std::chrono::steady_clock::time_point lastDropLine{};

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
        return fail(openError.value_or(SocketError{SocketErrorKind::notOpen, {}, 0}));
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
    Status<SocketError> beginReceiving(dispatch::Queue& target) {
        if (auto open = checkOpen(); !open.ok()) return open;
        if (receiving) return fail(SocketError{SocketErrorKind::alreadyReceiving, {}, 0});
        receiving = true;
        queue = &target;
        if (!buffers) buffers.reset(new std::uint8_t[kBatchSize * kSlotStride]);
        armReceive();
        return Ok{};
    }

    // Called with `mutex` held.
    void armReceive() {
        socket.async_wait(udp::socket::wait_read,
                          [self = shared_from_this()](const std::error_code& ec) { self->onReadable(ec); });
    }

    // On the I/O thread: reads what has arrived in batches, then waits again, and hands
    // the batches on.
    void onReadable(const std::error_code& ec) {
        std::vector<std::shared_ptr<Batch>> batches;
        bool drained = false;  // the socket was read empty
        {
            std::lock_guard lock(mutex);
            if (!receiving || ec == asio::error::operation_aborted) return;
            if (ec) return failReceiving(toSocketError(ec));
            for (int round = 0; round < kBatchesPerWake; ++round) {
                const int count = readBatch();
                if (count < 0) {
                    const int error = errno;
                    if (error == EINTR) continue;
                    if (error == EAGAIN || error == EWOULDBLOCK) {
                        drained = true;
                        break;
                    }
                    // What was read goes ahead of the error.
                    for (auto& batch : batches) post(std::move(batch));
                    return failReceiving(toSocketError(std::error_code(error, std::system_category())));
                }
                const bool together = delivery == BatchDelivery::onReadingThreadWhenIdleInOneBatch;
                Batch* into = together && !batches.empty() ? batches.back().get() : nullptr;
                if (auto batch = take(static_cast<unsigned>(count), into)) batches.push_back(std::move(batch));
                if (static_cast<unsigned>(count) < kBatchSize) {
                    drained = true;
                    break;
                }
            }
            armReceive();
        }
        deliver(batches, drained);
    }

    // Called with `mutex` held.
    int readBatch() {
        for (unsigned i = 0; i < kBatchSize; ++i) {
            vectors[i] = {buffers.get() + i * kSlotStride, kMaxDatagramSize};
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        }
        return ::recvmmsg(socket.native_handle(), headers.data(), kBatchSize, MSG_DONTWAIT, nullptr);
    }

    // Called with `mutex` held. Copies the datagrams the queue has room for into one batch,
    // or onto the end of `into`; the rest are dropped and counted. Null unless a batch was made.
    std::shared_ptr<Batch> take(unsigned count, Batch* into = nullptr) {
        const std::size_t queued = queuedDatagrams.load(std::memory_order_relaxed);
        const std::size_t queuedSize = queuedBytes.load(std::memory_order_relaxed);
        std::array<bool, kBatchSize> accepted{};
        std::size_t total = 0;
        std::size_t kept = 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t size = headers[i].msg_len;
            accepted[i] = queued + kept < limit.datagrams && queuedSize + total + size <= limit.bytes;
            if (!accepted[i]) continue;
            ++kept;
            total += size;
        }
        if (kept < count) noteDropped(count - kept);
        if (kept == 0) return nullptr;
        std::shared_ptr<Batch> made = into ? nullptr : makeBatch();
        if (made) made->number = ++batchesMade;
        Batch* batch = into ? into : made.get();
        std::size_t offset = batch->bytes.size();
        batch->bytes.resize(offset + total);
        if (made) {
            batch->items.reserve(kept);
            batch->endpoints.reserve(std::min<std::size_t>(kept, kKnownSenders));
        }
        for (unsigned i = 0; i < count; ++i) {
            if (!accepted[i]) continue;
            const std::size_t size = headers[i].msg_len;
            const std::size_t endpoint = endpointOf(*batch, i);
            batch->items.push_back({offset, size, endpoint});
            // An empty datagram is delivered too; memcpy must not see the empty vector's null data.
            if (size > 0) std::memcpy(batch->bytes.data() + offset, buffers.get() + i * kSlotStride, size);
            offset += size;
        }
        queuedDatagrams.fetch_add(kept, std::memory_order_relaxed);
        queuedBytes.fetch_add(total, std::memory_order_relaxed);
        return made;
    }

    dispatch::Task task(std::shared_ptr<Batch> batch) {
        return [weak = weak_from_this(), batch = std::move(batch)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->run(*batch);
            self->queuedDatagrams.fetch_sub(batch->items.size(), std::memory_order_relaxed);
            self->queuedBytes.fetch_sub(batch->bytes.size(), std::memory_order_relaxed);
            keepBatch(std::move(batch));
        };
    }

    // Called with `mutex` held.
    void post(std::shared_ptr<Batch> batch) { queue->async(task(std::move(batch))); }

    // On the I/O thread, unlocked: a handler run here may reply or close the socket. Holds
    // `deliveryMutex`, so once close has returned the queue is not touched again. Only one
    // batch that emptied the socket may run here: while a burst goes on, the reading thread
    // keeps reading and the queue's own thread handles it.
    void deliver(std::vector<std::shared_ptr<Batch>>& batches, bool drained) {
        if (batches.empty()) return;
        const bool here = delivery != BatchDelivery::queued && drained && batches.size() == 1;
        std::lock_guard delivering(deliveryMutex);
        tlsDelivering = this;
        for (auto& batch : batches) {
            dispatch::Queue* target = nullptr;
            {
                std::lock_guard lock(mutex);
                if (!receiving) break;
                target = queue;
            }
            if (here) {
                target->asyncOrRunHere(task(std::move(batch)));
            } else {
                target->async(task(std::move(batch)));
            }
        }
        tlsDelivering = nullptr;
    }

    // The sender's endpoint, once in a batch however many datagrams it sent there. The search
    // starts at the sender of the datagram before: the next one is mostly from the same
    // sender (a burst) or the next one heard (senders taking turns).
    std::size_t endpointOf(Batch& batch, unsigned i) {
        const socklen_t length = headers[i].msg_hdr.msg_namelen;
        KnownSender* known = nullptr;
        for (std::size_t k = 0; k < kKnownSenders; ++k) {
            const std::size_t at = (lastKnownSender + k) % kKnownSenders;
            KnownSender& candidate = knownSenders[at];
            if (candidate.length == length && std::memcmp(&candidate.address, &senders[i], length) == 0) {
                known = &candidate;
                lastKnownSender = at;
                break;
            }
        }
        if (!known) {
            lastKnownSender = nextKnownSender;
            KnownSender& slot = knownSenders[nextKnownSender];
            nextKnownSender = (nextKnownSender + 1) % kKnownSenders;
            udp::endpoint sender;
            std::memcpy(sender.data(), &senders[i], std::min<std::size_t>(length, sender.capacity()));
            slot.endpoint = {sender.address().to_string(), sender.port()};
            std::memcpy(&slot.address, &senders[i], length);
            slot.length = length;
            slot.batch = 0;
            known = &slot;
        }
        if (known->batch != batch.number) {
            known->batch = batch.number;
            known->index = batch.endpoints.size();
            batch.endpoints.push_back(known->endpoint);
        }
        return known->index;
    }

    // On the queue. Handlers are called unlocked: they may reply or close the socket.
    void run(const Batch& batch) {
        std::shared_ptr<const BatchHandler> whole;
        {
            std::lock_guard lock(mutex);
            whole = batchHandler;
        }
        if (whole) {
            // The thread's list from its last batch, kept for its capacity; a handler that
            // runs another batch meanwhile takes a fresh one.
            static thread_local std::vector<ReceivedDatagram> spare;
            std::vector<ReceivedDatagram> datagrams = std::move(spare);
            datagrams.clear();
            datagrams.reserve(batch.items.size());
            for (const Batch::Item& item : batch.items) {
                datagrams.push_back({std::span(batch.bytes).subspan(item.offset, item.size),
                                     &batch.endpoints[item.endpoint]});
            }
            (*whole)(datagrams);
            spare = std::move(datagrams);
            return;
        }
        for (const Batch::Item& item : batch.items) {
            std::shared_ptr<const ReceiveHandler> current;
            {
                std::lock_guard lock(mutex);
                current = handler;
            }
            if (!current) return;
            (*current)(std::span(batch.bytes).subspan(item.offset, item.size), batch.endpoints[item.endpoint]);
        }
    }

    // Called with `mutex` held.
    void noteDropped(std::uint64_t count) {
        dropped.fetch_add(count, std::memory_order_relaxed);
        droppedSinceLine += count;
        const auto now = std::chrono::steady_clock::now();
        const bool lineDue = lastDropLine == std::chrono::steady_clock::time_point{} ||
                             now - lastDropLine >= kDropLineInterval;
        if (!lineDue) return;
        lastDropLine = now;
        std::error_code ignored;
        const auto local = socket.local_endpoint(ignored);
        writeDropLine("UDP socket on port " + std::to_string(local.port()) + " dropped " +
                      std::to_string(droppedSinceLine) + " datagrams: its receiver is not keeping up");
        droppedSinceLine = 0;
    }

    // Called with `mutex` held. Receiving ends; the owner hears why on its queue.
    void failReceiving(const SocketError& error) {
        receiving = false;
        auto onError = std::move(errorHandler);
        handler.reset();
        batchHandler.reset();
        if (!onError || !queue) return;
        queue->async([weak = weak_from_this(), onError, error] {
            if (auto self = weak.lock()) (*onError)(error);
        });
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

Status<SocketError> UdpSocket::bindToPortOnAddress(std::uint16_t port, std::string_view address) {
    auto parsed = parseAddress(address, impl_->version);
    if (!parsed.ok()) return fail(parsed.error());
    return impl_->bind(udp::endpoint(*parsed, port));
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
    Impl::Membership membership{*address, {}, 0};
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
    return impl_->join(Impl::Membership{*address, {}, 0});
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
    if (!found) first = impl_->leave(Impl::Membership{*address, {}, 0});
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

Status<SocketError> UdpSocket::setReceiveBufferSize(std::size_t bytes) {
    return impl_->setOption(asio::socket_base::receive_buffer_size(static_cast<int>(bytes)));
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

namespace {

// A sending thread's lists for sendBatch, kept from one batch to the next. A sender sends to
// the same hosts in the same order batch after batch, and parsing a host's text costs more
// than the rest of its datagram's way to the system call, so each position keeps the
// address last parsed there.
struct SendLists {
    struct Host {
        std::string text;
        IpVersion version = IpVersion::v4;
        asio::ip::address address;
    };
    std::vector<Host> hosts;
    std::vector<udp::endpoint> targets;
    std::vector<iovec> vectors;
    std::vector<mmsghdr> headers;
    std::vector<std::size_t> indices;  // of the datagram each header carries
};
thread_local SendLists sendLists;

}  // namespace

std::vector<UdpSocket::SendFailure> UdpSocket::sendBatch(std::span<const OutgoingDatagram> datagrams) {
    std::vector<SendFailure> failures;
    SendLists& lists = sendLists;
    std::vector<mmsghdr>& headers = lists.headers;
    std::vector<std::size_t>& indices = lists.indices;
    lists.targets.clear();
    lists.vectors.clear();
    headers.clear();
    indices.clear();
    if (lists.hosts.size() < datagrams.size()) lists.hosts.resize(datagrams.size());
    // Room for all at once: each header points into the two lists before them.
    lists.targets.reserve(datagrams.size());
    lists.vectors.reserve(datagrams.size());
    headers.reserve(datagrams.size());
    indices.reserve(datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const OutgoingDatagram& datagram = datagrams[i];
        SendLists::Host& host = lists.hosts[i];
        if (host.text.empty() || host.version != impl_->version || host.text != datagram.host) {
            auto address = parseAddress(datagram.host, impl_->version);
            if (!address.ok()) {
                failures.push_back({i, address.error()});
                host.text.clear();
                continue;
            }
            host.text = datagram.host;
            host.version = impl_->version;
            host.address = *address;
        }
        udp::endpoint& target = lists.targets.emplace_back(host.address, datagram.port);
        iovec& vector = lists.vectors.emplace_back(iovec{const_cast<std::uint8_t*>(datagram.bytes.data()), datagram.bytes.size()});
        mmsghdr& header = headers.emplace_back();
        header.msg_hdr.msg_name = target.data();
        header.msg_hdr.msg_namelen = static_cast<socklen_t>(target.size());
        header.msg_hdr.msg_iov = &vector;
        header.msg_hdr.msg_iovlen = 1;
        indices.push_back(i);
    }
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok()) {
        for (std::size_t index : indices) failures.push_back({index, open.error()});
        std::sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        return failures;
    }
    const int fd = impl_->socket.native_handle();
    std::size_t next = 0;
    while (next < headers.size()) {
        const int sent = ::sendmmsg(fd, headers.data() + next, static_cast<unsigned>(headers.size() - next), 0);
        if (sent > 0) {
            next += static_cast<std::size_t>(sent);
            continue;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The I/O layer keeps the descriptor non-blocking; wait as a blocking send would.
            pollfd writable{fd, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) > 0) continue;
        }
        // The datagram at `next` failed; the kernel sent none of the rest, so go on past it.
        failures.push_back({indices[next], toSocketError(std::error_code(error, std::system_category()))});
        ++next;
    }
    std::sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return failures;
}

Status<SocketError> UdpSocket::startReceiving(dispatch::Queue& queue, ReceiveHandler handler) {
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok() || impl_->receiving) return impl_->beginReceiving(queue);
    impl_->handler = std::make_shared<const ReceiveHandler>(std::move(handler));
    return impl_->beginReceiving(queue);
}

Status<SocketError> UdpSocket::startReceivingBatches(dispatch::Queue& queue, BatchHandler handler,
                                                     ErrorHandler onError, BatchDelivery delivery) {
    std::lock_guard lock(impl_->mutex);
    if (auto open = impl_->checkOpen(); !open.ok() || impl_->receiving) return impl_->beginReceiving(queue);
    impl_->batchHandler = std::make_shared<const BatchHandler>(std::move(handler));
    impl_->delivery = delivery;
    if (onError) impl_->errorHandler = std::make_shared<const ErrorHandler>(std::move(onError));
    return impl_->beginReceiving(queue);
}

void UdpSocket::setReceiveQueueLimit(ReceiveQueueLimit limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->limit = limit;
}

std::uint64_t UdpSocket::droppedDatagrams() const {
    return impl_->dropped.load(std::memory_order_relaxed);
}

void UdpSocket::close() {
    std::unique_lock<std::mutex> delivering;
    if (Impl::tlsDelivering != impl_.get()) delivering = std::unique_lock(impl_->deliveryMutex);
    std::lock_guard lock(impl_->mutex);
    impl_->receiving = false;
    impl_->queue = nullptr;
    impl_->handler.reset();
    impl_->batchHandler.reset();
    impl_->errorHandler.reset();
    impl_->memberships.clear();
    if (impl_->socket.is_open()) {
        std::error_code ignored;
        impl_->socket.close(ignored);
    }
}

}  // namespace pelomar::net
