#include "app/dispatch/LoopWake.h"

#include <utility>

namespace pelomar::dispatch {

void LoopWake::ring() {
    // Already set: the loop is awake and has not taken it yet, or the ring that set it is
    // resuming the loop. A producer may ring thousands of times a second; reading first
    // keeps the flag's cache line shared until the loop takes the news.
    if (news_.load(std::memory_order_acquire)) return;
    if (news_.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard lock(mutex_);
    if (!parked_) return;
    parked_ = false;
    queue_->async(std::exchange(resume_, nullptr));
    queue_ = nullptr;
}

bool LoopWake::takeNews() { return news_.exchange(false, std::memory_order_acq_rel); }

bool LoopWake::park(Queue& queue, Task resume) {
    std::lock_guard lock(mutex_);
    if (closed_) return true;
    if (news_.load(std::memory_order_acquire)) return false;
    parked_ = true;
    queue_ = &queue;
    resume_ = std::move(resume);
    return true;
}

bool LoopWake::isParked() const {
    std::lock_guard lock(mutex_);
    return parked_;
}

void LoopWake::close() {
    Task dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        parked_ = false;
        queue_ = nullptr;
        dropped = std::exchange(resume_, nullptr);
    }
}

}  // namespace pelomar::dispatch
