#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/NetworkInterfaces.h"

namespace pelomar {

// What a host interface is for, read from its Linux name: wired (eth0, enp3s0, eno1, ens33),
// wireless (wlan0, wlp2s0), loopback (lo), VLAN (vlan10, eth0.10) and bond (bond0).
enum class InterfaceRole { wired, wireless, loopback, vlan, bond, other };

InterfaceRole interfaceRole(std::string_view name);

// The host interfaces a device interface may be bound to, in the lister's order: up and
// running, with an IPv4 address, and wired, wireless, loopback, VLAN or bond.
std::vector<net::NetworkInterface> bindableHostInterfaces(const std::vector<net::NetworkInterface>& all);

// One address of a host interface, as the host interface list shows it.
struct HostInterface {
    enum class Family { ipv4, ipv6, other };
    std::string name{};
    Family family = Family::other;
    std::optional<std::string> address{};
    std::optional<std::string> netmask{};
    std::optional<std::string> broadcastAddress{};
    bool up = false;
    bool running = false;
    bool multicast = false;
    friend bool operator==(const HostInterface&, const HostInterface&) = default;
};

// "IPv4", "IPv6" or "other".
std::string_view familyTitle(HostInterface::Family family);

// The records a device interface may be bound to: one per IPv4 address of each bindable
// host interface, in the lister's order.
std::vector<HostInterface> bindableHostInterfaceRecords(const std::vector<net::NetworkInterface>& all);

}  // namespace pelomar
