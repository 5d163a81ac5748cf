/*
 * Checks how recursive and normal mutexes answer a second try by the thread that holds them, and
 * uses a helper thread to see whether the lock is free for others.
 */
#include "app/base/PThreadMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace pelomar {
namespace {

using Type = PThreadMutex::PThreadMutexType;

bool tryLockFromOtherThread(PThreadMutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    });
    other.join();
    return taken;
}

TEST(PThreadMutex, RecursiveIsTakenTwiceByOneThreadAndMustBeReleasedTwice) {
    PThreadMutex mutex(Type::recursive);
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    // One of the two levels is still held here, so another thread must be refused until the second
    // unlock.
    EXPECT_FALSE(tryLockFromOtherThread(mutex));
    mutex.unlock();
    EXPECT_TRUE(tryLockFromOtherThread(mutex));
}

TEST(PThreadMutex, NormalAndTheDefaultAreNotTakenAgainByTheirHolder) {
    PThreadMutex normal(Type::normal);
    PThreadMutex byDefault;
    for (PThreadMutex* mutex : {&normal, &byDefault}) {
        mutex->lock();
        EXPECT_FALSE(mutex->tryLock());
        mutex->unlock();
        EXPECT_TRUE(mutex->tryLock());
        mutex->unlock();
    }
}

}  // namespace
}  // namespace pelomar
