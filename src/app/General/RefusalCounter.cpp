/*
 * Limits reports of refused input per subject. The first refusal opens an entry, is reported at
 * once and starts a timer; later ones only raise the entry's count. When the timer fires,
 * endSecond reports the count and starts another second, or erases the entry if nothing came.
 */
#include "app/General/RefusalCounter.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/General/LogLines.h"
#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

struct RefusalCounter::State : std::enable_shared_from_this<RefusalCounter::State> {
    struct Second {
        std::uint64_t count = 0;
        std::string lastReason;
    };

    State(dispatch::Queue& q, Report r) : queue(q), report(std::move(r)) {}

    dispatch::Queue& queue;
    const Report report;
    // Held while a queued report runs, so the destructor waits for it.
    std::mutex reporting;
    std::mutex mutex;  // the fields below
    bool closed = false;
    // A subject is here while its second runs; its refusals after the first are counted.
    std::map<std::string, Second, std::less<>> seconds;

    void scheduleEnd(std::string subject) {
        // A weak pointer keeps a pending timer from prolonging the state's life once the counter
        // is gone.
        queue.asyncAfter(kInterval, [weak = weak_from_this(), subject = std::move(subject)] {
            if (auto self = weak.lock()) self->endSecond(subject);
        });
    }

    void endSecond(const std::string& subject) {
        // Taken before `mutex`, as in the destructor; the opposite order could deadlock.
        std::lock_guard reportLock(reporting);
        RefusalReport summary;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            const auto found = seconds.find(subject);
            if (found == seconds.end()) return;
            if (found->second.count == 0) {
                // A quiet second: the next refusal is news again.
                seconds.erase(found);
                return;
            }
            // The entry stays with a count of zero. A refusal at 0 s and four more within the
            // second give a summary of 4 at 1 s; if no more come, the entry goes at 2 s.
            summary = {subject, std::exchange(found->second.count, 0), std::move(found->second.lastReason), false};
            found->second.lastReason.clear();
            scheduleEnd(subject);
        }
        // Runs without `mutex`, so the report function may call refuse, but it must not destroy
        // the counter, whose destructor waits for `reporting`.
        report(summary);
    }
};

RefusalCounter::RefusalCounter(dispatch::Queue& queue, Report report)
    : state_(std::make_shared<State>(queue, std::move(report))) {}

RefusalCounter::~RefusalCounter() {
    std::lock_guard reportLock(state_->reporting);
    std::lock_guard lock(state_->mutex);
    // Stops an endSecond that already holds the state and is waiting for the locks.
    state_->closed = true;
    state_->seconds.clear();
}

void RefusalCounter::refuse(std::string_view subject, std::string reason) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        const auto found = state_->seconds.find(subject);
        if (found != state_->seconds.end()) {
            ++found->second.count;
            found->second.lastReason = std::move(reason);
            return;
        }
        // Entry and timer are set under one lock, so a refusal on another thread is counted
        // instead of also passing as first.
        state_->seconds.emplace(std::string(subject), State::Second{});
        state_->scheduleEnd(std::string(subject));
    }
    // Already one line a second: not counted again as outside traffic.
    const PeerTraffic::Pause counted;
    state_->report({std::string(subject), 1, std::move(reason), true});
}

std::string refusalSummary(const RefusalReport& report, std::string_view thing, std::string_view things) {
    std::string text = report.subject + ": " + groupedCount(report.count) + " ";
    // The count alone picks the noun, so 0 takes the plural as well.
    text.append(report.count == 1 ? thing : things);
    text += " refused in the last second; the last: " + report.lastReason;
    return text;
}

}  // namespace pelomar
