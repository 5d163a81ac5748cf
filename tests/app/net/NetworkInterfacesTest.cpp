#include "app/net/NetworkInterfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace pelomar::net {
namespace {

using ::testing::Contains;

TEST(NetworkInterfaces, ListsLoopbackWithItsAddressAndFlags) {
    auto lo = findNetworkInterface("lo");
    ASSERT_TRUE(lo.has_value());
    EXPECT_THAT(lo->ipv4Addresses, Contains("127.0.0.1"));
    EXPECT_TRUE(lo->isLoopback);
    EXPECT_NE(lo->index, 0u);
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
