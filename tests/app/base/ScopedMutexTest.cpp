/*
 * Runs the same typed tests over PThreadMutex and UnfairLock, covering plain locking and the two
 * wrappers that hold the lock around a callable. The fixture owns one lock, and a helper thread
 * reports whether it is free, both during the work and after it. The wrappers must hand back the
 * work's result, skip the work when the lock is busy and release the lock when the work throws.
 */
#include "app/base/ScopedMutex.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/base/PThreadMutex.h"
#include "app/base/UnfairLock.h"

namespace pelomar {
namespace {

// Every lock answers the same questions; a helper thread asks them, so a busy lock is
// busy for someone else and a non-recursive lock isn't fooled by its own holder.
template <typename Lock>
class ScopedMutexTest : public ::testing::Test {
protected:
    // A successful try is undone at once, so asking leaves the lock as it was. The join comes
    // before taken is read, which keeps that read free of a race.
    bool tryLockFromOtherThread() {
        bool taken = false;
        std::thread other([&] {
            taken = lock_.tryLock();
            if (taken) lock_.unlock();
        });
        other.join();
        return taken;
    }

    Lock lock_;
};

using LockTypes = ::testing::Types<PThreadMutex, UnfairLock>;
TYPED_TEST_SUITE(ScopedMutexTest, LockTypes);

TYPED_TEST(ScopedMutexTest, TryLockFailsWhileAnotherThreadHoldsItAndSucceedsAfterUnlock) {
    // The fixture base depends on the type parameter, so its members have to be reached through
    // this->.
    this->lock_.lock();
    EXPECT_FALSE(this->tryLockFromOtherThread());
    this->lock_.unlock();
    EXPECT_TRUE(this->tryLockFromOtherThread());
}

TYPED_TEST(ScopedMutexTest, WithLockHoldsTheLockDuringWorkAndReturnsItsResult) {
    bool busyInside = false;
    int result = this->lock_.withLock([&] {
        busyInside = !this->tryLockFromOtherThread();
        return 42;
    });
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(this->tryLockFromOtherThread());
}

TYPED_TEST(ScopedMutexTest, TryWithLockOnBusyLockSkipsTheWork) {
    this->lock_.lock();
    // Both results start with the opposite of what is expected, so a call that failed to report
    // would show. Work with a value yields an optional, void work a bool.
    std::optional<int> result = 0;
    bool voidRan = true;
    int calls = 0;
    std::thread other([&] {
        result = this->lock_.tryWithLock([&] { return ++calls; });
        voidRan = this->lock_.tryWithLock([&] { ++calls; });
    });
    other.join();
    this->lock_.unlock();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(voidRan);
    EXPECT_EQ(calls, 0);
}

TYPED_TEST(ScopedMutexTest, TryWithLockOnFreeLockRunsTheWorkAndLeavesTheLockFree) {
    bool busyInside = false;
    std::optional<std::string> result = this->lock_.tryWithLock([&] {
        busyInside = !this->tryLockFromOtherThread();
        return std::string("done");
    });
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(result, "done");
    EXPECT_TRUE(this->lock_.tryWithLock([] {}));
    EXPECT_TRUE(this->tryLockFromOtherThread());
}

TYPED_TEST(ScopedMutexTest, ThrowingWorkReleasesTheLockAndTheErrorReachesTheCaller) {
    struct WorkFailed : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    try {
        // The explicit int return type picks the form that returns a value; a body that only
        // throws would be deduced as void.
        this->lock_.withLock([]() -> int { throw WorkFailed("with"); });
        FAIL() << "withLock swallowed the error";
    } catch (const WorkFailed& error) {
        EXPECT_STREQ(error.what(), "with");
    }
    EXPECT_TRUE(this->tryLockFromOtherThread());

    try {
        this->lock_.tryWithLock([]() -> int { throw WorkFailed("try"); });
        FAIL() << "tryWithLock swallowed the error";
    } catch (const WorkFailed& error) {
        EXPECT_STREQ(error.what(), "try");
    }
    EXPECT_TRUE(this->tryLockFromOtherThread());
}

TYPED_TEST(ScopedMutexTest, ExcludesConcurrentWriters) {
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    long counter = 0;  // plain: only the lock keeps the increments from racing
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) this->lock_.withLock([&] { ++counter; });
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Four threads with 20000 increments each make 80000; a lost update would leave the counter
    // lower.
    EXPECT_EQ(counter, long{kThreads} * kIncrements);
}

}  // namespace
}  // namespace pelomar
