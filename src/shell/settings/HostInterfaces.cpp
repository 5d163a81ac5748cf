#include "shell/settings/HostInterfaces.h"

namespace pelomar {

InterfaceRole interfaceRole(std::string_view name) {
    // A VLAN on Linux is "vlan10" or the parent's name with the tag, "eth0.10".
    if (name.starts_with("vlan") || name.find('.') != std::string_view::npos) return InterfaceRole::vlan;
    if (name.starts_with("bond")) return InterfaceRole::bond;
    if (name == "lo") return InterfaceRole::loopback;
    if (name.starts_with("eth") || name.starts_with("en")) return InterfaceRole::wired;
    if (name.starts_with("wl")) return InterfaceRole::wireless;
    return InterfaceRole::other;
}

std::vector<net::NetworkInterface> bindableHostInterfaces(const std::vector<net::NetworkInterface>& all) {
    std::vector<net::NetworkInterface> kept;
    for (const net::NetworkInterface& host : all)
        if (host.isUp && !host.ipv4Addresses.empty() && interfaceRole(host.name) != InterfaceRole::other)
            kept.push_back(host);
    return kept;
}

}  // namespace pelomar
