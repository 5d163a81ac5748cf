#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/net/MulticastSocketOps.h"
#include "app/net/SocketError.h"

namespace pelomar::net {

// Which of a receiver's sockets holds which multicast group. Linux takes 20 memberships per
// socket (net.ipv4.igmp_max_memberships), so a receiver of more groups spreads them: when
// its sockets are full it opens one more, bound to the same port, and joins there. Each
// socket receives only the groups it joined itself. The caller owns the sockets and keeps
// them open while they are listed here.
class MulticastMemberships {
public:
    static constexpr std::size_t kMembershipsPerSocket = 20;

    // Joins the group on that socket (on the receiver's interface).
    using JoinGroup = std::function<Status<SocketError>(MulticastSocketOps& socket, const std::string& group)>;
    // Opens one more socket bound to the receiver's port and receiving; null when that fails.
    using OpenSocket = std::function<MulticastSocketOps*()>;

    // `perSocket`: the most groups a socket takes, at most the system's limit. Fewer give each
    // socket's receive buffer fewer streams to hold while its reader is busy.
    MulticastMemberships(JoinGroup joinGroup, OpenSocket openSocket,
                         std::size_t perSocket = kMembershipsPerSocket);

    // A socket already open takes the next memberships, before any opened later.
    void addSocket(MulticastSocketOps& socket);

    // Joins on the first socket with room, opening one more when all are full. A socket that
    // refuses for want of buffer space (a system limit below ours) is full and the next one
    // takes the group. False, with nothing joined, for a group joined already (the kernel
    // refuses a repeat on the socket that has it, and another would take it twice), when no
    // socket can be opened, and when a join fails otherwise.
    bool join(const std::string& group);
    bool holds(const std::string& group) const;
    // Leaves on the socket that holds the group. False when none holds it, or when leaving
    // fails: the membership then stays listed, as it stays with the socket.
    bool leave(const std::string& group);
    // Leaves every group, failures ignored, and forgets the sockets.
    void leaveAll();
    // Forgets the sockets and their groups, for sockets closed (which drops every membership).
    void clear();

    std::size_t socketCount() const { return members_.size(); }

private:
    struct Member {
        MulticastSocketOps* socket = nullptr;
        std::vector<std::string> groups;
        bool full = false;  // the kernel refused a further membership
    };

    JoinGroup joinGroup_;
    OpenSocket openSocket_;
    std::size_t perSocket_;
    std::vector<Member> members_;
};

}  // namespace pelomar::net
