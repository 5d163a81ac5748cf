#pragma once

#include <pthread.h>

#include "app/base/ScopedMutex.h"

namespace pelomar {

// A POSIX mutex, the lock every model object holds around each read or write of one of its
// stored fields. Lock and unlock results are not examined: taking a normal mutex twice on
// one thread is a misuse the accessor convention rules out.
class PThreadMutex : public ScopedMutex<PThreadMutex> {
public:
    enum class PThreadMutexType : int { normal = 0, recursive = 1 };
    using MutexPrimitive = pthread_mutex_t;

    // Stops the process (no message) when the system cannot create the mutex.
    explicit PThreadMutex(PThreadMutexType type = PThreadMutexType::normal);
    // The mutex must be unlocked by then.
    ~PThreadMutex();

    // The POSIX mutex must keep its address for its whole life.
    PThreadMutex(const PThreadMutex&) = delete;
    PThreadMutex& operator=(const PThreadMutex&) = delete;
    PThreadMutex(PThreadMutex&&) = delete;
    PThreadMutex& operator=(PThreadMutex&&) = delete;

    void lock() noexcept { pthread_mutex_lock(&unsafeMutex_); }
    bool tryLock() noexcept { return pthread_mutex_trylock(&unsafeMutex_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&unsafeMutex_); }

    // Never to be written while the lock is in use.
    MutexPrimitive& unsafeMutex() noexcept { return unsafeMutex_; }

private:
    pthread_mutex_t unsafeMutex_{};
};

}  // namespace pelomar
