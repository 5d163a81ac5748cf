#include "model/ShowSaver.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "app/dispatch/Queue.h"

namespace pelomar {

struct ShowSaver::State : std::enable_shared_from_this<ShowSaver::State> {
    State(dispatch::Queue& q, Save s) : queue(q), save(std::move(s)) {}

    dispatch::Queue& queue;
    const Save save;
    std::mutex mutex;  // the fields below
    std::condition_variable idle;
    bool closed = false;
    bool running = false;
    bool waiting = false;
    bool scheduled = false;  // a task for the waiting save is on the queue
    bool waitingChanged = false;
    std::optional<dispatch::TimePoint> lastStart;

    // With `mutex` held, a save waiting and none under way or queued.
    void schedule() {
        scheduled = true;
        const dispatch::TimePoint now = queue.clock().now();
        const dispatch::Duration delay =
            lastStart && *lastStart + kSpacing > now ? *lastStart + kSpacing - now : dispatch::Duration::zero();
        auto task = [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->runQueued();
        };
        if (delay == dispatch::Duration::zero()) {
            queue.async(std::move(task));
        } else {
            queue.asyncAfter(delay, std::move(task));
        }
    }

    void runQueued() {
        std::unique_lock lock(mutex);
        scheduled = false;
        if (closed || running || !waiting) return;
        runWaiting(lock);
        if (!closed && waiting && !scheduled) schedule();
    }

    // With `lock` held on entry and on return; the save itself runs unlocked.
    void runWaiting(std::unique_lock<std::mutex>& lock) {
        waiting = false;
        const bool changed = std::exchange(waitingChanged, false);
        running = true;
        lastStart = queue.clock().now();
        lock.unlock();
        save(changed);
        lock.lock();
        running = false;
        idle.notify_all();
    }
};

ShowSaver::ShowSaver(dispatch::Queue& queue, Save save) : state_(std::make_shared<State>(queue, std::move(save))) {}

ShowSaver::~ShowSaver() {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->idle.wait(lock, [this] { return !state_->running; });
}

void ShowSaver::requestSave(bool changed) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->waitingChanged = state_->waitingChanged || changed;
    state_->waiting = true;
    // A save under way queues the waiting one when it ends.
    if (!state_->running && !state_->scheduled) state_->schedule();
}

void ShowSaver::finish() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return !state_->running; });
    if (state_->waiting) state_->runWaiting(lock);
}

}  // namespace pelomar
