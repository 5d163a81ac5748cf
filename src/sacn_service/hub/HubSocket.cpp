#include "sacn_service/hub/HubSocket.h"

#include <vector>

#include "app/net/UdpSocket.h"

namespace pelomar {

namespace {

class UdpHubSocket final : public HubSocket {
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
    Status<net::SocketError> setMulticastInterface(std::string_view interfaceName) override {
        return socket_.setMulticastInterface(interfaceName);
    }
    void send(std::span<const HubDatagram> datagrams, std::uint16_t port) override {
        batch_.clear();
        for (const HubDatagram& d : datagrams) batch_.push_back({d.bytes, *d.group, port});
        (void)socket_.sendBatch(batch_);
    }
    Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
        return socket_.startReceiving(queue, [handler = std::move(handler)](std::span<const std::uint8_t> bytes,
                                                                            const net::Endpoint&) { handler(bytes); });
    }
    void close() override { socket_.close(); }

private:
    net::UdpSocket socket_;
    std::vector<net::OutgoingDatagram> batch_;
};

}  // namespace

std::unique_ptr<HubSocket> UdpHubSocketFactory::makeSocket() {
    return std::make_unique<UdpHubSocket>();
}

}  // namespace pelomar
