#pragma once

#include <chrono>
#include <cstddef>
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

// Lines that outside traffic makes again and again, counted under their subject the way a
// RefusalCounter counts refusals: the first of a subject after a quiet second is written at
// once, on the caller's thread; the others of each second are counted and summed up in one
// line when the second ends, on the queue handed in (whose clock times the seconds).
// What it writes also keeps to a budget of bytes, a burst and then a steady rate, so that
// no mix of subjects grows the log faster; lines past it are left out and counted in one
// line a second, written by `leftOut`. The budget counts what each line adds to the output
// as `measure` tells it, the left-out lines too. Any thread.
class RepeatedLines {
public:
    using Write = std::function<void(const std::string& line)>;
    // What writing `line` adds to the output, asked on the thread that writes it; at least
    // the line's own size.
    using Measure = std::function<std::size_t(std::string_view line)>;
    struct Budget {
        std::size_t burstBytes = 0;
        std::size_t bytesPerSecond = 0;
    };
    static constexpr dispatch::Duration kInterval = std::chrono::seconds(1);
    // At most 1.5 MiB and then 32 KiB a second: 3.5 MB in the first minute and 2 MB in any
    // later one, well under 5 MB, and room for a console's whole patch changing at once.
    static constexpr Budget kBudget{std::size_t{3} << 19, std::size_t{32} << 10};
    static_assert(kBudget.burstBytes + 60 * kBudget.bytesPerSecond < 5'000'000);

    // Without a measure a line counts as its text.
    RepeatedLines(dispatch::Queue& queue, Write leftOut, Budget budget = kBudget, Measure measure = {});
    // What is still counted is dropped; no summary starts after this returns.
    ~RepeatedLines();
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    // `write` writes the subject's first line now and its summaries later; a line of a
    // subject still counting only adds to its count.
    void add(std::string_view subject, std::string line, const Write& write);

private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the queued ends of seconds
};

// "<subject>: 1,234 more in the last second", then "; the last: <line>" when the last one
// differs from the subject (a change line names its field as subject, and its value last).
std::string repeatSummary(std::string_view subject, std::uint64_t count, std::string_view last);
// "1,234 log lines caused by outside traffic were left out in the last second", singular for one.
std::string leftOutSummary(std::uint64_t count);

}  // namespace pelomar
