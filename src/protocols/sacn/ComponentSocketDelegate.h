#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/base/Uuid.h"

namespace pelomar::sacn {

enum class ComponentSocketType { transmit, receive };
enum class ComponentSocketIPFamily { IPv4, IPv6 };

std::string_view rawValue(ComponentSocketType type);  // "transmit", "receive"
std::string_view rawValue(ComponentSocketIPFamily family);  // "IPv4", "IPv6"

struct sACNComponentSocketError {
    enum class Kind {
        couldNotJoin,
        couldNotLeave,
        couldNotBind,
        couldNotAssignMulticastInterface,
        couldNotReceive,
        couldNotEnablePortReuse,
    };
    Kind kind = Kind::couldNotBind;
    std::string multicastGroup;  // couldNotJoin, couldNotLeave
    std::string message;         // couldNotBind, couldNotAssignMulticastInterface, couldNotReceive

    std::string errorDescription() const;
    friend bool operator==(const sACNComponentSocketError&, const sACNComponentSocketError&) = default;
};

// One received datagram as a socket hands it on; valid during the call only.
struct ComponentSocketMessage {
    std::span<const std::uint8_t> data;
    const std::string* host;
    std::uint16_t port;
    ComponentSocketIPFamily ipFamily;
};

// What a component socket tells its owner, on the owner's queue. Sockets are named by
// their id, so a late call never carries a pointer to a socket already gone.
class ComponentSocketDelegate {
public:
    virtual ~ComponentSocketDelegate() = default;
    virtual void receivedMessage(const Uuid& socket, std::span<const std::uint8_t> data, const std::string& host,
                                 std::uint16_t port, ComponentSocketIPFamily ipFamily) = 0;
    // The datagrams read together, in arrival order; one call per batch. By default each
    // goes to receivedMessage.
    virtual void receivedMessages(const Uuid& socket, std::span<const ComponentSocketMessage> messages);
    // `error` is the description of what closed it; none for a close the owner asked for.
    virtual void socketDidClose(const Uuid& socket, const std::optional<std::string>& error) = 0;
    virtual void socketLog(const Uuid& socket, const std::string& message) = 0;
    // False while nobody reads the per-datagram lines, so the socket does not build them.
    // Asked on any thread while a socket of the delegate lives (a sender asks on its own).
    virtual bool wantsSocketLog() const { return true; }
    // True when receivedMessages waits on no other queue: the datagrams are then handled on
    // the thread that read them whenever the delegate queue is idle.
    virtual bool handlesDatagramsWithoutWaiting() const { return false; }
};

}  // namespace pelomar::sacn
