#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/base/Result.h"
#include "app/net/MulticastSocketOps.h"
#include "app/net/SocketError.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

// A UDP socket as the packet receivers and senders use it. The real one is a net::UdpSocket;
// tests hand in fakes that record, so the receivers' and senders' rules run without a network.
class PacketSocket : public net::MulticastSocketOps {
public:
    // Runs on the queue handed to startReceiving; `bytes` is valid during the call only.
    using ReceiveHandler = std::function<void(std::span<const std::uint8_t> bytes)>;

    virtual Status<net::SocketError> enableBroadcast() = 0;
    // `host` is a numeric address.
    virtual Status<net::SocketError> sendTo(std::span<const std::uint8_t> bytes, std::string_view host,
                                            std::uint16_t port) = 0;
    // Delivers each datagram to `handler` on `queue` until close.
    virtual Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) = 0;
    // The bound port (port 0 binds pick one); none while closed or unbound.
    virtual std::optional<std::uint16_t> localPort() const = 0;
    // Stops receiving, drops the memberships and closes.
    virtual void close() = 0;
};

class PacketSocketFactory {
public:
    virtual ~PacketSocketFactory() = default;
    virtual std::unique_ptr<PacketSocket> makeSocket() = 0;
};

// The program's sockets; what a receiver or sender given no others uses. Never freed.
PacketSocketFactory& udpPacketSockets();

}  // namespace pelomar
