/*
 * Turns a socket failure into an English sentence, naming the address or interface at fault or,
 * for system errors, the errno value and its text.
 */
#include "app/net/SocketError.h"

#include <cstring>

namespace pelomar::net {

std::string SocketError::errorDescription() const {
    switch (kind) {
    case Kind::notOpen:
        return "The socket is not open.";
    case Kind::invalidAddress:
        return "Invalid address \"" + subject + "\".";
    case Kind::unknownInterface:
        return "Unknown network interface \"" + subject + "\".";
    case Kind::noInterfaceAddress:
        return "Network interface \"" + subject + "\" has no address of this IP version.";
    case Kind::addressInUse:
        return "Address already in use.";
    case Kind::addressNotAvailable:
        return "Address not available.";
    case Kind::noBufferSpace:
        return "No buffer space available.";
    case Kind::permissionDenied:
        return "Permission denied.";
    case Kind::alreadyReceiving:
        return "The socket is already receiving.";
    case Kind::system:
        return "Socket error " + std::to_string(code) + ": " + std::strerror(code) + ".";
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a text; this line
    // serves only values outside the enumeration.
    return {};
}

}  // namespace pelomar::net
