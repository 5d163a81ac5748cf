#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/base/Result.h"
#include "app/net/Endpoint.h"
#include "app/net/MulticastSocketOps.h"
#include "app/net/SocketError.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::net {

enum class IpVersion { v4, v6 };

struct ReceivedDatagram {
    std::span<const std::uint8_t> bytes;
    const Endpoint* from;
};

struct OutgoingDatagram {
    std::span<const std::uint8_t> bytes;
    std::string_view host;  // a numeric address of the socket's IP version
    std::uint16_t port;
};

// Datagrams handed to the receiving queue and not yet delivered, at most.
struct ReceiveQueueLimit {
    std::size_t datagrams = 4096;
    std::size_t bytes = std::size_t{4} << 20;
};

// How received batches reach the receiving queue: always as a task of their own, or, when
// the queue is idle and the batch emptied the socket, run at once on the thread that read
// it (dispatch::Queue::asyncOrRunHere), for handlers that wait on nothing. The last is the
// same with everything one wake-up reads (up to 256 datagrams) in one batch, for handlers
// whose work per batch outweighs their work per datagram.
enum class BatchDelivery { queued, onReadingThreadWhenIdle, onReadingThreadWhenIdleInOneBatch };

// The largest receive buffer a socket may ask for on a system left at its defaults
// (net.core.rmem_max), twice the buffer it gets unasked (net.core.rmem_default) once the
// system has doubled it. For sockets whose senders send in bursts.
constexpr std::size_t kLargestDefaultReceiveBuffer = 212992;

// Where the dropped-datagram lines go (the network log by default); tests catch them.
using DropLog = std::function<void(std::string_view line)>;
void setDroppedDatagramsLog(DropLog log);

// A UDP socket of one IP version, opened on construction. All sockets share one I/O
// thread. Every method may be called from any thread; failures come back as values.
// Each socket has IP_MULTICAST_ALL (IPV6_MULTICAST_ALL) off, so it receives only the
// groups it joined itself; an IPv6 socket is IPv6 only.
class UdpSocket final : public MulticastSocketOps {
public:
    // Runs on the queue handed to startReceiving; `bytes` is valid during the call only.
    using ReceiveHandler = std::function<void(std::span<const std::uint8_t> bytes, const Endpoint& from)>;
    // The datagrams read in one go, in arrival order; valid during the call only.
    using BatchHandler = std::function<void(std::span<const ReceivedDatagram> datagrams)>;
    // Receiving has ended with this error; the socket stays open.
    using ErrorHandler = std::function<void(const SocketError& error)>;
    struct SendFailure {
        std::size_t index;  // into the datagrams handed to sendBatch
        SocketError error;
    };

    explicit UdpSocket(IpVersion version = IpVersion::v4);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    IpVersion ipVersion() const;
    bool isOpen() const;

    // Before binding.
    Status<SocketError> enablePortReuse() override;
    // Binds to the interface's first address of the socket's IP version ("lo" -> 127.0.0.1).
    Status<SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) override;
    Status<SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override;
    // Binds to one numeric address of the socket's IP version.
    Status<SocketError> bindToPortOnAddress(std::uint16_t port, std::string_view address);
    // The bound address and port (port 0 binds pick one).
    Result<Endpoint, SocketError> localEndpoint() const;

    Status<SocketError> joinGroupOnInterface(std::string_view group, std::string_view interfaceName) override;
    Status<SocketError> joinGroupOnDefaultInterface(std::string_view group) override;
    // Leaves the group on the interface it was joined on.
    Status<SocketError> leaveGroup(std::string_view group) override;

    // The interface multicast goes out on (IP_MULTICAST_IF / IPV6_MULTICAST_IF); a sender
    // sets it, else the kernel picks the default route's interface.
    Status<SocketError> setMulticastInterface(std::string_view interfaceName);
    Status<SocketError> setMulticastLoopback(bool enabled);
    // SO_RCVBUF; the system caps it at net.core.rmem_max and doubles it for its bookkeeping.
    Status<SocketError> setReceiveBufferSize(std::size_t bytes);
    Status<SocketError> setMulticastTtl(std::uint8_t hops);
    Status<SocketError> enableBroadcast();

    // `host` is a numeric address of the socket's IP version. Blocks only while the send
    // buffer is full.
    Status<SocketError> sendTo(std::span<const std::uint8_t> bytes, std::string_view host, std::uint16_t port);
    // Sends them in order with as few system calls as the kernel allows (sendmmsg); the
    // failures come back by index, and the others are sent.
    std::vector<SendFailure> sendBatch(std::span<const OutgoingDatagram> datagrams);

    // Delivers each datagram to `handler` on `queue`, which must outlive the receiving (until
    // close or destruction). Once close has returned no delivery starts; one already
    // running on another thread is not waited for.
    Status<SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler);
    // The same, one task per batch of datagrams read together (recvmmsg). A receive error
    // ends receiving and reaches `onError` on the queue.
    Status<SocketError> startReceivingBatches(dispatch::Queue& queue, BatchHandler handler,
                                              ErrorHandler onError = {},
                                              BatchDelivery delivery = BatchDelivery::queued);

    // What may wait on the receiving queue; datagrams past it are dropped and counted, with
    // a log line at most once a second while it lasts.
    void setReceiveQueueLimit(ReceiveQueueLimit limit);
    std::uint64_t droppedDatagrams() const;

    // Stops receiving, drops the memberships and closes; later calls fail with notOpen.
    void close();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pelomar::net
