/*
 * Sends datagrams for the OSC and UDP outputs and turns cached or direct values into OSC messages.
 * A sender begins without a socket: open() makes one, and send() then passes bytes to the sender's
 * host and port until a close, or a new host or port, drops it. The destination, the socket and
 * the refusal flag share one mutex, so direct sends and output loops can use a sender at the same
 * time. The message builders at the end keep no state and touch no sender.
 */
#include "engine/OutputSenders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/General/Log.h"
#include "app/General/RefusalCounter.h"


namespace pelomar {

namespace {

// The system's own words for a refusal ("Network is unreachable"), without our sentence form.
std::string refusalText(const net::SocketError& error) {
    if (error.kind == net::SocketError::Kind::system) return std::strerror(error.code);
    std::string text = error.errorDescription();
    if (text.ends_with('.')) text.pop_back();
    return text;
}

}  // namespace

std::string sendRefusalLine(const std::string& destination, const std::string& reason) {
    return "[Error] Could not send " + destination + ": " + reason;
}

PacketSender::PacketSender(PacketSocketFactory& sockets, std::string protocol)
    : sockets_(sockets), protocol_(std::move(protocol)) {}
PacketSender::~PacketSender() = default;

std::uint16_t PacketSender::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::string PacketSender::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

std::optional<std::string> PacketSender::interface() const {
    std::lock_guard lock(mutex_);
    return interface_;
}

void PacketSender::setPort(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
    // Without a socket, send() returns false until open() runs again. Clearing the flag lets the
    // first refusal at the new port be logged.
    socket_.reset();
    refused_ = false;
}

void PacketSender::setHost(std::string host) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
    socket_.reset();
    refused_ = false;
}

void PacketSender::setInterface(std::optional<std::string> interface) {
    std::lock_guard lock(mutex_);
    // The open socket stays as it is, because the interface is read only in open(); a new one
    // takes effect at the next bind.
    interface_ = std::move(interface);
}

void PacketSender::close() {
    std::lock_guard lock(mutex_);
    // The refusal flag outlives a close, so a destination that still refuses after a rebind is not
    // logged a second time.
    socket_.reset();
}

bool PacketSender::send(std::span<const std::uint8_t> bytes) {
    std::string destination;
    std::string reason;
    std::shared_ptr<RefusalCounter> refusals;
    {
        std::lock_guard lock(mutex_);
        // A closed sender leaves before the flag is touched, so sends between a stop and a start
        // neither log nor count as refusals.
        if (!socket_) return false;
        const auto sent = socket_->sendTo(bytes, host_, port_);
        // Worked out before refused_ is overwritten, since it needs the outcome of the send
        // before. For the outcomes ok, refused, refused, ok, refused, only the third and last "ok
        // to refused" steps matter: the second and the fifth send are reported.
        const bool first = !sent.ok() && !refused_;
        refused_ = !sent.ok();
        if (!first) return sent.ok();
        destination = protocol_ + " to " + host_ + ":" + std::to_string(port_);
        reason = refusalText(sent.error());
        refusals = refusals_.lock();
    }
    // The texts were copied under the lock and are reported after it is released, so logging holds
    // up no other send through this sender.
    if (refusals) {
        refusals->refuse(destination, std::move(reason));
    } else {
        Log::shared().add(sendRefusalLine(destination, reason));
    }
    return false;
}

void PacketSender::setRefusals(std::weak_ptr<RefusalCounter> refusals) {
    std::lock_guard lock(mutex_);
    refusals_ = std::move(refusals);
}

