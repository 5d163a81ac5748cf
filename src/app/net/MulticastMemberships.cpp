/*
 * Spreads multicast groups over a list of sockets, filling them in the order they were added. join
 * walks the list from the front and calls the open callback only when it runs off the end, while
 * leave looks up the socket that took the group. The list holds plain pointers, so a socket must
 * stay alive until leaveAll or clear has dropped its entry.
 */
#include "app/net/MulticastMemberships.h"

#include <algorithm>
#include <utility>

namespace pelomar::net {

namespace {

bool lists(const std::vector<std::string>& groups, const std::string& group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

MulticastMemberships::MulticastMemberships(JoinGroup joinGroup, OpenSocket openSocket, std::size_t perSocket)
    : joinGroup_(std::move(joinGroup)), openSocket_(std::move(openSocket)), perSocket_(perSocket) {}

void MulticastMemberships::addSocket(MulticastSocketOps& socket) {
    members_.push_back({&socket, {}, false});
}

bool MulticastMemberships::join(const std::string& group) {
    if (holds(group)) return false;
    for (std::size_t i = 0;; ++i) {
        // Past the last entry, so no listed socket had room. The new socket lands at index i and
        // is tried in this same pass: with 20 groups per socket and no leaves, the 21st group
        // opens the second one.
        if (i == members_.size()) {
            MulticastSocketOps* opened = openSocket_();
            if (!opened) return false;
            addSocket(*opened);
        }
        Member& member = members_[i];
        if (member.full || member.groups.size() >= perSocket_) continue;
        const Status<SocketError> joined = joinGroup_(*member.socket, group);
        if (joined.ok()) {
            member.groups.push_back(group);
            return true;
        }
        // An empty socket that refuses is not full: another one would refuse too.
        if (joined.error().kind != SocketError::Kind::noBufferSpace || member.groups.empty()) return false;
        // Later joins then skip this socket without asking the kernel again, until a leave frees a
        // place on it.
        member.full = true;
    }
}

bool MulticastMemberships::holds(const std::string& group) const {
    return std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return lists(m.groups, group); });
}

bool MulticastMemberships::leave(const std::string& group) {
    for (Member& member : members_) {
        auto it = std::find(member.groups.begin(), member.groups.end(), group);
        if (it == member.groups.end()) continue;
        if (!member.socket->leaveGroup(group).ok()) return false;
        member.groups.erase(it);
        member.full = false;
        return true;
    }
    return false;
}

void MulticastMemberships::leaveAll() {
    for (const Member& member : members_) {
        for (const std::string& group : member.groups) (void)member.socket->leaveGroup(group);
    }
    clear();
}

void MulticastMemberships::clear() {
    members_.clear();
}

}  // namespace pelomar::net
