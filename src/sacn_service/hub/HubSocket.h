#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/base/Result.h"
#include "app/net/MulticastSocketOps.h"
#include "app/net/SocketError.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar {

// One datagram of a transmit tick, addressed to a universe's group.
struct HubDatagram {
    std::span<const std::uint8_t> bytes;
    const std::string* group = nullptr;
};

// A UDP socket as the hub uses it. The real one is a net::UdpSocket; tests hand in fakes
// that record, so the hub's rules run without a network.
class HubSocket : public net::MulticastSocketOps {
public:
    // The datagrams read together, in arrival order; valid during the call only.
    using ReceiveHandler = std::function<void(std::span<const std::span<const std::uint8_t>> datagrams)>;

    virtual Status<net::SocketError> setMulticastInterface(std::string_view interfaceName) = 0;
    // Fire and forget, in order; failures are not reported.
    virtual void send(std::span<const HubDatagram> datagrams, std::uint16_t port) = 0;
    virtual Status<net::SocketError> startReceiving(dispatch::Queue& queue, ReceiveHandler handler) = 0;
    virtual void close() = 0;
};

class HubSocketFactory {
public:
    virtual ~HubSocketFactory() = default;
    virtual std::unique_ptr<HubSocket> makeSocket() = 0;
};

// The program's sockets.
class UdpHubSocketFactory final : public HubSocketFactory {
public:
    std::unique_ptr<HubSocket> makeSocket() override;
};

}  // namespace pelomar
