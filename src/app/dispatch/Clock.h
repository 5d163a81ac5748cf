#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pelomar::dispatch {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

// The time source of the queue layer. Timers ask their clock to wake them, so a test that
// swaps in a ManualClock runs timer behaviour in virtual time.
class Clock {
public:
    using Wakeup = std::function<void()>;
    using Token = std::uint64_t;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Calls `wakeup` once, on a thread of the clock's choosing, at or after `deadline`.
    virtual Token wakeAt(TimePoint deadline, Wakeup wakeup) = 0;
    // A cancelled wakeup never runs; one already running is not waited for.
    virtual void cancel(Token token) = 0;
};

// The monotonic clock with one timer thread (Asio) for the whole process.
class SystemClock final : public Clock {
public:
    static SystemClock& shared();

    SystemClock();
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    TimePoint now() const override;
    Token wakeAt(TimePoint deadline, Wakeup wakeup) override;
    void cancel(Token token) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Virtual time for tests: time moves only when the test advances it, and due wakeups run
// on the advancing thread in deadline order (ties in scheduling order).
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1));

    TimePoint now() const override;
    Token wakeAt(TimePoint deadline, Wakeup wakeup) override;
    void cancel(Token token) override;

    // Moves to `deadline`, running every wakeup due on the way at its own time.
    void advanceTo(TimePoint deadline);
    void advance(Duration by) { advanceTo(now() + by); }
    std::optional<TimePoint> nextDeadline() const;

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    Token nextToken_ = 1;
    std::multimap<TimePoint, std::pair<Token, Wakeup>> pending_;
};

}  // namespace pelomar::dispatch
