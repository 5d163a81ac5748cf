#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch/Queue.h"

namespace pelomar::dispatch {

// A timer source on a queue: one-shot or repeating, its handler run on the queue. Each
// schedule starts a new generation; a handler of an earlier generation that is already on
// its way never runs, so stopping and starting again within one interval gives one loop.
// Repeating deadlines are start + k * interval, so they do not drift.
class Timer {
public:
    using Handler = std::function<void()>;

    Timer(Queue& queue, Handler handler);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void scheduleOnce(Duration delay);
    void scheduleRepeating(Duration interval, std::optional<Duration> firstDelay = std::nullopt);
    // After cancel returns no handler starts; from the queue itself, none runs at all.
    void cancel();
    bool isScheduled() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// One-time initialisation, safe from any thread.
class Once {
public:
    template <typename F>
    void operator()(F&& work) {
        std::call_once(flag_, std::forward<F>(work));
    }

private:
    std::once_flag flag_;
};

}  // namespace pelomar::dispatch
