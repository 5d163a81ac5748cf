#pragma once

#include <cstdint>
#include <memory>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Timer.h"

namespace pelomar::sacn {

// A millisecond deadline on the monotonic clock, for per-source time-outs. Touched only on
// its owner's queue, so it has no lock.
class MonotonicTimer {
public:
    // Starts stopped: interval 0, which counts as expired.
    explicit MonotonicTimer(const dispatch::Clock& clock);

    void start(std::uint64_t intervalMs);
    void reset();
    // Expired when stopped, or when strictly more than the interval has passed.
    bool isExpired() const;

    std::uint64_t resetTime() const { return resetTime_; }
    std::uint64_t interval() const { return interval_; }

private:
    std::uint64_t nowMs() const;

    const dispatch::Clock& clock_;
    std::uint64_t resetTime_ = 0;
    std::uint64_t interval_ = 0;
};

// Timers whose handler runs on `queue`; the caller keeps the timer and cancels or drops it
// to stop it. The queue layer's timers fire on their deadline, so no leeway is taken.
std::unique_ptr<dispatch::Timer> makeRepeatingTimer(dispatch::Duration interval, dispatch::Queue& queue,
                                                    dispatch::Timer::Handler handler);
std::unique_ptr<dispatch::Timer> makeOneShotTimer(dispatch::Duration delay, dispatch::Queue& queue,
                                                  dispatch::Timer::Handler handler);

}  // namespace pelomar::sacn
