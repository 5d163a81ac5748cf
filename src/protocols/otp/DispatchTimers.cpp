#include "protocols/otp/DispatchTimers.h"

#include <algorithm>

namespace pelomar::otp {

TimerSource makeOneShotTimerSource(std::chrono::milliseconds interval, dispatch::Queue& queue,
                                   std::function<void()> handler) {
    auto timer = std::make_unique<dispatch::Timer>(queue, std::move(handler));
    timer->scheduleOnce(std::max(interval, std::chrono::milliseconds(0)));
    return timer;
}

TimerSource makeRepeatingTimer(std::chrono::milliseconds interval, dispatch::Queue& queue,
                               std::function<void()> handler) {
    auto timer = std::make_unique<dispatch::Timer>(queue, std::move(handler));
    // A zero period would spin the queue; the components never ask for less than 1 ms.
    timer->scheduleRepeating(std::max(interval, std::chrono::milliseconds(1)));
    return timer;
}

}  // namespace pelomar::otp
