#pragma once

#include <atomic>
#include <mutex>

#include "app/dispatch/Queue.h"

namespace pelomar::dispatch {

// Lets a self-re-arming loop sleep while nobody has news for it. Producers ring() after they
// leave their news; a pass takes the news first, and at its end either parks or re-arms at
// its interval. A ring that races the park is never lost: whichever comes second sees the
// other, so the loop either stays awake or is resumed at once.
class LoopWake {
public:
    LoopWake() = default;
    LoopWake(const LoopWake&) = delete;
    LoopWake& operator=(const LoopWake&) = delete;

    // Any thread. Resumes a parked loop on its queue; otherwise the next takeNews() is true.
    void ring();
    // On the loop's queue, first in a pass: whether there was news since the last take.
    bool takeNews();
    // On the loop's queue, last in a pass: unless news came since takeNews(), the loop
    // parks and the next ring queues `resume` on `queue`; true when parked. Parking again
    // replaces what waited, so a newer chain takes the place of an older one.
    bool park(Queue& queue, Task resume);
    bool isParked() const;
    // The owner goes: what waits is dropped, and no ring queues anything after this returns.
    void close();

private:
    std::atomic<bool> news_{false};
    mutable std::mutex mutex_;  // the fields below; a resume is queued under it
    bool parked_ = false;
    bool closed_ = false;
    Queue* queue_ = nullptr;
    Task resume_;
};

}  // namespace pelomar::dispatch
