#pragma once

#include <string_view>
#include <vector>

#include "app/net/NetworkInterfaces.h"

namespace pelomar {

// What a host interface is for, read from its Linux name: wired (eth0, enp3s0, eno1, ens33),
// wireless (wlan0, wlp2s0), loopback (lo), VLAN (vlan10, eth0.10) and bond (bond0).
enum class InterfaceRole { wired, wireless, loopback, vlan, bond, other };

InterfaceRole interfaceRole(std::string_view name);

// The host interfaces a device interface may be bound to, in the lister's order: up, with
// an IPv4 address, and wired, wireless, loopback, VLAN or bond.
std::vector<net::NetworkInterface> bindableHostInterfaces(const std::vector<net::NetworkInterface>& all);

}  // namespace pelomar
