/*
 * Exercises a set of shared listeners that is called as one group. Membership goes by object,
 * entries are weak unless the set is built to hold strongly, and changes made inside a pass take
 * effect with the next one. Tests add recording listeners as shared pointers, run a pass through
 * invoke and compare what each listener stored. Hooks that run inside a listener's call let a test
 * change the set or drop references in the middle of a pass.
 */
#include "app/base/MulticastDelegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelomar {
namespace {

struct Listener {
    virtual ~Listener() = default;
    virtual void notify(int value) = 0;
};

// Records what it was told; an optional hook runs inside the call, for listeners that
// change the set during a pass.
struct RecordingListener : Listener {
    void notify(int value) override {
        received.push_back(value);
        // The value is stored before the hook runs, so a hook that changes the set finds this call
        // already recorded. An empty std::function throws when called, hence the test.
        if (hook) hook();
    }
    std::vector<int> received;
    std::function<void()> hook;
};

void notifyAll(MulticastDelegate<Listener>& delegates, int value) {
    delegates.invoke([value](Listener& listener) { listener.notify(value); });
}

TEST(MulticastDelegate, EmptySetCallsNothing) {
    MulticastDelegate<Listener> delegates;
    int calls = 0;
    delegates.invoke([&](Listener&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(MulticastDelegate, CallsEachMemberOnceHoweverOftenItWasAdded) {
    MulticastDelegate<Listener> delegates;
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    delegates.add(first);
    delegates.add(second);
    // The repeated add and the later one through a base-class pointer name an object already in
    // the set, so both must fold into its entry: one pass with 7 leaves {7}, not {7, 7, 7}.
    delegates.add(first);
    std::shared_ptr<Listener> sameObjectOtherPointer = first;
    delegates.add(sameObjectOtherPointer);

    notifyAll(delegates, 7);

    EXPECT_EQ(first->received, std::vector<int>{7});
    EXPECT_EQ(second->received, std::vector<int>{7});
    EXPECT_TRUE(delegates.contains(*first));
}

TEST(MulticastDelegate, RemovingANonMemberOrRemovingTwiceChangesNothing) {
    MulticastDelegate<Listener> delegates;
    auto member = std::make_shared<RecordingListener>();
    auto stranger = std::make_shared<RecordingListener>();
    delegates.add(member);

    delegates.remove(*stranger);
    notifyAll(delegates, 1);
    delegates.remove(*member);
    // The second removal meets a set that no longer holds the member. The pass with 2 then reaches
    // nobody, so its record stays at {1}.
    delegates.remove(*member);
    notifyAll(delegates, 2);

    EXPECT_EQ(member->received, std::vector<int>{1});
    EXPECT_FALSE(delegates.contains(*member));
    EXPECT_TRUE(stranger->received.empty());
}

TEST(MulticastDelegate, WeakFormForgetsADestroyedMember) {
    MulticastDelegate<Listener> delegates;
    auto survivor = std::make_shared<RecordingListener>();
    auto doomed = std::make_shared<RecordingListener>();
    // A weak pointer watches the object without owning it, so expired() tells whether the set
    // holds a strong reference.
    std::weak_ptr<RecordingListener> doomedWatch = doomed;
    delegates.add(survivor);
    delegates.add(doomed);

    doomed.reset();
    EXPECT_TRUE(doomedWatch.expired()) << "the set must not keep a weak member alive";
    int calls = 0;
    // Counting in the callable catches a call made for the dead entry, which the survivor's record
    // alone would not show.
    delegates.invoke([&](Listener& listener) {
        ++calls;
        listener.notify(3);
    });

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(survivor->received, std::vector<int>{3});
}

TEST(MulticastDelegate, NewObjectAtADestroyedMembersAddressIsNotAMember) {
    MulticastDelegate<Listener> delegates;
    // Destroy and reallocate until the allocator hands the same address back; a stale
    // entry keyed by that address would otherwise claim the newcomer. Separate allocations:
    // with make_shared the set's weak reference would keep the old storage reserved.
    std::shared_ptr<RecordingListener> first(new RecordingListener);
    // Kept as a bare address for comparison; it is not dereferenced once the object is gone.
    const void* address = first.get();
    delegates.add(first);
    first.reset();
    std::shared_ptr<RecordingListener> newcomer;
    for (int attempt = 0; attempt < 16 && !newcomer; ++attempt) {
        // A candidate that misses is destroyed at the end of its round, which gives its storage
        // back for the next try. A match lives on through the copy in newcomer.
        std::shared_ptr<RecordingListener> candidate(new RecordingListener);
        if (candidate.get() == address) newcomer = candidate;
    }
    if (!newcomer) GTEST_SKIP() << "allocator did not reuse the address";

    EXPECT_FALSE(delegates.contains(*newcomer));
    delegates.add(newcomer);
    notifyAll(delegates, 5);
    EXPECT_EQ(newcomer->received, std::vector<int>{5});
}

TEST(MulticastDelegate, ChangesMadeDuringAPassShowFromTheNextPass) {
    MulticastDelegate<Listener> delegates;
    auto leaver = std::make_shared<RecordingListener>();
    auto latecomer = std::make_shared<RecordingListener>();
    // The hook runs inside the first pass: the leaver still gets 1 and the latecomer gets nothing.
    // In the second pass the roles are swapped, and only the latecomer gets 2.
    leaver->hook = [&] {
        delegates.remove(*leaver);
        delegates.add(latecomer);
    };
    delegates.add(leaver);

    notifyAll(delegates, 1);
    EXPECT_EQ(leaver->received, std::vector<int>{1});
    EXPECT_TRUE(latecomer->received.empty());

    notifyAll(delegates, 2);
    EXPECT_EQ(leaver->received, std::vector<int>{1});
    EXPECT_EQ(latecomer->received, std::vector<int>{2});
}

TEST(MulticastDelegate, MemberReleasedByOthersDuringAPassStaysAliveUntilTheEndOfThePass) {
    MulticastDelegate<Listener> delegates;
    std::shared_ptr<RecordingListener> listeners[2] = {std::make_shared<RecordingListener>(),
                                                       std::make_shared<RecordingListener>()};
    std::weak_ptr<RecordingListener> watches[2] = {listeners[0], listeners[1]};
    // Whichever is called first drops the last outside reference to the other one.
    bool otherDiedDuringPass = false;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the hook runs after the loop variable is gone: i
        // = 0 gives other = 1, and i = 1 gives 0.
        listeners[i]->hook = [&, other = 1 - i] {
            listeners[other].reset();
            // The flag is sticky, so the second hook can't overwrite what the first one saw. The
            // second hook drops the listener that was called first, so the pass must keep even
            // members it has finished with.
            otherDiedDuringPass = otherDiedDuringPass || watches[other].expired();
        };
        delegates.add(listeners[i]);
    }

    int calls = 0;
    delegates.invoke([&](Listener& listener) {
        ++calls;
        listener.notify(0);
    });

    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(otherDiedDuringPass);
    EXPECT_TRUE(watches[0].expired());
    EXPECT_TRUE(watches[1].expired());
}

TEST(MulticastDelegate, StrongFormKeepsAMemberAliveUntilRemoved) {
    MulticastDelegate<Listener> delegates(/*holdStrongly=*/true);
    auto listener = std::make_shared<RecordingListener>();
    RecordingListener& kept = *listener;
    std::weak_ptr<RecordingListener> watch = listener;
    delegates.add(listener);
    listener.reset();

    // Fatal on failure, because the lines below use kept, which refers to a live object only while
    // the set owns it.
    ASSERT_FALSE(watch.expired());
    notifyAll(delegates, 9);
    EXPECT_EQ(kept.received, std::vector<int>{9});
    EXPECT_TRUE(delegates.contains(kept));

    // This drops the last strong reference, so kept dangles from here on and must not be used
    // again.
    delegates.remove(kept);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pelomar
