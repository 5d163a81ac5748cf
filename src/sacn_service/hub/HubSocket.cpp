/*
 * Adapts the platform's UDP socket to the hub: outgoing datagrams go out as one batch, and
 * incoming batches are handed on as plain byte spans. Each direction refills its own vector, so a
 * steady stream reuses the same storage.
 */
#include "sacn_service/hub/HubSocket.h"

#include <vector>

#include "app/net/UdpSocketOps.h"

namespace pelomar {

namespace {

class UdpHubSocket final : public net::UdpSocketOps<HubSocket> {
public:
    Status<net::SocketError> setMulticastInterface(std::string_view interfaceName) override {
        return socket_.setMulticastInterface(interfaceName);
    }
    void send(std::span<const HubDatagram> datagrams, std::uint16_t port) override {
        batch_.clear();
        // The group pointer is dereferenced unchecked, so the null default of HubDatagram must
        // have been replaced by the sender.
        for (const HubDatagram& d : datagrams) batch_.push_back({d.bytes, *d.group, port});
        (void)socket_.sendBatch(batch_);
    }
    Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) override {
        // Room for a few frames of its groups' bursts while the reading thread is held up;
        // a smaller buffer still works.
        (void)socket_.setReceiveBufferSize(net::kLargestDefaultReceiveBuffer);
        return socket_.startReceivingBatches(
            queue, [handler = std::move(handler),
                    spans = std::vector<std::span<const std::uint8_t>>()](
                       std::span<const net::ReceivedDatagram> datagrams) mutable {
                // Clearing keeps the capacity. The list is rebuilt for the next batch, which is
                // why the handler may use the spans during its call only.
                spans.clear();
                for (const net::ReceivedDatagram& d : datagrams) spans.push_back(d.bytes);
                handler(spans);
            },
            {}, net::BatchDelivery::onReadingThreadWhenIdle);
    }
    void close() override { socket_.close(); }

private:
    std::vector<net::OutgoingDatagram> batch_;
};

}  // namespace

std::unique_ptr<HubSocket> UdpHubSocketFactory::makeSocket() {
    return std::make_unique<UdpHubSocket>();
}

}  // namespace pelomar
