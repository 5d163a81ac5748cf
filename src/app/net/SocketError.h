#pragma once

#include <string>

namespace pelomar::net {

// Why a socket operation failed. Asio's error codes are mapped to this once, inside the
// socket file; callers decide what to log.
struct SocketError {
    enum class Kind {
        notOpen,
        invalidAddress,
        unknownInterface,
        noInterfaceAddress,
        addressInUse,
        addressNotAvailable,
        noBufferSpace,
        permissionDenied,
        alreadyReceiving,
        system,
    };
    Kind kind = Kind::system;
    std::string subject{};  // the address or interface text at fault, where there is one
    int code = 0;           // the errno value for system errors

    std::string errorDescription() const;
    friend bool operator==(const SocketError&, const SocketError&) = default;
};

}  // namespace pelomar::net
