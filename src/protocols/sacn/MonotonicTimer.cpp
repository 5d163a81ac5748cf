/*
 * Measures time-outs by comparing the clock's current milliseconds with a stored start time, and
 * builds dispatch timers that are already scheduled when the caller receives them.
 */
#include "protocols/sacn/MonotonicTimer.h"

namespace pelomar::sacn {

// clock_ is declared before resetTime_, so it is already bound when nowMs() reads it here.
MonotonicTimer::MonotonicTimer(const dispatch::Clock& clock) : clock_(clock), resetTime_(nowMs()) {}

std::uint64_t MonotonicTimer::nowMs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count());
}

void MonotonicTimer::start(std::uint64_t intervalMs) {
    resetTime_ = nowMs();
    interval_ = intervalMs;
}

void MonotonicTimer::reset() {
    // The interval is kept, so a stopped timer stays expired after this.
    resetTime_ = nowMs();
}

bool MonotonicTimer::isExpired() const {
    // With interval 100 started at 1000, it is not expired at 1100 but is at 1101.
    return interval_ == 0 || nowMs() - resetTime_ > interval_;
}

std::unique_ptr<dispatch::Timer> makeRepeatingTimer(dispatch::Duration interval, dispatch::Queue& queue,
                                                    dispatch::Timer::Handler handler) {
    auto timer = std::make_unique<dispatch::Timer>(queue, std::move(handler));
    timer->scheduleRepeating(interval);
    return timer;
}

std::unique_ptr<dispatch::Timer> makeOneShotTimer(dispatch::Duration delay, dispatch::Queue& queue,
                                                  dispatch::Timer::Handler handler) {
    auto timer = std::make_unique<dispatch::Timer>(queue, std::move(handler));
    timer->scheduleOnce(delay);
    return timer;
}

}  // namespace pelomar::sacn
