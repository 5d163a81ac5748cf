#include "shell/settings/HostInterfaces.h"

#include <gtest/gtest.h>

namespace pelomar::test {
namespace {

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

TEST(HostInterfacesTest, OnlyUpIPv4InterfacesOfAKnownRoleAreBindableInListerOrder) {
    auto host = [](const char* name, bool up, bool ipv4) {
        net::NetworkInterface record;
        record.name = name;
        record.isUp = up;
        if (ipv4) record.ipv4Addresses = {"10.0.0.1"};
        return record;
    };
    const std::vector<net::NetworkInterface> all{host("wlp2s0", true, true), host("lo", true, true),
                                                 host("eth1", false, true),  host("enp3s0", true, false),
                                                 host("docker0", true, true), host("bond0", true, true)};
    std::vector<std::string> names;
    for (const auto& kept : bindableHostInterfaces(all)) names.push_back(kept.name);
    EXPECT_EQ(names, (std::vector<std::string>{"wlp2s0", "lo", "bond0"}));
}

}  // namespace
}  // namespace pelomar::test
