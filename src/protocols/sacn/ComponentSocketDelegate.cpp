/*
 * Supplies the texts for socket types, IP families and errors, and the default that splits a batch
 * into single-datagram calls. The names end up inside log lines, and ComponentSocket capitalises
 * the type's first letter, so they must stay lower-case there.
 */
#include "protocols/sacn/ComponentSocketDelegate.h"

namespace pelomar::sacn {

std::string_view rawValue(ComponentSocketType type) {
    switch (type) {
        case ComponentSocketType::transmit: return "transmit";
        case ComponentSocketType::receive: return "receive";
    }
    return {};
}

std::string_view rawValue(ComponentSocketIPFamily family) {
    switch (family) {
        case ComponentSocketIPFamily::IPv4: return "IPv4";
        case ComponentSocketIPFamily::IPv6: return "IPv6";
    }
    return {};
}

std::string sACNComponentSocketError::errorDescription() const {
    switch (kind) {
        case Kind::couldNotJoin: return "Could not join multicast group " + multicastGroup;
        case Kind::couldNotLeave: return "Could not leave multicast group " + multicastGroup;
        // Returned as the socket composed it, with id and type already inside; the join and leave
        // texts are built here from the group.
        case Kind::couldNotBind: return message;
        case Kind::couldNotAssignMulticastInterface: return message;
        case Kind::couldNotReceive: return message;
        case Kind::couldNotEnablePortReuse: return "Could not enable port reuse";
    }
    return {};
}

void ComponentSocketDelegate::receivedMessages(const Uuid& socket,
                                               std::span<const ComponentSocketMessage> messages) {
    for (const ComponentSocketMessage& message : messages) {
        // Keeps arrival order. `host` is dereferenced unchecked, so it must never be null.
        receivedMessage(socket, message.data, *message.host, message.port, message.ipFamily);
    }
}

}  // namespace pelomar::sacn
