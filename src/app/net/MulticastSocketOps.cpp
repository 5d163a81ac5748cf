/*
 * Builds group joining and port binding from a socket's primitives, each trying the named
 * interface first and then a wider choice.
 */
#include "app/net/MulticastSocketOps.h"

namespace pelomar::net {

Status<SocketError> joinGroup(MulticastSocketOps& socket, std::string_view group,
                              std::optional<std::string_view> interfaceName) {
    // The named interface's error is dropped here, since only the fallback's result reaches the
    // caller.
    if (interfaceName && socket.joinGroupOnInterface(group, *interfaceName).ok()) return Ok{};
    return socket.joinGroupOnDefaultInterface(group);
}

bool joinMulticastGroup(MulticastSocketOps& socket, bool join, std::span<const std::string> groups,
                        std::optional<std::string_view> interfaceName) {
    if (groups.empty()) return false;
    if (!join) {
        for (const std::string& group : groups) {
            (void)socket.leaveGroup(group);
        }
        return true;
    }
    for (const std::string& group : groups) {
        if (!joinGroup(socket, group, interfaceName).ok()) return false;
    }
    return true;
}

bool bindToPort(MulticastSocketOps& socket, std::uint16_t port, std::optional<std::string_view> interfaceName,
                bool multicast, bool reusePort) {
    if (reusePort && !socket.enablePortReuse().ok()) return false;
    // With "eth0" and multicast false, eth0 is tried first; with multicast true the bind goes
    // straight to all interfaces, as it does when no name is given.
    if (interfaceName && !multicast && socket.bindToPortOnInterface(port, *interfaceName).ok()) return true;
    return socket.bindToPortOnAllInterfaces(port).ok();
}

}  // namespace pelomar::net
