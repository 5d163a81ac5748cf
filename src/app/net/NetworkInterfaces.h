#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar::net {

struct NetworkInterface {
    std::string name;                         // "lo", "eth0", "enp3s0"
    unsigned index = 0;                       // the system's interface index
    std::vector<std::string> ipv4Addresses;   // numeric texts, in the system's order
    // One per IPv4 address, at the same position; empty text where the system gives none.
    std::vector<std::string> ipv4Netmasks;
    std::vector<std::string> ipv4BroadcastAddresses;
    std::vector<std::string> ipv6Addresses;   // numeric texts without scope
    bool isUp = false;
    bool isRunning = false;  // up and with a working link
    bool isLoopback = false;
    bool supportsMulticast = false;
    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// The machine's interfaces in the order the system lists them; empty when the list
// cannot be read.
std::vector<NetworkInterface> listNetworkInterfaces();
std::optional<NetworkInterface> findNetworkInterface(std::string_view name);

}  // namespace pelomar::net
