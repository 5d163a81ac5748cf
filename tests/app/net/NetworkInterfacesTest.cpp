/*
 * Queries the interfaces of the machine it runs on, so it needs a system whose loopback is named
 * lo and holds 127.0.0.1. It checks the fields of that entry, that names and indexes do not repeat
 * in the list, and that an unknown or empty name finds nothing.
 */
#include "app/net/NetworkInterfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pelomar::net {
namespace {

using ::testing::Contains;

TEST(NetworkInterfaces, ListsLoopbackWithItsAddressAndFlags) {
    auto lo = findNetworkInterface("lo");
    ASSERT_TRUE(lo.has_value());
    EXPECT_THAT(lo->ipv4Addresses, Contains("127.0.0.1"));
    EXPECT_TRUE(lo->isLoopback);
    EXPECT_TRUE(lo->isUp);
    EXPECT_TRUE(lo->isRunning);
    // Zero is what the system's own name lookup returns for no interface.
    EXPECT_NE(lo->index, 0u);
    // Loopback has a mask but no broadcast address.
    ASSERT_EQ(lo->ipv4Netmasks.size(), lo->ipv4Addresses.size());
    ASSERT_EQ(lo->ipv4BroadcastAddresses.size(), lo->ipv4Addresses.size());
    // The three lists run in parallel, so the position of the address also selects its mask and
    // broadcast entry.
    const auto at = std::find(lo->ipv4Addresses.begin(), lo->ipv4Addresses.end(), "127.0.0.1") - lo->ipv4Addresses.begin();
    EXPECT_EQ(lo->ipv4Netmasks[static_cast<std::size_t>(at)], "255.0.0.0");
    EXPECT_EQ(lo->ipv4BroadcastAddresses[static_cast<std::size_t>(at)], "");
}

TEST(NetworkInterfaces, MergesTheEntriesOfOneInterface) {
    // The system lists one entry per address; each interface must appear once.
    std::set<std::string> names;
    std::set<unsigned> indexes;
    for (const NetworkInterface& i : listNetworkInterfaces()) {
        SCOPED_TRACE(i.name);
        EXPECT_TRUE(names.insert(i.name).second);
        EXPECT_TRUE(indexes.insert(i.index).second);
        EXPECT_NE(i.index, 0u);
    }
    EXPECT_TRUE(names.contains("lo"));
}

TEST(NetworkInterfaces, UnknownNameFindsNothing) {
    EXPECT_FALSE(findNetworkInterface("nonexistent0").has_value());
    EXPECT_FALSE(findNetworkInterface("").has_value());
}

}  // namespace
}  // namespace pelomar::net
