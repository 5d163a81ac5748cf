#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/DatagramSender.h"
#include "protocols/sacn/IPMode.h"
#include "protocols/sacn/SharedReceiveSockets.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

// A component's UDP socket over the network layer: bound for transmitting (any free port,
// outgoing multicast on its interface) or receiving (a shared port on all interfaces,
// groups joined on its interface). In ipv4And6 it holds one socket per family. Failures
// become sACNComponentSocketError with the socket's own message; everything it reports
// reaches the delegate on `delegateQueue`.
//
// Operations run on `delegateQueue` (the owner's queue), and the socket is destroyed there
// too; once destroyed it reports nothing more.
class ComponentSocket final : public DatagramSender, public DatagramReceiver {
public:
    ComponentSocket(ComponentSocketType type, sACNIPMode ipMode, std::uint16_t port, dispatch::Queue& delegateQueue,
                    ComponentSocketDelegate& delegate);
    ~ComponentSocket() override;
    ComponentSocket(const ComponentSocket&) = delete;
    ComponentSocket& operator=(const ComponentSocket&) = delete;

    const Uuid& id() const override;
    ComponentSocketType socketType() const;
    sACNIPMode ipMode() const;
    std::uint16_t port() const;
    // The interface given to the last start; none means all (or the default) interfaces.
    const std::optional<std::string>& interfaceName() const;

    Status<sACNComponentSocketError> enableReusePort() override;
    // Receive sockets only; on a transmit socket it does nothing.
    Status<sACNComponentSocketError> join(const std::string& multicastGroup) override;
    Status<sACNComponentSocketError> leave(const std::string& multicastGroup);
    // Binds and starts receiving; a socket started before is closed and bound afresh.
    // An interface is required unless the mode is ipv4Only (std::logic_error otherwise).
    Status<sACNComponentSocketError> startListening(const std::optional<std::string>& interfaceName) override;
    void send(std::span<const std::uint8_t> message, const std::string& host, std::uint16_t port) override;
    // With sendmmsg per IP family; the lines are those of one send each.
    void sendBatch(std::span<const Message> messages) override;
    void stopListening() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The program's sockets for the source and the receivers. Receive sockets made for one
// queue share their system sockets (SharedReceiveSockets).
class ComponentSocketFactory final : public DatagramSenderFactory, public DatagramReceiverFactory {
public:
    std::unique_ptr<DatagramSender> makeTransmitSocket(sACNIPMode ipMode, dispatch::Queue& delegateQueue,
                                                       ComponentSocketDelegate& delegate) override;
    std::unique_ptr<DatagramReceiver> makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                        dispatch::Queue& delegateQueue,
                                                        ComponentSocketDelegate& delegate) override;

private:
    SharedReceiveSockets receiveSockets_;
};

}  // namespace pelomar::sacn
