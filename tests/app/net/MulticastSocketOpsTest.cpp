/*
 * Pins down the order of socket calls made when joining or leaving multicast groups and when
 * binding to a port. A fake socket turns each call into a line of text, fails the lines it was
 * told to fail and keeps the full list. Both tests are tables: a row gives the arguments, the
 * failing lines, the expected result and the expected calls, and runs against a fresh fake.
 */
#include "app/net/MulticastSocketOps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar::net {
namespace {

using ::testing::ElementsAreArray;

// Records each primitive as a line of text; the lines listed in `failing` fail.
class FakeSocketOps final : public MulticastSocketOps {
public:
    explicit FakeSocketOps(std::set<std::string> failingCalls) : failing_(std::move(failingCalls)) {}

    Status<SocketError> enablePortReuse() override { return record("reuse"); }
    Status<SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) override {
        return record("bind " + std::to_string(port) + " on " + std::string(interfaceName));
    }
    Status<SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override {
        return record("bind " + std::to_string(port) + " on all");
    }
    Status<SocketError> joinGroupOnInterface(std::string_view group, std::string_view interfaceName) override {
        return record("join " + std::string(group) + " on " + std::string(interfaceName));
    }
    Status<SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
        return record("join " + std::string(group) + " on default");
    }
    Status<SocketError> leaveGroup(std::string_view group) override { return record("leave " + std::string(group)); }

    const std::vector<std::string>& calls() const { return calls_; }

private:
    Status<SocketError> record(std::string call) {
        bool fails = failing_.contains(call);
        // Recorded whether or not it fails, so the expected lists include the failed attempts too.
        calls_.push_back(std::move(call));
        if (fails) return fail(SocketError{SocketError::Kind::system, {}, EADDRNOTAVAIL});
        return Ok{};
    }

    std::set<std::string> failing_;
    std::vector<std::string> calls_;
};

// Shared by the rows of the join table, which hold references to these lists, so they must outlive
// it.
const std::vector<std::string> kNoGroups;
const std::vector<std::string> kOneGroup{"239.255.0.1"};
const std::vector<std::string> kThreeGroups{"239.255.0.1", "239.255.0.2", "239.255.0.3"};

TEST(JoinMulticastGroup, FollowsTheFallbackOrderAndStopsAtTheFirstGroupJoinedNowhere) {
    struct Case {
        std::string_view name;
        // True joins the groups, false leaves them.
        bool join;
        const std::vector<std::string>& groups;
        std::optional<std::string_view> interfaceName;
        std::set<std::string> failing;
        bool expected;
        std::vector<std::string> calls;
    };
    // The fallback is decided group by group: when group 2 fails on eth0 it is tried on the
    // default interface, and group 3 starts at eth0 again. A group that fails on both ends the run
    // with false, and group 1 is not left again. Leaving goes through the whole list and gives
    // true even if each call fails, but an empty list gives false in both directions.
    const Case cases[] = {
        {"empty list, join", true, kNoGroups, "eth0", {}, false, {}},
        {"empty list, leave", false, kNoGroups, std::nullopt, {}, false, {}},
        {"leave ignores failures", false, kThreeGroups, "eth0",
         {"leave 239.255.0.1", "leave 239.255.0.2"}, true,
         {"leave 239.255.0.1", "leave 239.255.0.2", "leave 239.255.0.3"}},
        {"leave groups never joined", false, kOneGroup, std::nullopt, {"leave 239.255.0.1"}, true,
         {"leave 239.255.0.1"}},
        {"join on the named interface", true, kThreeGroups, "eth0", {}, true,
         {"join 239.255.0.1 on eth0", "join 239.255.0.2 on eth0", "join 239.255.0.3 on eth0"}},
        {"named interface fails, default joins", true, kThreeGroups, "eth0", {"join 239.255.0.2 on eth0"}, true,
         {"join 239.255.0.1 on eth0", "join 239.255.0.2 on eth0", "join 239.255.0.2 on default",
          "join 239.255.0.3 on eth0"}},
        {"second group joins nowhere: the rest are not tried", true, kThreeGroups, "eth0",
         {"join 239.255.0.2 on eth0", "join 239.255.0.2 on default"}, false,
         {"join 239.255.0.1 on eth0", "join 239.255.0.2 on eth0", "join 239.255.0.2 on default"}},
        {"without interface: default only", true, kThreeGroups, std::nullopt, {}, true,
         {"join 239.255.0.1 on default", "join 239.255.0.2 on default", "join 239.255.0.3 on default"}},
        {"without interface: first failure stops", true, kThreeGroups, std::nullopt,
         {"join 239.255.0.1 on default"}, false, {"join 239.255.0.1 on default"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocketOps socket(c.failing);
        EXPECT_EQ(joinMulticastGroup(socket, c.join, c.groups, c.interfaceName), c.expected);
        // Compares order and length as well as content, so an extra or swapped call fails the row.
        EXPECT_THAT(socket.calls(), ElementsAreArray(c.calls));
    }
}

TEST(BindToPort, UsesTheNamedInterfaceOnlyForUnicastAndFallsBackToAllInterfaces) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> interfaceName;
        bool multicast;
        bool reusePort;
        std::set<std::string> failing;
        bool expected;
        std::vector<std::string> calls;
    };
    // Port reuse comes first when asked for, and its failure ends the attempt before any bind. The
    // named interface is tried only when the multicast flag is false; if that bind fails, one on
    // all interfaces follows, and the result is then that of the second bind. Without a name the
    // first bind is already the one on all interfaces, so its failure is final.
    const Case cases[] = {
        {"reuse fails: nothing bound", "eth0", false, true, {"reuse"}, false, {"reuse"}},
        {"reuse, then the named interface", "eth0", false, true, {}, true, {"reuse", "bind 5568 on eth0"}},
        {"no reuse asked", "eth0", false, false, {}, true, {"bind 5568 on eth0"}},
        {"named interface fails: all interfaces", "nonexistent0", false, false, {"bind 5568 on nonexistent0"}, true,
         {"bind 5568 on nonexistent0", "bind 5568 on all"}},
        {"multicast ignores the interface", "eth0", true, true, {}, true, {"reuse", "bind 5568 on all"}},
        {"no interface", std::nullopt, false, false, {}, true, {"bind 5568 on all"}},
        {"all interfaces fail", std::nullopt, true, false, {"bind 5568 on all"}, false, {"bind 5568 on all"}},
        {"both binds fail", "eth0", false, false, {"bind 5568 on eth0", "bind 5568 on all"}, false,
         {"bind 5568 on eth0", "bind 5568 on all"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSocketOps socket(c.failing);
        // The port must stay the one spelled out in the rows, or the failing lines would match no
        // call.
        EXPECT_EQ(bindToPort(socket, 5568, c.interfaceName, c.multicast, c.reusePort), c.expected);
        EXPECT_THAT(socket.calls(), ElementsAreArray(c.calls));
    }
}

}  // namespace
}  // namespace pelomar::net
