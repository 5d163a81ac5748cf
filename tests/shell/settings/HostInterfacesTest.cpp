/*
 * Checks which of the host's network interfaces a user may bind to. Names are first sorted into
 * roles by their Linux spelling; the bindable ones are then those that are up, running, have an
 * IPv4 address and a role other than other. The last test takes the survivors apart into one
 * record per IPv4 address.
 */
#include "shell/settings/HostInterfaces.h"

#include <gtest/gtest.h>

namespace pelomar::test {
namespace {

// The pairs include near misses: lo has to match as a whole, so "lob" is other, and "eth0.10" is a
// vlan although it begins like a wired name.
TEST(HostInterfacesTest, LinuxNamesAreReadByRole) {
    const std::pair<const char*, InterfaceRole> cases[] = {
        {"eth0", InterfaceRole::wired},      {"enp3s0", InterfaceRole::wired},    {"eno1", InterfaceRole::wired},
        {"ens33", InterfaceRole::wired},     {"wlan0", InterfaceRole::wireless},  {"wlp2s0", InterfaceRole::wireless},
        {"lo", InterfaceRole::loopback},     {"vlan10", InterfaceRole::vlan},     {"eth0.10", InterfaceRole::vlan},
        {"bond0", InterfaceRole::bond},      {"docker0", InterfaceRole::other},   {"veth1a2b", InterfaceRole::other},
        {"tun0", InterfaceRole::other},      {"lob", InterfaceRole::other},       {"virbr0", InterfaceRole::other},
    };
    for (const auto& [name, role] : cases) EXPECT_EQ(interfaceRole(name), role) << name;
}

// The defaults make a record with one address, so a test passes an empty list to get an interface
// without IPv4.
net::NetworkInterface host(const char* name, bool up, bool running, std::vector<std::string> ipv4 = {"10.0.0.1"}) {
    net::NetworkInterface record;
    record.name = name;
    record.isUp = up;
    record.isRunning = running;
    record.ipv4Addresses = std::move(ipv4);
    return record;
}

TEST(HostInterfacesTest, OnlyRunningIPv4InterfacesOfAKnownRoleAreBindableInListerOrder) {
    // Each dropped record fails for one reason: eth1 is down, eth2 is up but not running, enp3s0
    // has no IPv4 address, and docker0 has the role other. The rest keep the order they came in,
    // unsorted.
    const std::vector<net::NetworkInterface> all{host("wlp2s0", true, true),  host("lo", true, true),
                                                 host("eth1", false, false),  host("eth2", true, false),
                                                 host("enp3s0", true, true, {}), host("docker0", true, true),
                                                 host("bond0", true, true)};
    std::vector<std::string> names;
    for (const auto& kept : bindableHostInterfaces(all)) names.push_back(kept.name);
    EXPECT_EQ(names, (std::vector<std::string>{"wlp2s0", "lo", "bond0"}));
}

TEST(HostInterfacesTest, EachIPv4AddressOfABindableInterfaceIsOneRecord) {
    // A host with lo and eth0 running, eth1 down, a bridge and a tunnel: lo and eth0 are
    // listed, eth0 once per address, with what the system knows of each address.
    net::NetworkInterface eth0 = host("eth0", true, true, {"192.168.1.20", "10.1.0.5"});
    eth0.ipv4Netmasks = {"255.255.255.0", ""};
    eth0.ipv4BroadcastAddresses = {"192.168.1.255", ""};
    eth0.supportsMulticast = true;
    net::NetworkInterface lo = host("lo", true, true, {"127.0.0.1"});
    lo.ipv4Netmasks = {"255.0.0.0"};
    // The IPv6 address must not add a record: lo is expected once, with 127.0.0.1.
    lo.ipv6Addresses = {"::1"};
    const std::vector<net::NetworkInterface> all{lo, eth0, host("eth1", false, false), host("docker0", true, true),
                                                 host("tun0", true, true)};
    const std::vector<HostInterface> expected{
        {.name = "lo", .family = HostInterface::Family::ipv4, .address = "127.0.0.1", .netmask = "255.0.0.0",
         .up = true, .running = true},
        {.name = "eth0", .family = HostInterface::Family::ipv4, .address = "192.168.1.20", .netmask = "255.255.255.0",
         .broadcastAddress = "192.168.1.255", .up = true, .running = true, .multicast = true},
        {.name = "eth0", .family = HostInterface::Family::ipv4, .address = "10.1.0.5", .up = true, .running = true,
         .multicast = true},
    };
    EXPECT_EQ(bindableHostInterfaceRecords(all), expected);
    EXPECT_TRUE(bindableHostInterfaceRecords({host("tun0", true, true)}).empty());
    EXPECT_EQ(familyTitle(HostInterface::Family::ipv4), "IPv4");
    EXPECT_EQ(familyTitle(HostInterface::Family::ipv6), "IPv6");
    EXPECT_EQ(familyTitle(HostInterface::Family::other), "other");
}

}  // namespace
}  // namespace pelomar::test
