#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "app/dispatch/Queue.h"
#include "protocols/otp/DispatchTimers.h"

namespace pelomar::otp {

// Runs `work` on the component's serial queue and returns its result; at once when already there,
// so an operation called from the queue itself does not wait for itself.
template <typename F>
auto runOnComponentQueue(dispatch::Queue& queue, F&& work) {
    if (queue.isCurrent()) return work();
    return queue.syncBarrier(std::forward<F>(work));
}

// A timer on `queue` that holds the component weakly and acts only while the component's
// `field` still holds a timer, so a reset field stops an event already queued.
template <typename Component, typename F>
TimerSource makeComponentTimer(const std::weak_ptr<Component>& weak, dispatch::Queue& queue, bool repeating,
                               std::chrono::milliseconds interval, TimerSource Component::*field, F action) {
    auto handler = [weak, field, action] {
        auto self = weak.lock();
        if (!self || !((*self).*field)) return;
        action(*self);
    };
    return repeating ? makeRepeatingTimer(interval, queue, std::move(handler))
                     : makeOneShotTimerSource(interval, queue, std::move(handler));
}

}  // namespace pelomar::otp
