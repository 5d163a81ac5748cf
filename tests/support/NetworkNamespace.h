#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace pelomar::test {

// Multicast stays inside a private network namespace whose only route to 224.0.0.0/4 is
// the loopback interface; elsewhere the multicast tests skip, so nothing is sent on a real
// network.
inline bool hasLoopbackMulticastRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask;
        if (iface == "lo" && destination == "000000E0" && mask == "000000F0") return true;
    }
    return false;
}

inline constexpr const char* kNeedsLoopbackMulticast =
    "needs a network namespace with 224.0.0.0/4 routed to lo "
    "(unshare -n; ip link set lo up; ip route add 224.0.0.0/4 dev lo)";

}  // namespace pelomar::test
