/*
 * Narrows the host's network interfaces to those a device interface can be bound to and flattens
 * them into records for display. A name is first sorted into a role, the filter drops the role
 * "other" along with unusable interfaces, and the record builder works on what the filter keeps.
 */
#include "shell/settings/HostInterfaces.h"

namespace pelomar {

// The VLAN test has to come first: "eth0.10" also starts with "eth" and would otherwise count as
// wired, and "bond0.20" as a bond.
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
        if (host.isUp && host.isRunning && !host.ipv4Addresses.empty() && interfaceRole(host.name) != InterfaceRole::other)
            kept.push_back(host);
    return kept;
}

std::string_view familyTitle(HostInterface::Family family) {
    switch (family) {
    case HostInterface::Family::ipv4: return "IPv4";
    case HostInterface::Family::ipv6: return "IPv6";
    case HostInterface::Family::other: return "other";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "other";
}

std::vector<HostInterface> bindableHostInterfaceRecords(const std::vector<net::NetworkInterface>& all) {
    // The netmask and broadcast lists run parallel to the addresses by index; a list that is too
    // short, or an empty text, gives no value.
    auto optionalText = [](const std::vector<std::string>& texts, std::size_t at) -> std::optional<std::string> {
        if (at >= texts.size() || texts[at].empty()) return std::nullopt;
        return texts[at];
    };
    std::vector<HostInterface> records;
    for (const net::NetworkInterface& host : bindableHostInterfaces(all)) {
        // An interface with two IPv4 addresses gives two records with the same name and flags.
        for (std::size_t at = 0; at < host.ipv4Addresses.size(); ++at) {
            records.push_back({.name = host.name,
                               .family = HostInterface::Family::ipv4,
                               .address = host.ipv4Addresses[at],
                               .netmask = optionalText(host.ipv4Netmasks, at),
                               .broadcastAddress = optionalText(host.ipv4BroadcastAddresses, at),
                               .up = host.isUp,
                               .running = host.isRunning,
                               .multicast = host.supportsMulticast});
        }
    }
    return records;
}

}  // namespace pelomar
