#include "app/General/RepeatedLines.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

struct RepeatedLines::State : std::enable_shared_from_this<RepeatedLines::State> {
    struct Second {
        std::uint64_t count = 0;
        std::string last;
        RepeatedLines::Write write;  // the first line's, for the summaries
    };

    State(dispatch::Queue& q, Write l, Budget b, Measure m)
        : queue(q),
          writeLeftOut(std::move(l)),
          budget(b),
          measure(m ? std::move(m) : [](std::string_view line) { return line.size(); }),
          bytes(static_cast<double>(b.burstBytes)),
          refilled(q.clock().now()) {}

    dispatch::Queue& queue;
    const Write writeLeftOut;
    const Budget budget;
    const Measure measure;
    // Held while a queued summary is written, so the destructor waits for it.
    std::mutex reporting;
    std::mutex mutex;  // the fields below
    bool closed = false;
    // A subject is here while its second runs; its lines after the first are counted.
    std::map<std::string, Second, std::less<>> seconds;
    double bytes;  // what the budget still allows
    dispatch::TimePoint refilled;
    std::uint64_t leftOut = 0;

    // Under `mutex`: what the budget holds now.
    void refill() {
        const dispatch::TimePoint now = queue.clock().now();
        const double elapsed = std::chrono::duration<double>(now - refilled).count();
        refilled = now;
        bytes = std::min(static_cast<double>(budget.burstBytes), bytes + elapsed * budget.bytesPerSecond);
    }

    // Under `mutex`: whether `line` fits the budget, its size taken from it when it does.
    bool spend(std::string_view line) {
        refill();
        const auto size = static_cast<double>(measure(line));
        if (size > bytes) return false;
        bytes -= size;
        return true;
    }

    // Under `mutex`: `count` lines that did not fit, said in one line when the second ends.
    void leaveOut(std::uint64_t count) {
        if (leftOut == 0) {
            queue.asyncAfter(kInterval, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->endLeftOut();
            });
        }
        leftOut += count;
    }

    void scheduleEnd(std::string subject) {
        queue.asyncAfter(kInterval, [weak = weak_from_this(), subject = std::move(subject)] {
            if (auto self = weak.lock()) self->endSecond(subject);
        });
    }

    void endSecond(const std::string& subject) {
        std::lock_guard reportLock(reporting);
        std::string summary;
        Write write;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            const auto found = seconds.find(subject);
            if (found == seconds.end()) return;
            Second& second = found->second;
            if (second.count == 0) {
                // A quiet second: the next line is news again.
                seconds.erase(found);
                return;
            }
            summary = repeatSummary(subject, second.count, second.last);
            if (!spend(summary)) {
                leaveOut(second.count);
                seconds.erase(found);
                return;
            }
            second.count = 0;
            second.last.clear();
            write = second.write;
            scheduleEnd(subject);
        }
        write(summary);
    }

    void endLeftOut() {
        std::lock_guard reportLock(reporting);
        std::string summary;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            const std::uint64_t count = std::exchange(leftOut, 0);
            if (count == 0) return;
            summary = leftOutSummary(count);
            // Written whatever the budget holds, and charged to it: what comes next waits
            // until it is paid for.
            refill();
            bytes -= static_cast<double>(measure(summary));
        }
        writeLeftOut(summary);
    }
};

RepeatedLines::RepeatedLines(dispatch::Queue& queue, Write leftOut, Budget budget, Measure measure)
    : state_(std::make_shared<State>(queue, std::move(leftOut), budget, std::move(measure))) {}

RepeatedLines::~RepeatedLines() {
    std::lock_guard reportLock(state_->reporting);
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->seconds.clear();
}

void RepeatedLines::add(std::string_view subject, std::string line, const Write& write) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        const auto found = state_->seconds.find(subject);
        if (found != state_->seconds.end()) {
            ++found->second.count;
            found->second.last = std::move(line);
            return;
        }
        if (!state_->spend(line)) {
            state_->leaveOut(1);
            return;
        }
        state_->seconds.emplace(std::string(subject), State::Second{0, {}, write});
        state_->scheduleEnd(std::string(subject));
    }
    write(line);
}

std::string repeatSummary(std::string_view subject, std::uint64_t count, std::string_view last) {
    std::string text = std::string(subject) + ": " + groupedCount(count) + " more in the last second";
    if (!last.empty() && last != subject) text.append("; the last: ").append(last);
    return text;
}

std::string leftOutSummary(std::uint64_t count) {
    return groupedCount(count) + (count == 1 ? " log line" : " log lines") +
           " caused by outside traffic " + (count == 1 ? "was" : "were") + " left out in the last second";
}

}  // namespace pelomar
