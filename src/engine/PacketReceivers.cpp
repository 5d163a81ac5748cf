/*
 * Opens the listening sockets of the inputs and passes on what arrives. UDPPacketReceiver gives
 * the raw bytes and their input type to a weakly held delegate, while OSCPacketReceiver decodes a
 * datagram first and calls its destination once per message. Both get sockets from a factory and
 * keep the current one behind a mutex; closing moves the pointer out under the lock and closes the
 * socket after releasing it. The receive handlers capture the receiver itself, so both destructors
 * close the socket.
 */
#include "engine/PacketReceivers.h"

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "app/net/MulticastSocketOps.h"

namespace pelomar {

bool isMulticastInputType(InputSystemType type) {
    switch (type) {
        case InputSystemType::foy:
        case InputSystemType::psn1:
        case InputSystemType::psn2:
        case InputSystemType::mardeck:
        case InputSystemType::sAcn:
        case InputSystemType::otp:
            return true;
        default:
            return false;
    }
}

// Not a superset of the multicast list: sAcn and otp are multicast but missing here, so open()
// turns them down.
bool isUDPReceiverType(InputSystemType type) {
    switch (type) {
        case InputSystemType::foy:
        case InputSystemType::psn1:
        case InputSystemType::psn2:
        case InputSystemType::mardeck:
        case InputSystemType::enNet14:
        case InputSystemType::sts:
        case InputSystemType::stageTech:
        case InputSystemType::prg:
        case InputSystemType::spikemark:
            return true;
        default:
            return false;
    }
}

UDPPacketReceiver::UDPPacketReceiver(std::shared_ptr<dispatch::Queue> queue, PacketSocketFactory& sockets)
    : queue_(std::move(queue)), sockets_(sockets) {}

UDPPacketReceiver::~UDPPacketReceiver() { close(); }

bool UDPPacketReceiver::start() {
    std::shared_ptr<PacketSocket> socket;
    {
        // The lock covers picking the socket, not opening it. The local shared pointer keeps the
        // socket alive through open() even if close() empties the member meanwhile.
        std::lock_guard lock(mutex_);
        if (!socket_) socket_ = sockets_.makeSocket();
        socket = socket_;
    }
    if (open(*socket)) return true;
    // A socket that is bound but not receiving would hold the port: the next start begins
    // from a new one.
    close();
    return false;
}

bool UDPPacketReceiver::open(PacketSocket& socket) {
    const InputSystemType type = inputSystemType;
    const bool multicast = isMulticastInputType(type);
    std::optional<std::string_view> name;
    // A view into the interface field, not a copy, so the field must stay unchanged until open()
    // returns.
    if (interface) name = *interface;
    if (!net::bindToPort(socket, port, name, multicast, reuse)) return false;
    if (!isUDPReceiverType(type)) return false;
    if (multicast) {
        const std::vector<std::string> groups = multicastGroups.value_or(std::vector<std::string>{});
        if (!net::joinMulticastGroup(socket, true, groups, name)) return false;
    }
    // The type is captured by value: datagrams carry the type the socket was started with.
    return socket.startReceiving(*queue_, [this, type](std::span<const std::uint8_t> bytes) { handOff(bytes, type); })
        .ok();
}

void UDPPacketReceiver::handOff(std::span<const std::uint8_t> data, InputSystemType type) {
    // An expired delegate means the datagram is dropped, yet it still counts as received data
    // below.
    if (auto target = delegate.lock()) target->receivedPacket(data, type);
    receivedData_.store(true, std::memory_order_relaxed);
}

void UDPPacketReceiver::leaveGroups() {
    std::shared_ptr<PacketSocket> socket;
    {
        std::lock_guard lock(mutex_);
        socket = socket_;
    }
    if (!socket || !multicastGroups || multicastGroups->empty()) return;
    net::joinMulticastGroup(*socket, false, *multicastGroups, std::nullopt);
}

void UDPPacketReceiver::close() {
    std::shared_ptr<PacketSocket> socket;
    {
        std::lock_guard lock(mutex_);
        // Leaves the member null, which makes a second close do nothing and the next start ask the
        // factory for a new socket.
        socket = std::move(socket_);
    }
    if (socket) socket->close();
}

std::optional<std::uint16_t> UDPPacketReceiver::boundPort() const {
    std::lock_guard lock(mutex_);
    if (!socket_) return std::nullopt;
    const std::optional<std::uint16_t> local = socket_->localPort();
    // Port 0 means not bound yet and is reported as none. An empty optional does not equal 0, so
    // it passes through to the return below unchanged.
    if (local == 0) return std::nullopt;
    return local;
}

// The counter is built on *queue_, so queue_ has to stay declared before refused_. The first
// refusal of a report gives its reason, later ones a summary.
OSCPacketReceiver::OSCPacketReceiver(std::shared_ptr<dispatch::Queue> queue, PacketSocketFactory& sockets)
    : queue_(std::move(queue)), sockets_(sockets), refused_(*queue_, [](const RefusalReport& report) {
          networkError(report.first ? "OSC input packet dropped: " + report.lastReason
                                    : refusalSummary(report, "packet", "packets"));
      }) {}

OSCPacketReceiver::~OSCPacketReceiver() { stopListening(); }

std::uint16_t OSCPacketReceiver::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

// Just stores the number: a socket already listening stays on its old port until the next
// startListening().
void OSCPacketReceiver::setPort(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
}

void OSCPacketReceiver::setDestination(Destination destination) {
    std::lock_guard lock(mutex_);
    destination_ = std::move(destination);
}

// Compares the wanted port with the one the socket was bound to. Listening on 8000 with the port
// now set to 9000, it closes the old socket before binding 9000; if that bind fails, the receiver
// is left not listening at all.
bool OSCPacketReceiver::startListening() {
    const std::uint16_t port = this->port();
    {
        std::lock_guard lock(mutex_);
        if (socket_ && listeningPort_ == port) return true;
    }
    stopListening();
    std::shared_ptr<PacketSocket> socket = sockets_.makeSocket();
    if (!socket->bindToPortOnAllInterfaces(port).ok()) return false;
    const bool receiving =
        socket->startReceiving(*queue_, [this](std::span<const std::uint8_t> bytes) { deliver(bytes); }).ok();
    if (!receiving) return false;
    std::lock_guard lock(mutex_);
    // Stored once receiving has begun, so a failed start leaves socket_ null. That null also makes
    // a stale listeningPort_ harmless, since the check above tests the socket first.
    socket_ = std::move(socket);
    listeningPort_ = port;
    return true;
}

void OSCPacketReceiver::deliver(std::span<const std::uint8_t> packet) {
    // A remote command lives in the address: arguments of a type not kept never stop one.
    auto messages = osc::decodeOSCPacket(packet, osc::ArgumentsNotKept::dropped);
    if (!messages.ok()) {
        refused_.refuse("OSC input", messages.error().logDescription());
        return;
    }
    for (const osc::OSCMessage& message : messages.value()) {
        // The order matters: exchange runs just for a message that lost arguments, so an intact
        // one does not use up the single log line.
        if (message.argumentsDropped && !loggedDroppedArguments_.exchange(true)) {
            networkError("OSC input: the arguments of " + message.address +
                         " are of a type not read and were ignored; further such messages are not logged");
        }
    }
    Destination destination;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it is called without the lock, and the destination may itself call
        // setDestination(). All messages of one bundle go to the same copy.
        destination = destination_;
    }
    if (!destination) return;
    for (const osc::OSCMessage& message : messages.value()) destination(message);
}

void OSCPacketReceiver::stopListening() {
    std::shared_ptr<PacketSocket> socket;
    {
        std::lock_guard lock(mutex_);
        socket = std::move(socket_);
    }
    if (socket) socket->close();
}

std::optional<std::uint16_t> OSCPacketReceiver::boundPort() const {
    std::lock_guard lock(mutex_);
    if (!socket_) return std::nullopt;
    return socket_->localPort();
}

}  // namespace pelomar
