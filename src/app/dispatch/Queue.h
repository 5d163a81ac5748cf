#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "app/dispatch/Clock.h"

namespace pelomar::dispatch {

using Task = std::function<void()>;

// A dispatch queue: work handed in runs later on the queue's own execution context.
// Serial queues run one task at a time in order; concurrent queues run plain tasks side by
// side and barrier tasks alone. Every service object owns one and keeps its state on it.
class Queue {
public:
    Queue(std::string label, Clock& clock);
    virtual ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const std::string& label() const { return label_; }
    Clock& clock() const { return clock_; }

    virtual void async(Task task) = 0;
    // Runs `task` at once on the calling thread when the queue is idle (no task running and
    // none waiting), as a task of the queue; otherwise queues it as async does. The caller
    // waits for it as for a sync, so the task must not wait on the queue the caller runs
    // (a sync back onto it aborts). For the receive path, where a hand-over to another
    // thread costs more than the work. Serial queues run it here (a manual one only when made
    // to, see ManualQueue::WorkHere); the others queue it.
    void asyncOrRunHere(Task task) {
        if (!tryRunHere(task)) async(std::move(task));
    }
    // Runs `work` at once on the calling thread, as asyncOrRunHere would while the queue is
    // idle, and answers true; otherwise runs nothing and answers false, and the caller queues
    // the work with copies of what it reads. For work whose data costs more to copy than to
    // use: run here, it reads the caller's data where it lies.
    template <typename F>
    bool runHereIfIdle(F&& work) {
        // A reference: the function holds a pointer and allocates nothing.
        return tryRunHere(Task(std::ref(work)));
    }
    // On a serial queue a barrier is an ordinary task.
    virtual void asyncBarrier(Task task) { async(std::move(task)); }

    // Runs `work` on the queue and waits for it. A sync onto the queue the caller runs on,
    // directly or through a chain of syncs, would deadlock: it aborts with a message instead.
    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        return runSync(std::forward<F>(work), false);
    }
    template <typename F>
    auto syncBarrier(F&& work) -> std::invoke_result_t<F&> {
        return runSync(std::forward<F>(work), true);
    }

    // Runs `task` on the queue once `delay` has passed on the queue's clock.
    virtual void asyncAfter(Duration delay, Task task);

    // True while the calling thread runs a task of this queue.
    bool isCurrent() const;

    // The queue whose task the calling thread runs, if any.
    static Queue* current();
    // Its label, or the thread's own name when no queue task is running ("main" for the
    // thread that first asked). The log line shows it.
    static std::string currentLabel();

protected:
    // Runs `task` on the queue and returns when it has run. Implementations call
    // `checkSyncAllowed()` first.
    virtual void syncTask(Task task, bool barrier) = 0;
    // Runs `task` here when the queue is idle; whether it did. Only serial queues do.
    virtual bool tryRunHere(const Task&) { return false; }
    void checkSyncAllowed() const;

    // Wraps a task so that, while it runs, `current()` answers this queue and the syncs it
    // makes see the caller's chain.
    Task bindToQueue(Task task);
    // Runs `task` on the calling thread as a task of this queue, with the caller's queues in
    // its chain, as a sync task would run.
    void runAsOwnTask(const Task& task);

private:
    template <typename F>
    auto runSync(F&& work, bool barrier) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            syncTask([&work] { work(); }, barrier);
        } else {
            std::optional<R> result;
            syncTask([&work, &result] { result.emplace(work()); }, barrier);
            return std::move(*result);
        }
    }

    std::string label_;
    Clock& clock_;
    struct Alive;
    std::shared_ptr<Alive> alive_;
    friend struct QueueAccess;
};

// A serial queue with a thread of its own.
class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label, Clock& clock = SystemClock::shared());
    ~SerialQueue() override;

    void async(Task task) override;
    // On the system clock the queue's own thread waits for the deadline, so a loop that
    // re-arms itself wakes one thread per pass, not the clock's thread and then this one.
    void asyncAfter(Duration delay, Task task) override;

protected:
    void syncTask(Task task, bool barrier) override;
    bool tryRunHere(const Task& task) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;  // shared with the worker thread
    std::thread thread_;
};

// A concurrent queue on a small pool of threads; barrier tasks wait for the tasks before
// them and hold back those after them.
class ConcurrentQueue final : public Queue {
public:
    explicit ConcurrentQueue(std::string label, Clock& clock = SystemClock::shared(), unsigned threads = 4);
    ~ConcurrentQueue() override;

    void async(Task task) override;
    void asyncBarrier(Task task) override;

protected:
    void syncTask(Task task, bool barrier) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A queue whose tasks run only when someone drains it: the main queue in tests, and any
// service queue a test wants to step by hand. Serial.
class ManualQueue final : public Queue {
public:
    // Whether work handed to asyncOrRunHere or runHereIfIdle runs on the caller while the
    // queue is idle (nothing queued, no task running), as on a serial queue, or waits for a
    // drain like any other task.
    enum class WorkHere { never, whenIdle };

    explicit ManualQueue(std::string label, Clock& clock = SystemClock::shared(), WorkHere here = WorkHere::never);
    ~ManualQueue() override;

    void async(Task task) override;

    // Runs tasks, those they add included, until none is left; returns how many ran.
    std::size_t drain();
    // Runs the tasks queued now, not those they add.
    std::size_t runPending();
    std::size_t pendingCount() const;

protected:
    // Runs the tasks queued before it, then `task`, on the calling thread.
    void syncTask(Task task, bool barrier) override;
    bool tryRunHere(const Task& task) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The main queue: the Qt event loop in the program, a ManualQueue in tests.
Queue& mainQueue();
// Replaces the main queue (the program's shell installs its event-loop adaptor; a test its
// own ManualQueue). Pass nullptr to return to the built-in ManualQueue.
void setMainQueue(Queue* queue);

// Runs `work` on `queue` and waits for it; at once when the caller already runs on it, for
// operations that may be called from the queue's own tasks.
template <typename F>
auto runOrSync(Queue& queue, F&& work) -> std::invoke_result_t<F&> {
    if (queue.isCurrent()) return work();
    return queue.sync(std::forward<F>(work));
}

// Runs virtual time forward to `deadline`, draining the given queues before each wakeup
// and at the end, so each timer task sees the clock at its own deadline.
void runUntil(ManualClock& clock, std::initializer_list<ManualQueue*> queues, TimePoint deadline);
inline void runFor(ManualClock& clock, std::initializer_list<ManualQueue*> queues, Duration d) {
    runUntil(clock, queues, clock.now() + d);
}

}  // namespace pelomar::dispatch
