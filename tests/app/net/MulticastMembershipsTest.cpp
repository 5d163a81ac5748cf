/*
 * Checks how group memberships are spread over several sockets, with in-memory sockets in place of
 * the kernel. The receiver owns the sockets and gives the code under test two callbacks: one joins
 * a group on a given socket, the other opens a further socket or returns null. A test hands over
 * the first socket with addSocket, then joins and leaves groups and compares how many each socket
 * holds.
 */
#include "app/net/MulticastMemberships.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar::net {
namespace {

// A socket that keeps its groups and refuses, for want of buffer space, any beyond its
// limit, as the kernel does.
class LimitedSocket final : public MulticastSocketOps {
public:
    explicit LimitedSocket(std::size_t limit) : limit_(limit) {}

    Status<SocketError> enablePortReuse() override { return Ok{}; }
    Status<SocketError> bindToPortOnInterface(std::uint16_t, std::string_view) override { return Ok{}; }
    Status<SocketError> bindToPortOnAllInterfaces(std::uint16_t) override { return Ok{}; }
    Status<SocketError> joinGroupOnInterface(std::string_view group, std::string_view) override {
        return joinGroupOnDefaultInterface(group);
    }
    Status<SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
        // Tested before the limit, so a forced refusal reports its own kind even on a full socket.
        if (refuseWith) return fail(SocketError{*refuseWith, std::string(group), EINVAL});
        if (groups.size() >= limit_) return fail(SocketError{SocketError::Kind::noBufferSpace, std::string(group), ENOBUFS});
        groups.emplace_back(group);
        return Ok{};
    }
    Status<SocketError> leaveGroup(std::string_view group) override {
        if (refuseLeave) return fail(SocketError{SocketError::Kind::system, std::string(group), EINVAL});
        // Leaving a group that is not held succeeds here, so a failed leave of an unknown group
        // comes from the memberships, not from this socket.
        std::erase(groups, std::string(group));
        return Ok{};
    }

    std::vector<std::string> groups;
    std::optional<SocketError::Kind> refuseWith;
    bool refuseLeave = false;

private:
    std::size_t limit_;
};

struct Receiver {
    explicit Receiver(std::size_t socketLimit = 100) : limit(socketLimit) {
        // Opened but not yet registered: the test still has to pass it to addSocket.
        sockets.push_back(std::make_unique<LimitedSocket>(limit));
    }

    // The second callback captures this, so a Receiver must stay where it was built.
    MulticastMemberships memberships{
        [](MulticastSocketOps& socket, const std::string& group) { return socket.joinGroupOnDefaultInterface(group); },
        [this]() -> MulticastSocketOps* {
            if (!canOpen) return nullptr;
            sockets.push_back(std::make_unique<LimitedSocket>(limit));
            // The pointer stays valid while the vector grows, because each socket lives in its own
            // allocation.
            return sockets.back().get();
        }};

    // Groups per socket, in the order the sockets were opened.
    std::vector<std::size_t> spread() const {
        std::vector<std::size_t> counts;
        for (const auto& socket : sockets) counts.push_back(socket->groups.size());
        return counts;
    }

    std::size_t limit;
    bool canOpen = true;
    std::vector<std::unique_ptr<LimitedSocket>> sockets;
};

std::string group(int n) { return "239.255.0." + std::to_string(n); }

TEST(MulticastMemberships, SpreadsTwentyGroupsASocketAndFillsTheGapALeaveLeaves) {
    Receiver r;
    r.memberships.addSocket(*r.sockets[0]);
    // Joins 21 and 41 each need a new socket, which gives 20, 20 and 6.
    for (int n = 1; n <= 46; ++n) ASSERT_TRUE(r.memberships.join(group(n))) << n;
    EXPECT_EQ(r.spread(), (std::vector<std::size_t>{20, 20, 6}));
    EXPECT_EQ(r.memberships.socketCount(), 3u);

    EXPECT_TRUE(r.memberships.leave(group(5)));
    EXPECT_FALSE(r.memberships.holds(group(5)));
    // Group 5 left the first socket with 19, so the new group goes there and not to the third,
    // which holds only 6.
    ASSERT_TRUE(r.memberships.join(group(99)));
    EXPECT_EQ(r.sockets[0]->groups.back(), group(99)) << "the first socket with room takes it";
    EXPECT_EQ(r.spread(), (std::vector<std::size_t>{20, 20, 6}));
}

TEST(MulticastMemberships, ASystemLimitBelowOursMovesTheGroupOnToTheNextSocket) {
    Receiver r(3);
    r.memberships.addSocket(*r.sockets[0]);
    // The socket refuses its fourth group, long before twenty: groups 4 and 7 each move on to a
    // new socket.
    for (int n = 1; n <= 7; ++n) ASSERT_TRUE(r.memberships.join(group(n))) << n;
    EXPECT_EQ(r.spread(), (std::vector<std::size_t>{3, 3, 1}));
    // A leave gives a full socket room again.
    ASSERT_TRUE(r.memberships.leave(group(2)));
    // Takes the place group 2 gave up in the first socket; going to the last one instead would
    // give 2, 3, 2.
    ASSERT_TRUE(r.memberships.join(group(8)));
    EXPECT_EQ(r.spread(), (std::vector<std::size_t>{3, 3, 1}));
}

TEST(MulticastMemberships, RefusesRepeatsAndJoinsThatCannotHappen) {
    Receiver r;
    r.memberships.addSocket(*r.sockets[0]);
    ASSERT_TRUE(r.memberships.join(group(1)));
    EXPECT_FALSE(r.memberships.join(group(1))) << "a repeat would take the group twice";

    // A refusal that is not for want of room ends the join.
    r.sockets[0]->refuseWith = SocketError::Kind::system;
    EXPECT_FALSE(r.memberships.join(group(2)));
    EXPECT_EQ(r.memberships.socketCount(), 1u);
    // An empty socket out of room is not full: another would refuse as well.
    Receiver empty(0);
    empty.memberships.addSocket(*empty.sockets[0]);
    EXPECT_FALSE(empty.memberships.join(group(1)));
    // Still one socket, so the opening callback was not called.
    EXPECT_EQ(empty.sockets.size(), 1u);

    // No socket to spread to.
    Receiver closed(1);
    closed.canOpen = false;
    closed.memberships.addSocket(*closed.sockets[0]);
    ASSERT_TRUE(closed.memberships.join(group(1)));
    EXPECT_FALSE(closed.memberships.join(group(2)));
    EXPECT_FALSE(closed.memberships.holds(group(2)));
}

TEST(MulticastMemberships, AFailedLeaveKeepsTheMembershipAndLeaveAllForgetsEverySocket) {
    Receiver r(1);
    r.memberships.addSocket(*r.sockets[0]);
    ASSERT_TRUE(r.memberships.join(group(1)));
    ASSERT_TRUE(r.memberships.join(group(2)));
    EXPECT_FALSE(r.memberships.leave(group(3)));
    // With a limit of one, group 2 sits alone on the second socket.
    r.sockets[1]->refuseLeave = true;
    EXPECT_FALSE(r.memberships.leave(group(2)));
    EXPECT_TRUE(r.memberships.holds(group(2)));

    r.memberships.leaveAll();
    // The second socket still refuses to leave and keeps its group, yet the memberships forget
    // both sockets.
    EXPECT_EQ(r.spread(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(r.memberships.socketCount(), 0u);
    EXPECT_FALSE(r.memberships.holds(group(2)));
}

}  // namespace
}  // namespace pelomar::net
