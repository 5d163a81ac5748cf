#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/dispatch/Timer.h"

namespace pelomar::otp {

// A running timer; it lives exactly as long as the component's field holds it, and dropping
// it (reset or replace) stops it before its next event.
using TimerSource = std::unique_ptr<dispatch::Timer>;

// Neither fires at once: the first event comes one interval after creation, on `queue`.
TimerSource makeOneShotTimerSource(std::chrono::milliseconds interval, dispatch::Queue& queue,
                                   std::function<void()> handler);
TimerSource makeRepeatingTimer(std::chrono::milliseconds interval, dispatch::Queue& queue,
                               std::function<void()> handler);

}  // namespace pelomar::otp
