/*
 * Checks that the high and low byte of a universe become the last two parts of its group address,
 * decimal in IPv4 and two-digit hexadecimal in IPv6.
 */
#include "protocols/sacn/MulticastAddress.h"

#include <gtest/gtest.h>

using namespace pelomar::sacn;

TEST(MulticastAddress, SplitsTheUniverseIntoItsTwoBytes) {
    struct Case {
        std::uint16_t universe;
        const char* ipv4;
        const char* ipv6;
    };
    const Case cases[] = {
        {1, "239.255.0.1", "ff18::83:00:00:01"},
        {256, "239.255.1.0", "ff18::83:00:01:00"},
        {258, "239.255.1.2", "ff18::83:00:01:02"},
        {0x0A0B, "239.255.10.11", "ff18::83:00:0A:0B"},
        {63999, "239.255.249.255", "ff18::83:00:F9:FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.universe);
        EXPECT_EQ(ipv4MulticastAddress(c.universe), c.ipv4);
        EXPECT_EQ(ipv6MulticastAddress(c.universe), c.ipv6);
    }
    // The discovery groups are those of universe 64214, written in lower case.
    EXPECT_EQ(ipv4MulticastAddress(64214), ipv4UniverseDiscoveryAddress);
    // 64214 is 0xFAD6. ipv6MulticastAddress writes capitals, so the constant is compared with a
    // literal instead.
    EXPECT_EQ(ipv6UniverseDiscoveryAddress, "ff18::83:00:fa:d6");
}
