#include "app/dispatch/Timer.h"

#include <condition_variable>
#include <mutex>

namespace pelomar::dispatch {

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    State(Queue& q, Handler h)
        : queue(q),
          handler(std::move(h)),
          // A serial queue on the system clock waits for its delayed tasks on its own thread,
          // so a deadline there wakes one thread instead of the clock's and then the queue's.
          queueWaits(dynamic_cast<SerialQueue*>(&q) != nullptr &&
                     dynamic_cast<SystemClock*>(&q.clock()) != nullptr) {}

    Queue& queue;
    Handler handler;
    const bool queueWaits;

    std::mutex mutex;
    std::uint64_t generation = 0;
    bool scheduled = false;
    // The generation whose fire is on the queue already: later wakeups merge into it.
    std::uint64_t pendingGeneration = 0;
    Clock::Token token = 0;
    TimePoint deadline{};
    std::optional<Duration> interval;
    // A wakeup between its check and its post to the queue: the timer's end waits for it,
    // since the queue may go right after the timer.
    bool posting = false;
    std::condition_variable posted;

    // On a queue that waits for its deadlines itself: the earliest deadline it waits for on
    // this timer's behalf. One wait covers every later deadline, so rescheduling adds no
    // waits, and cancelling leaves at most that one to pass unused.
    std::optional<TimePoint> queuedWait;

    // Called with `mutex` held.
    void arm() {
        if (queueWaits) {
            armOnQueue();
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        std::uint64_t armedGeneration = generation;
        token = queue.clock().wakeAt(deadline, [weak, armedGeneration] {
            if (auto state = weak.lock()) state->wake(armedGeneration);
        });
    }

    // Called with `mutex` held.
    void armOnQueue() {
        if (queuedWait && *queuedWait <= deadline) return;
        queuedWait = deadline;
        std::weak_ptr<State> weak = weak_from_this();
        const TimePoint at = deadline;
        queue.asyncAfter(deadline - queue.clock().now(), [weak, at] {
            if (auto state = weak.lock()) state->reachedOnQueue(at);
        });
    }

    // On the queue, when the wait for `at` is over: fires if the current schedule is due.
    void reachedOnQueue(TimePoint at) {
        {
            std::lock_guard lock(mutex);
            if (queuedWait == at) queuedWait.reset();
            if (!scheduled) return;
            const TimePoint now = queue.clock().now();
            if (now < deadline) {
                armOnQueue();
                return;
            }
            if (interval) {
                advance(now);
                armOnQueue();
            } else {
                scheduled = false;
            }
        }
        handler();
    }

    // Next deadline on the original grid; a late wakeup skips the ticks it missed.
    void advance(TimePoint now) {
        deadline += *interval;
        if (deadline <= now) {
            auto missed = (now - deadline) / *interval + 1;
            deadline += missed * *interval;
        }
    }

    void disarm() {
        if (token != 0) queue.clock().cancel(token);
        token = 0;
    }

    void wake(std::uint64_t armedGeneration) {
        bool post = false;
        {
            std::lock_guard lock(mutex);
            if (armedGeneration != generation || !scheduled) return;
            token = 0;
            if (interval) {
                advance(queue.clock().now());
                arm();
            } else {
                scheduled = false;
            }
            if (pendingGeneration != generation) {
                pendingGeneration = generation;
                post = true;
                posting = true;
            }
        }
        if (!post) return;
        std::weak_ptr<State> weak = weak_from_this();
        queue.async([weak, armedGeneration] {
            if (auto state = weak.lock()) state->fire(armedGeneration);
        });
        {
            std::lock_guard lock(mutex);
            posting = false;
        }
        posted.notify_all();
    }

    void fire(std::uint64_t armedGeneration) {
        {
            std::lock_guard lock(mutex);
            if (pendingGeneration == armedGeneration) pendingGeneration = 0;
            // A fire of an earlier start, or one already cancelled, does nothing.
            if (armedGeneration != generation) return;
            if (!scheduled && interval) return;
        }
        handler();
    }
};

Timer::Timer(Queue& queue, Handler handler) : state_(std::make_shared<State>(queue, std::move(handler))) {}

Timer::~Timer() {
    cancel();
    std::unique_lock lock(state_->mutex);
    state_->posted.wait(lock, [this] { return !state_->posting; });
}

void Timer::scheduleOnce(Duration delay) {
    std::lock_guard lock(state_->mutex);
    state_->disarm();
    ++state_->generation;
    state_->scheduled = true;
    state_->interval.reset();
    state_->deadline = state_->queue.clock().now() + delay;
    state_->arm();
}

void Timer::scheduleRepeating(Duration interval, std::optional<Duration> firstDelay) {
    std::lock_guard lock(state_->mutex);
    state_->disarm();
    ++state_->generation;
    state_->scheduled = true;
    state_->interval = interval;
    state_->deadline = state_->queue.clock().now() + firstDelay.value_or(interval);
    state_->arm();
}

void Timer::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->disarm();
    ++state_->generation;
    state_->scheduled = false;
}

bool Timer::isScheduled() const {
    std::lock_guard lock(state_->mutex);
    return state_->scheduled;
}

}  // namespace pelomar::dispatch
