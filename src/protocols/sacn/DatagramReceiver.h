#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/IPMode.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

// One receive socket as the receivers use it: port reuse, bound on all interfaces,
// multicast groups joined on its interface (none: the default one), closed.
// ComponentSocket is the real one.
class DatagramReceiver {
public:
    virtual ~DatagramReceiver() = default;
    virtual const Uuid& id() const = 0;
    virtual Status<sACNComponentSocketError> enableReusePort() = 0;
    virtual Status<sACNComponentSocketError> startListening(const std::optional<std::string>& interfaceName) = 0;
    virtual Status<sACNComponentSocketError> join(const std::string& multicastGroup) = 0;
    virtual void stopListening() = 0;
};

// Makes the receivers' sockets, bound to `port` once started. Each reports to `delegate` on
// `delegateQueue`, and reports nothing once destroyed.
class DatagramReceiverFactory {
public:
    virtual ~DatagramReceiverFactory() = default;
    virtual std::unique_ptr<DatagramReceiver> makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                                dispatch::Queue& delegateQueue,
                                                                ComponentSocketDelegate& delegate) = 0;
};

// What a receiving component is built on: a maker of the serial queues it keeps (each
// labelled as the component names it) and its socket factory. The program passes serial
// queues and component sockets; tests pass hand-drained queues and fake sockets. A queue is
// shared so that a test can keep draining it while the component lives.
struct ReceiverEnvironment {
    std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)> makeQueue;
    DatagramReceiverFactory* sockets = nullptr;
};

}  // namespace pelomar::sacn
