#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch/Clock.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

// What a RefusalCounter hands its report function about one subject.
struct RefusalReport {
    std::string subject;
    std::uint64_t count = 0;  // refusals since the last report
    std::string lastReason;
    bool first = false;  // the first refusal after a quiet second, reported alone
};

// Counts what bad input refuses, so that a flood of it costs the log one line a second per
// subject instead of one per refusal. The first refusal after a quiet second is reported at
// once and alone, on the caller's thread; the others of each second are reported together
// when the second ends, on the queue handed in (whose clock times the seconds). Any thread.
class RefusalCounter {
public:
    using Report = std::function<void(const RefusalReport& report)>;
    static constexpr dispatch::Duration kInterval = std::chrono::seconds(1);

    RefusalCounter(dispatch::Queue& queue, Report report);
    // What is still counted is dropped; no report starts after this returns.
    ~RefusalCounter();
    RefusalCounter(const RefusalCounter&) = delete;
    RefusalCounter& operator=(const RefusalCounter&) = delete;

    void refuse(std::string_view subject, std::string reason);

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the queued ends of seconds
};

// "<subject>: 48,211 <things> refused in the last second; the last: <reason>", with the
// singular for one.
std::string refusalSummary(const RefusalReport& report, std::string_view thing, std::string_view things);

}  // namespace pelomar
