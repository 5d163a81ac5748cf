/*
 * Puts the UDP socket behind the PacketSocket interface and supplies the factory that receivers
 * and senders use by default. The calls are forwarded unchanged, apart from the sender's endpoint,
 * which is dropped on receipt, and a failed address lookup, which becomes an empty port.
 */
#include "engine/PacketSockets.h"

#include "app/net/UdpSocketOps.h"

namespace pelomar {

namespace {

class UdpPacketSocket final : public net::UdpSocketOps<PacketSocket> {
public:
    Status<net::SocketError> enableBroadcast() override { return socket_.enableBroadcast(); }
    Status<net::SocketError> sendTo(std::span<const std::uint8_t> bytes, std::string_view host,
                                    std::uint16_t port) override {
        return socket_.sendTo(bytes, host, port);
    }
    Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
        // The handler is moved into the wrapping lambda, which lives as long as the socket keeps
        // it; receivers therefore never learn who sent a datagram.
        return socket_.startReceiving(
            queue, [handler = std::move(handler)](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
                handler(bytes);
            });
    }
    std::optional<std::uint16_t> localPort() const override {
        const auto local = socket_.localEndpoint();
        if (!local.ok()) return std::nullopt;
        return local.value().port;
    }
    void close() override { socket_.close(); }
};

class UdpPacketSocketFactory final : public PacketSocketFactory {
public:
    std::unique_ptr<PacketSocket> makeSocket() override { return std::make_unique<UdpPacketSocket>(); }
};

}  // namespace

// The static is set up once, even when several threads make the first call together.
PacketSocketFactory& udpPacketSockets() {
    // Receivers and senders of the program's engine live as long as the process.
    static auto* const sockets = new UdpPacketSocketFactory;
    return *sockets;
}

}  // namespace pelomar
