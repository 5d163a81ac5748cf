#include "engine/PacketSockets.h"

#include "app/net/UdpSocket.h"

namespace pelomar {

namespace {

class UdpPacketSocket final : public PacketSocket {
public:
    Status<net::SocketError> enablePortReuse() override { return socket_.enablePortReuse(); }
    Status<net::SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) override {
        return socket_.bindToPortOnInterface(port, interfaceName);
    }
    Status<net::SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override {
        return socket_.bindToPortOnAllInterfaces(port);
    }
    Status<net::SocketError> joinGroupOnInterface(std::string_view group, std::string_view interfaceName) override {
        return socket_.joinGroupOnInterface(group, interfaceName);
    }
    Status<net::SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
        return socket_.joinGroupOnDefaultInterface(group);
    }
    Status<net::SocketError> leaveGroup(std::string_view group) override { return socket_.leaveGroup(group); }
    Status<net::SocketError> enableBroadcast() override { return socket_.enableBroadcast(); }
    Status<net::SocketError> sendTo(std::span<const std::uint8_t> bytes, std::string_view host,
                                    std::uint16_t port) override {
        return socket_.sendTo(bytes, host, port);
    }
    Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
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

private:
    net::UdpSocket socket_;
};

class UdpPacketSocketFactory final : public PacketSocketFactory {
public:
    std::unique_ptr<PacketSocket> makeSocket() override { return std::make_unique<UdpPacketSocket>(); }
};

}  // namespace

PacketSocketFactory& udpPacketSockets() {
    // Receivers and senders of the program's engine live as long as the process.
    static auto* const sockets = new UdpPacketSocketFactory;
    return *sockets;
}

}  // namespace pelomar
