#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "app/dispatch/Queue.h"

namespace pelomar {

// Lets calls into an object through until the object closes it, then none: close() waits
// for the calls under way, so the object may go once it returns. Shared with whatever may
// still call after the object has gone (tasks on queues it does not own, delegates that
// other components hold). A call that passed may pass again; it must not close the gate.
class CallGate {
public:
    CallGate() = default;
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    // Runs `call` unless the gate is closed.
    template <typename Call>
    void pass(Call&& call) {
        if (!enter()) return;
        struct Leave {
            CallGate& gate;
            ~Leave() { gate.leave(); }
        } leave{*this};
        std::forward<Call>(call)();
    }
    void close();

private:
    bool enter();
    void leave();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t calls_ = 0;
    bool closed_ = false;
};

// Tasks handed to a queue another object owns (the main queue): each passes `gate` when it
// runs, so once the gate is closed those still waiting there do nothing.
class GatedTasks {
public:
    GatedTasks(dispatch::Queue& queue, std::shared_ptr<CallGate> gate) : queue_(queue), gate_(std::move(gate)) {}

    void async(dispatch::Task task);
    void asyncAfter(dispatch::Duration delay, dispatch::Task task);

private:
    dispatch::Task gated(dispatch::Task task) const;

    dispatch::Queue& queue_;
    std::shared_ptr<CallGate> gate_;
};

}  // namespace pelomar
