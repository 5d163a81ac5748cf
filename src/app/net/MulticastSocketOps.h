#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/base/Result.h"
#include "app/net/SocketError.h"

namespace pelomar::net {

// The socket primitives that joining groups and binding are built from. UdpSocket is the
// real one; tests hand in a fake to check the fallback order.
class MulticastSocketOps {
public:
    virtual ~MulticastSocketOps() = default;

    // SO_REUSEADDR, so several components can share one port (5568), each getting the
    // multicast of the groups it joined.
    virtual Status<SocketError> enablePortReuse() = 0;
    virtual Status<SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) = 0;
    virtual Status<SocketError> bindToPortOnAllInterfaces(std::uint16_t port) = 0;
    virtual Status<SocketError> joinGroupOnInterface(std::string_view group, std::string_view interfaceName) = 0;
    virtual Status<SocketError> joinGroupOnDefaultInterface(std::string_view group) = 0;
    virtual Status<SocketError> leaveGroup(std::string_view group) = 0;
};

// Joins one group on the named interface, else (or with no name) on the default interface;
// a failure is the default interface's.
Status<SocketError> joinGroup(MulticastSocketOps& socket, std::string_view group,
                              std::optional<std::string_view> interfaceName);

// Joins (join true) or leaves the groups in list order. An empty list does nothing and
// gives false. Leaving ignores failures and gives true. Joining on a named interface falls
// back to the default interface per group; the first group that joins nowhere stops the
// walk with false, and the groups joined before it stay joined.
bool joinMulticastGroup(MulticastSocketOps& socket, bool join, std::span<const std::string> groups,
                        std::optional<std::string_view> interfaceName);

// Enables port reuse when asked (failure: false, nothing bound), then binds. A named
// interface is used only when the socket will not receive multicast (such a socket picks
// its interface when it joins); when binding there fails it binds on all interfaces.
bool bindToPort(MulticastSocketOps& socket, std::uint16_t port, std::optional<std::string_view> interfaceName,
                bool multicast, bool reusePort);

}  // namespace pelomar::net
