#pragma once

#include <chrono>
#include <memory>

#include "app/base/MulticastDelegate.h"
#include "app/dispatch/Queue.h"
#include "app/dispatch/Timer.h"

namespace pelomar {

// A view that redraws on the display ticker. Called on the display's delegate queue, not
// the main thread: a view reads the engine there and hops to the main queue to draw.
class DisplayDelegate {
public:
    virtual ~DisplayDelegate() = default;
    virtual void displayRefresh(bool fullRefresh, bool openedShow) = 0;
};

// The refresh clock of the monitoring views: while networking runs it ticks every 100 ms
// and tells each view whether to redraw everything and whether a new show was loaded.
// With no view it sleeps after a tick; the first view to join wakes it on the same grid.
// `running` lives on `queue`; the two flags and the delegate set on `delegateQueue`, where
// the ticks run, so a request is seen by exactly one tick. The object outlives the work
// it queued (the shared one lives for the whole process).
class Display {
public:
    static constexpr std::chrono::milliseconds kLoopTime{100};

    static Display& shared();

    Display(dispatch::Queue& queue, dispatch::Queue& delegateQueue);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Any thread. The next tick passes a full refresh; the second also a newly opened show.
    void requestFullRefresh();
    void requestOpenedShowRefresh();

    // Networking start and teardown. A start while the loop runs changes nothing; a stop and
    // a start within one interval still leave one loop, tied to the latest start.
    void start();
    void stop();

    // Views join when their view loads and are held weakly, so a freed view drops out.
    // Both take effect from the next tick.
    void addDelegate(const std::shared_ptr<DisplayDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<DisplayDelegate>& delegate);

    // One tick, on `delegateQueue`: tells every live view, then clears both flags.
    void tick();

private:
    dispatch::Queue& queue_;
    dispatch::Queue& delegateQueue_;
    // On queue_.
    void pauseWithoutViews();
    void resumeForViews();

    dispatch::Timer loop_;  // on queue_: each start is a new generation of the timer
    bool running_ = false;  // on queue_
    bool paused_ = false;   // on queue_: running, but no view to tick for
    dispatch::TimePoint startedAt_{};  // on queue_: the grid the ticks keep to
    bool fullRefresh_ = false;  // on delegateQueue_
    bool openedShow_ = false;   // on delegateQueue_
    MulticastDelegate<DisplayDelegate> delegate_;  // on delegateQueue_
};

}  // namespace pelomar
