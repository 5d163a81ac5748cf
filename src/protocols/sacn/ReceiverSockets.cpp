/*
 * Maps socket keys to interface names and brings one receiver socket up on its multicast groups.
 * The steps of listenOnGroups() run in order, and the first failure ends them.
 */
#include "protocols/sacn/ReceiverSockets.h"

namespace pelomar::sacn {

std::optional<std::string> interfaceNameOfSocket(const std::string& key) {
    return key.empty() ? std::nullopt : std::optional<std::string>(key);
}

std::set<std::string> interfaceNamesOf(const ReceiverSockets& sockets) {
    std::set<std::string> names;
    // The default key outweighs named keys beside it: with "" and "eth0" the result is empty.
    if (sockets.contains("")) return names;
    for (const auto& [name, socket] : sockets) names.insert(name);
    return names;
}

Status<sACNComponentSocketError> listenOnGroups(DatagramReceiver& socket,
                                                const std::optional<std::string>& interfaceName, sACNIPMode ipMode,
                                                const std::string& ipv4Group, const std::string& ipv6Group) {
    if (auto reuse = socket.enableReusePort(); !reuse) return reuse;
    if (auto started = socket.startListening(interfaceName); !started) return started;
    if (usesIPv4(ipMode)) {
        if (auto joined = socket.join(ipv4Group); !joined) {
            socket.stopListening();
            return joined;
        }
    }
    if (usesIPv6(ipMode)) {
        if (auto joined = socket.join(ipv6Group); !joined) {
            // With both IP versions in use the IPv4 group is already joined here, so stopping
            // gives that up too.
            socket.stopListening();
            return joined;
        }
    }
    return Ok{};
}

}  // namespace pelomar::sacn
