#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/General/RefusalCounter.h"
#include "engine/PacketSockets.h"
#include "model/InputSystemType.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class UDPPacketReceiverDelegate {
public:
    virtual ~UDPPacketReceiverDelegate() = default;
    // On the receiver's queue; `data` is valid during the call only.
    virtual void receivedPacket(std::span<const std::uint8_t> data, InputSystemType type) = 0;
};

// One listening UDP socket of one input type. The fields are plain: whoever changes them
// closes the socket first and starts it again afterwards. A closed receiver opens a new
// socket at its next start, so a port that could not be bound is tried again then.
class UDPPacketReceiver {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.udpReceiverQueue";

    explicit UDPPacketReceiver(std::shared_ptr<dispatch::Queue> queue, PacketSocketFactory& sockets = udpPacketSockets());
    ~UDPPacketReceiver();
    UDPPacketReceiver(const UDPPacketReceiver&) = delete;
    UDPPacketReceiver& operator=(const UDPPacketReceiver&) = delete;

    std::optional<std::string> interface;
    std::optional<std::vector<std::string>> multicastGroups;
    std::uint16_t port = 0;
    bool reuse = false;
    InputSystemType inputSystemType = InputSystemType::foy;
    std::weak_ptr<UDPPacketReceiverDelegate> delegate;

    // Set by the first datagram, never reset.
    bool receivedData() const { return receivedData_.load(std::memory_order_relaxed); }

    // Binds, joins the groups of a multicast type and begins receiving; false on any
    // failure, with the socket closed. Logs nothing: the caller does.
    bool start();
    // Leaves the groups, ignoring failures.
    void leaveGroups();
    void close();
    // The bound port (port 0 binds pick one); none while closed or unbound.
    std::optional<std::uint16_t> boundPort() const;

    dispatch::Queue& queue() { return *queue_; }

private:
    bool open(PacketSocket& socket);
    void handOff(std::span<const std::uint8_t> data, InputSystemType type);

    std::shared_ptr<dispatch::Queue> queue_;
    PacketSocketFactory& sockets_;
    mutable std::mutex mutex_;  // the socket pointer: datagrams are handed off beside a close
    std::shared_ptr<PacketSocket> socket_;
    std::atomic<bool> receivedData_{false};
};

// The one OSC input socket. Each datagram is decoded and its messages (a bundle's in order)
// go to the destination one by one, on the receiver's queue; a packet that does not decode
// is dropped, with a line in the log file at most once a second. A message whose arguments
// are of a type not read goes on without them (logged the first time).
class OSCPacketReceiver {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.oscReceiverQueue";
    using Destination = std::function<void(const osc::OSCMessage& message)>;

    explicit OSCPacketReceiver(std::shared_ptr<dispatch::Queue> queue, PacketSocketFactory& sockets = udpPacketSockets());
    ~OSCPacketReceiver();
    OSCPacketReceiver(const OSCPacketReceiver&) = delete;
    OSCPacketReceiver& operator=(const OSCPacketReceiver&) = delete;

    std::uint16_t port() const;
    void setPort(std::uint16_t port);
    void setDestination(Destination destination);

    // Binds the port on all interfaces and receives; false when that failed. Already
    // listening on that port, it keeps its socket: nothing sent meanwhile is lost.
    bool startListening();
    void stopListening();
    std::optional<std::uint16_t> boundPort() const;

    dispatch::Queue& queue() { return *queue_; }

private:
    void deliver(std::span<const std::uint8_t> packet);

    std::shared_ptr<dispatch::Queue> queue_;
    PacketSocketFactory& sockets_;
    RefusalCounter refused_;
    std::atomic<bool> loggedDroppedArguments_{false};
    mutable std::mutex mutex_;
    std::uint16_t port_ = 0;
    Destination destination_;
    std::shared_ptr<PacketSocket> socket_;
    std::uint16_t listeningPort_ = 0;  // the port socket_ was bound to
};

// The multicast input formats; of them sACN and OTP have engines of their own.
bool isMulticastInputType(InputSystemType type);
// The formats a UDPPacketReceiver serves, multicast and unicast.
bool isUDPReceiverType(InputSystemType type);

}  // namespace pelomar
