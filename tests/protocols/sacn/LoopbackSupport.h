#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pelomar::sacn::testing {

// Waits for a condition set by another thread, with a deadline that fails the test
// instead of hanging it.
class Waiter {
public:
    // Notifies with the lock held: a waiter that sees the change may return and destroy this
    // at once, while a notify after the unlock would still be using the condition variable.
    template <typename F>
    void update(F&& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, done);
    }
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace pelomar::sacn::testing
