#include "app/base/UnfairLock.h"

#include <thread>

namespace pelomar {

void UnfairLock::lock() noexcept {
    constexpr int kSpinsBeforeYield = 64;
    for (;;) {
        if (tryLock()) return;
        // Wait on plain loads so the word's cache line is not bounced by writes.
        int spins = 0;
        while (unsafeMutex_.load(std::memory_order_relaxed) != 0) {
            if (++spins >= kSpinsBeforeYield) {
                std::this_thread::yield();
                spins = 0;
            }
        }
    }
}

static_assert(RawMutex<UnfairLock>);

}  // namespace pelomar
