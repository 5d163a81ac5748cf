#include "app/net/MulticastSocketOps.h"

namespace pelomar::net {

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
        if (interfaceName && socket.joinGroupOnInterface(group, *interfaceName).ok()) continue;
        if (!socket.joinGroupOnDefaultInterface(group).ok()) return false;
    }
    return true;
}

bool bindToPort(MulticastSocketOps& socket, std::uint16_t port, std::optional<std::string_view> interfaceName,
                bool multicast, bool reusePort) {
    if (reusePort && !socket.enablePortReuse().ok()) return false;
    if (interfaceName && !multicast && socket.bindToPortOnInterface(port, *interfaceName).ok()) return true;
    return socket.bindToPortOnAllInterfaces(port).ok();
}

}  // namespace pelomar::net
