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
    std::vector<std::string> ipv6Addresses;   // numeric texts without scope
    bool isUp = false;
    bool isLoopback = false;
    bool supportsMulticast = false;
    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// The machine's interfaces in the order the system lists them; empty when the list
// cannot be read.
std::vector<NetworkInterface> listNetworkInterfaces();
std::optional<NetworkInterface> findNetworkInterface(std::string_view name);

}  // namespace pelomar::net