bool PacketSender::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::optional<std::string> PacketSender::open(bool bindWithoutInterface) {
    std::lock_guard lock(mutex_);
    // The old socket goes first, so a failed open leaves the sender closed instead of sending
    // through its earlier binding.
    socket_.reset();
    std::unique_ptr<PacketSocket> socket = sockets_.makeSocket();
    // An empty interface name counts as none. Without a name and without bindWithoutInterface the
    // explicit bind is skipped.
    const bool named = interface_ && !interface_->empty();
    if (named || bindWithoutInterface) {
        const auto bound = named ? socket->bindToPortOnInterface(0, *interface_) : socket->bindToPortOnAllInterfaces(0);
        if (!bound) return bound.error().errorDescription();
    }
    // Broadcast destinations such as the default 255.255.255.255 need it.
    if (const auto broadcast = socket->enableBroadcast(); !broadcast) return broadcast.error().errorDescription();
    // Kept only once every step has succeeded; on the error returns above, the local socket is
    // destroyed with its pointer.
    socket_ = std::move(socket);
    return std::nullopt;
}

bool OSCPacketSender::bindSocket() {
    // interface() and open() each take the mutex, which is not recursive, so this method must not
    // hold it around them.
    const std::optional<std::string> name = interface();
    const std::optional<std::string> failure = open(false);
    if (!failure) return true;
    // Standard output, not the log, as the console has always shown it.
    std::printf("Warning: OSC socket to %s:%u unable to bind interface %s - %s\n", host().c_str(),
                static_cast<unsigned>(port()), name && !name->empty() ? name->c_str() : "None", failure->c_str());
    // Output that goes to a pipe or file is buffered, so without the flush the warning could
    // appear late.
    std::fflush(stdout);
    return false;
}

bool OSCPacketSender::send(const osc::OSCMessage& message) {
    const auto bytes = osc::encodeOSCMessage(message);
    // A message that cannot be encoded never reaches the socket, so it does not count as a
    // refusal.
    return bytes.ok() && PacketSender::send(bytes.value());
}

// open() returns an error text, so an empty result means success. Passing true binds even without
// a named interface, which the OSC sender does not do.
bool UDPPacketSender::bind() { return !open(true); }

std::string interfaceText(const std::vector<std::optional<std::string>>& names) {
    std::string text;
    for (const auto& name : names) {
        // Testing the text works as a "not the first" check because each name adds at least
        // "Default".
        if (!text.empty()) text += ", ";
        text += name && !name->empty() ? *name : "Default";
    }
    return text;
}

namespace {

std::string wireAddress(std::string_view address) {
    if (address.empty() || address.front() != '/') return "/";
    return std::string(address);
}

// The low 32 bits, as the wire's two's complement integer.
std::int32_t low32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

osc::OSCMessage oscOutputMessage(const OutputCache_OSC::MessageSend& send) {
    osc::OSCMessage message{wireAddress(send.command), {}};
    if (!send.arguments || send.arguments->empty()) return message;
    const double value = send.arguments->front();
    if (send.integerOutput) {
        // The cache leaves out values that are not numbers and holds the rest in the 32-bit
        // range; a value past it is sent as the nearest end, never as its low bits.
        if (std::isnan(value)) return message;
        // Clamping comes before the cast because casting a double outside the integer's range is
        // undefined, and NaN has to be gone by now because the clamp would let it through. So
        // 3000000000 goes out as 2147483647 and -2.7 as -2.
        const double held = std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                                       double(std::numeric_limits<std::int32_t>::max()));
        message.arguments.emplace_back(static_cast<std::int32_t>(held));
    } else {
        message.arguments.emplace_back(static_cast<float>(value));
    }
    return message;
}

osc::OSCMessage directOSCMessage(std::string_view address, std::optional<std::int64_t> integer,
                                 std::optional<double> number, std::optional<std::string> text) {
    osc::OSCMessage message{wireAddress(address), {}};
    if (integer) {
        // Wraps where oscOutputMessage clamps: 4294967297 goes out as 1.
        message.arguments.emplace_back(low32(*integer));
    } else if (number) {
        message.arguments.emplace_back(static_cast<float>(*number));
    } else if (text) {
        message.arguments.emplace_back(std::move(*text));
    }
    return message;
}

}  // namespace pelomar
