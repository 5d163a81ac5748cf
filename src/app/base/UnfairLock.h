#pragma once

#include <atomic>
#include <cstdint>

#include "app/base/ScopedMutex.h"

namespace pelomar {

// A small non-fair lock of our own: one 32-bit word, 0 when free. Waiters spin briefly, then
// yield; it suits critical sections of a few instructions only.
class UnfairLock : public ScopedMutex<UnfairLock> {
public:
    using MutexPrimitive = std::atomic<std::uint32_t>;

    UnfairLock() = default;

    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;
    UnfairLock(UnfairLock&&) = delete;
    UnfairLock& operator=(UnfairLock&&) = delete;

    void lock() noexcept;
    bool tryLock() noexcept { return unsafeMutex_.exchange(1, std::memory_order_acquire) == 0; }
    void unlock() noexcept { unsafeMutex_.store(0, std::memory_order_release); }

    // Never to be written while the lock is in use.
    MutexPrimitive& unsafeMutex() noexcept { return unsafeMutex_; }

private:
    MutexPrimitive unsafeMutex_{0};
};

}  // namespace pelomar
