#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/IPMode.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

// One transmit socket as the source uses it: started on an interface (none: the default
// one), fire-and-forget sends, closed. ComponentSocket is the real one.
class DatagramSender {
public:
    virtual ~DatagramSender() = default;
    virtual const Uuid& id() const = 0;
    virtual Status<sACNComponentSocketError> startListening(const std::optional<std::string>& interfaceName) = 0;
    virtual void send(std::span<const std::uint8_t> message, const std::string& host, std::uint16_t port) = 0;
    struct Message {
        std::span<const std::uint8_t> bytes;
        const std::string* host;
        std::uint16_t port;
    };
    // A tick's datagrams in order; by default one send each.
    virtual void sendBatch(std::span<const Message> messages) {
        for (const Message& message : messages) send(message.bytes, *message.host, message.port);
    }
    virtual void stopListening() = 0;
};

// Makes the source's transmit sockets (bound to any free port). Each reports to `delegate`
// on `delegateQueue`, and reports nothing once destroyed.
class DatagramSenderFactory {
public:
    virtual ~DatagramSenderFactory() = default;
    virtual std::unique_ptr<DatagramSender> makeTransmitSocket(sACNIPMode ipMode, dispatch::Queue& delegateQueue,
                                                               ComponentSocketDelegate& delegate) = 0;
};

}  // namespace pelomar::sacn
