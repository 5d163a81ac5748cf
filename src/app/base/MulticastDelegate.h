#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace pelomar {

// The listeners of one notification, called with one invoke(). Members are objects; an
// object is a member at most once (identity is its address as a T). The weak form, the
// default, forgets a member when it is destroyed, so listeners never have to remove
// themselves. No lock: the owner serialises every call and names the queue invoke runs on.
template <typename T>
class MulticastDelegate {
public:
    explicit MulticastDelegate(bool holdStrongly = false) : holdStrongly_(holdStrongly) {}

    MulticastDelegate(const MulticastDelegate&) = delete;
    MulticastDelegate& operator=(const MulticastDelegate&) = delete;

    // Adding a member again, or a null pointer, changes nothing.
    void add(const std::shared_ptr<T>& delegate) {
        if (!delegate) return;
        dropExpired();
        if (find(delegate.get()) != members_.end()) return;
        members_.push_back(Member{delegate.get(), delegate, holdStrongly_ ? delegate : nullptr});
    }

    // Removing a non-member changes nothing.
    void remove(const T& delegate) {
        dropExpired();
        auto it = find(&delegate);
        if (it != members_.end()) members_.erase(it);
    }

    bool contains(const T& delegate) const {
        auto it = find(&delegate);
        return it != members_.end() && !it->weak.expired();
    }

    // Calls `action` once per live member. The pass works on a snapshot holding strong
    // references, so no member dies mid-pass; members added or removed by an action count
    // from the next pass. No listener may rely on the order of the calls.
    template <typename Action>
    void invoke(Action&& action) {
        dropExpired();
        std::vector<std::shared_ptr<T>> snapshot;
        snapshot.reserve(members_.size());
        for (const Member& member : members_) {
            if (auto alive = member.weak.lock()) snapshot.push_back(std::move(alive));
        }
        for (const std::shared_ptr<T>& member : snapshot) action(*member);
    }

private:
    struct Member {
        const T* address;
        std::weak_ptr<T> weak;
        std::shared_ptr<T> strong;  // empty in the weak form
    };

    // A destroyed member's address may be reused by a new object; its stale entry must go
    // before any lookup by address that could add or remove.
    void dropExpired() {
        std::erase_if(members_, [](const Member& member) { return member.weak.expired(); });
    }

    auto find(const T* address) {
        return std::find_if(members_.begin(), members_.end(),
                            [address](const Member& member) { return member.address == address; });
    }
    auto find(const T* address) const {
        return std::find_if(members_.begin(), members_.end(),
                            [address](const Member& member) { return member.address == address; });
    }

    bool holdStrongly_;
    std::vector<Member> members_;
};

}  // namespace pelomar
