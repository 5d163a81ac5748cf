/*
 * Counts the calls inside the gate under one mutex, so nothing enters once close() has set its
 * flag, and close() returns when the count is zero.
 */
#include "engine/CallGate.h"

namespace pelomar {

bool CallGate::enter() {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++calls_;
    return true;
}

void CallGate::leave() {
    std::lock_guard lock(mutex_);
    if (--calls_ == 0) idle_.notify_all();
}

void CallGate::close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [this] { return calls_ == 0; });
}

dispatch::Task GatedTasks::gated(dispatch::Task task) const {
    // The task shares ownership of the gate, so it may outlive this object.
    return [gate = gate_, task = std::move(task)] { gate->pass(task); };
}

void GatedTasks::async(dispatch::Task task) { queue_.async(gated(std::move(task))); }

void GatedTasks::asyncAfter(dispatch::Duration delay, dispatch::Task task) {
    queue_.asyncAfter(delay, gated(std::move(task)));
}

}  // namespace pelomar
