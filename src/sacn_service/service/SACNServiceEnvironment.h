#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelomar::dispatch {
class Clock;
class Queue;
}  // namespace pelomar::dispatch

namespace pelomar::sacn {
class DatagramReceiverFactory;
class DatagramSenderFactory;
}  // namespace pelomar::sacn

namespace pelomar {

// What the package-based engine is built on: its clock, a maker of its serial queues
// (labelled as the engine names them) and the package's sockets. The program passes serial
// queues and component sockets; tests hand-drained queues and fakes.
struct SACNServiceEnvironment {
    dispatch::Clock* clock = nullptr;
    std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)> makeQueue;
    sacn::DatagramSenderFactory* senders = nullptr;
    sacn::DatagramReceiverFactory* receivers = nullptr;
};

}  // namespace pelomar
