#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/PacketSockets.h"
#include "engine/outputs/OutputCaches.h"
#include "model/OutputSystemType.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {

class RefusalCounter;

// "[Error] Could not send <destination>: <reason>", the destination as "OSC to host:port".
std::string sendRefusalLine(const std::string& destination, const std::string& reason);

// One destination of an OSC or UDP output system and the socket it is sent through. A
// sender is made closed-for-binding: output start binds it, a stop closes it. Sends come
// from the output loops and from direct sends on other threads at once, so the socket sits
// behind a lock.
class PacketSender {
public:
    virtual ~PacketSender();
    PacketSender(const PacketSender&) = delete;
    PacketSender& operator=(const PacketSender&) = delete;

    std::uint16_t port() const;
    std::string host() const;
    std::optional<std::string> interface() const;
    // A new host or port closes the socket; the next start binds it again.
    void setPort(std::uint16_t port);
    void setHost(std::string host);
    void setInterface(std::optional<std::string> interface);

    // Closes the socket; sends fail quietly until the next bind.
    void close();
    // One datagram to host and port; false when it could not go out (a closed socket, a
    // host that is not a numeric address, a full buffer). A send the host refuses logs one
    // error line, and no other until a send to the destination went out again.
    bool send(std::span<const std::uint8_t> bytes);
    // The last send through the open socket was refused; a new host or port starts over.
    bool refused() const;
    // Where the refusal lines go, so a destination that flaps between taken and refused
    // costs the log one line a second; without one (or once it is gone) straight to the log.
    void setRefusals(std::weak_ptr<RefusalCounter> refusals);

protected:
    // `protocol` names the output in the error line ("OSC", "UDP").
    PacketSender(PacketSocketFactory& sockets, std::string protocol);
    // A fresh socket, bound to an ephemeral port on the interface (any interface when
    // `interface` is none), with broadcast on; the error text when that failed.
    std::optional<std::string> open(bool bindWithoutInterface);

private:
    PacketSocketFactory& sockets_;
    mutable std::mutex mutex_;
    std::uint16_t port_ = 0;
    std::string host_ = "255.255.255.255";
    std::optional<std::string> interface_;
    std::unique_ptr<PacketSocket> socket_;
    const std::string protocol_;
    bool refused_ = false;
    std::weak_ptr<RefusalCounter> refusals_;
};

class OSCPacketSender final : public PacketSender {
public:
    explicit OSCPacketSender(PacketSocketFactory& sockets = udpPacketSockets()) : PacketSender(sockets, "OSC") {}
    // True when bound, or when there is no interface to bind to (the socket then sends
    // from wherever the system puts it); false after printing the warning line.
    bool bindSocket();
    // Encodes and sends one message.
    bool send(const osc::OSCMessage& message);
    using PacketSender::send;
};

class UDPPacketSender final : public PacketSender {
public:
    explicit UDPPacketSender(PacketSocketFactory& sockets = udpPacketSockets()) : PacketSender(sockets, "UDP") {}
    OutputSystemType outputSystemType() const { return outputSystemType_; }
    // Binds an ephemeral port on the sender's interface (any without one), then broadcast.
    bool bind();

private:
    OutputSystemType outputSystemType_ = OutputSystemType::udp;
};

// The log-console form of interface names: each as it is, absent or empty as "Default",
// joined with ", ".
std::string interfaceText(const std::vector<std::optional<std::string>>& names);

// The wire message of one output-cache send: an exit send has no argument; integer output
// truncates toward zero and keeps the low 32 bits; else the value narrowed to a 32-bit float.
// An address that is empty or does not begin with "/" goes out as "/".
osc::OSCMessage oscOutputMessage(const OutputCache_OSC::MessageSend& send);
// A direct send: at most one argument, the integer, else the number, else the text.
osc::OSCMessage directOSCMessage(std::string_view address, std::optional<std::int64_t> integer,
                                 std::optional<double> number, std::optional<std::string> text);

}  // namespace pelomar
