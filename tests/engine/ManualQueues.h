#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"

namespace pelomar::test {

// Virtual time for an engine on hand-drained queues: the queues it makes and the main queue
// run only when a test drains them or moves the clock.
struct ManualQueues {
    dispatch::ManualClock clock;
    std::vector<dispatch::ManualQueue*> queues;
    dispatch::ManualQueue main{"main", clock};

    std::shared_ptr<dispatch::Queue> queue(const std::string& label) {
        auto made = std::make_shared<dispatch::ManualQueue>(label, clock);
        queues.push_back(made.get());
        return made;
    }

    // Until no queue has anything left to run at the current time.
    void drain() {
        for (bool ran = true; ran;) {
            ran = false;
            for (dispatch::ManualQueue* q : queues) ran = q->drain() > 0 || ran;
            ran = main.drain() > 0 || ran;
        }
    }

    // Every timer due within `duration` fires at its own time.
    void runFor(dispatch::Duration duration) {
        const dispatch::TimePoint deadline = clock.now() + duration;
        for (;;) {
            drain();
            const std::optional<dispatch::TimePoint> next = clock.nextDeadline();
            if (!next || *next > deadline) break;
            clock.advanceTo(*next);
        }
        clock.advanceTo(deadline);
        drain();
    }
};

}  // namespace pelomar::test
