#include "app/dispatch/Queue.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace pelomar::dispatch {

namespace {

thread_local Queue* tlsCurrent = nullptr;
// The queues whose threads wait in a sync for the task running here.
thread_local std::vector<const Queue*> tlsChain;

// The thread that ran static initialisation is the program's main thread.
const std::thread::id kMainThread = std::this_thread::get_id();

void nameThread(const std::string& label) {
    // Linux keeps 15 characters; the end of a reverse-DNS label is the telling part.
    std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
    pthread_setname_np(pthread_self(), name.c_str());
}

[[noreturn]] void deadlock(const Queue& target) {
    std::fprintf(stderr, "dispatch: sync onto queue \"%s\" from a task it is waiting for would deadlock\n",
                 target.label().c_str());
    std::fflush(stderr);
    std::abort();
}

// Waits for one sync task to finish, carrying an exception thrown inside it back.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr exception;

    Task wrap(Task task) {
        return [this, task = std::move(task)] {
            try {
                task();
            } catch (...) {
                exception = std::current_exception();
            }
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        };
    }
    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return finished; });
        if (exception) std::rethrow_exception(exception);
    }
};

}  // namespace

// Lets delayed work reach a queue only while it exists.
struct Queue::Alive {
    std::mutex mutex;
    Queue* queue = nullptr;
};

struct QueueAccess {
    static void detach(Queue& queue) {
        std::lock_guard lock(queue.alive_->mutex);
        queue.alive_->queue = nullptr;
    }
};

Queue::Queue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock), alive_(std::make_shared<Alive>()) {
    alive_->queue = this;
}

Queue::~Queue() = default;

void Queue::asyncAfter(Duration delay, Task task) {
    std::weak_ptr<Alive> weak = alive_;
    clock_.wakeAt(clock_.now() + delay, [weak, task = std::move(task)]() mutable {
        auto alive = weak.lock();
        if (!alive) return;
        std::lock_guard lock(alive->mutex);
        if (alive->queue) alive->queue->async(std::move(task));
    });
}

bool Queue::isCurrent() const {
    return tlsCurrent == this;
}

Queue* Queue::current() {
    return tlsCurrent;
}

std::string Queue::currentLabel() {
    if (tlsCurrent) return tlsCurrent->label();
    if (std::this_thread::get_id() == kMainThread) return "main";
    std::ostringstream out;
    out << "0x" << std::hex << std::hash<std::thread::id>{}(std::this_thread::get_id());
    return out.str();
}

void Queue::checkSyncAllowed() const {
    if (tlsCurrent == this) deadlock(*this);
    if (std::find(tlsChain.begin(), tlsChain.end(), this) != tlsChain.end()) deadlock(*this);
}

Task Queue::bindToQueue(Task task) {
    return [this, task = std::move(task)] {
        Queue* previous = tlsCurrent;
        tlsCurrent = this;
        auto savedChain = std::move(tlsChain);
        tlsChain.clear();
        task();
        tlsChain = std::move(savedChain);
        tlsCurrent = previous;
    };
}

namespace {

// Runs `task` as a task of `target` with `chain` as the queues waiting for it.
void runInChain(Queue& target, const Task& task, std::vector<const Queue*> chain) {
    Queue* previous = tlsCurrent;
    tlsCurrent = &target;
    auto savedChain = std::move(tlsChain);
    tlsChain = std::move(chain);
    try {
        task();
    } catch (...) {
        tlsChain = std::move(savedChain);
        tlsCurrent = previous;
        throw;
    }
    tlsChain = std::move(savedChain);
    tlsCurrent = previous;
}

std::vector<const Queue*> callerChain() {
    std::vector<const Queue*> chain = tlsChain;
    if (tlsCurrent) chain.push_back(tlsCurrent);
    return chain;
}

// A sync task runs with the waiting thread's queues in its chain, so a sync back onto
// any of them is caught instead of hanging.
Task bindSync(Queue& target, Task task) {
    return [&target, task = std::move(task), chain = callerChain()] { runInChain(target, task, chain); };
}

}  // namespace

void Queue::runAsOwnTask(const Task& task) {
    runInChain(*this, task, callerChain());
}

// MARK: SerialQueue

// A plain worker: a task list and, on the system clock, the delayed tasks, both under one
// mutex. An idle loop pass costs one futex wait with a time-out, nothing more. The worker
// holds the state too, so a queue destroyed by its own last task leaves it intact.
struct SerialQueue::Impl {
    struct Delayed {
        TimePoint deadline;
        std::uint64_t order;  // ties run in the order handed in
        Task task;
    };
    static bool later(const Delayed& a, const Delayed& b) {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.order > b.order;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<Delayed> delayed;  // a heap, earliest on top
    std::uint64_t nextOrder = 0;
    bool stopping = false;   // destroyed: what is queued still runs, delayed work is dropped
    bool abandoned = false;  // destroyed by its own task: the worker ends at once
    bool ownTimers = false;  // the clock is the system clock
    bool working = false;    // the worker runs a task
    // Another thread runs a task of the queue (asyncOrRunHere); the worker waits for it.
    std::optional<std::thread::id> borrower;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (abandoned) return;
            if (!delayed.empty() && !stopping) {
                const TimePoint now = SystemClock::shared().now();
                while (!delayed.empty() && delayed.front().deadline <= now) {
                    std::pop_heap(delayed.begin(), delayed.end(), later);
                    tasks.push_back(std::move(delayed.back().task));
                    delayed.pop_back();
                }
            }
            if (!tasks.empty() && !borrower) {
                Task task = std::move(tasks.front());
                tasks.pop_front();
                working = true;
                lock.unlock();
                task();
                task = nullptr;  // its captures go before the lock is taken again
                lock.lock();
                working = false;
                continue;
            }
            if (stopping && !borrower) return;
            if (delayed.empty() || stopping) {
                wake.wait(lock);
            } else {
                // A copy: the wait reads its deadline again on waking, and a push while the
                // lock is free may move the heap.
                const TimePoint deadline = delayed.front().deadline;
                wake.wait_until(lock, deadline);
            }
        }
    }
};

SerialQueue::SerialQueue(std::string label, Clock& clock)
    : Queue(std::move(label), clock), impl_(std::make_shared<Impl>()) {
    impl_->ownTimers = dynamic_cast<SystemClock*>(&clock) != nullptr;
    thread_ = std::thread([impl = impl_, name = this->label()] {
        nameThread(name);
        impl->run();
    });
}

SerialQueue::~SerialQueue() {
    QueueAccess::detach(*this);
    bool own = thread_.get_id() == std::this_thread::get_id();
    {
        std::lock_guard lock(impl_->mutex);
        // Destroyed by a task another thread runs for it: that thread is its own for this.
        own = own || impl_->borrower == std::this_thread::get_id();
        impl_->stopping = true;  // tasks already queued still run
        impl_->delayed.clear();
        // The queue's own last task is destroying it: the worker ends when that task returns.
        if (own) impl_->abandoned = true;
    }
    impl_->wake.notify_one();
    if (own) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void SerialQueue::asyncAfter(Duration delay, Task task) {
    if (!impl_->ownTimers) {
        Queue::asyncAfter(delay, std::move(task));
        return;
    }
    const TimePoint deadline = clock().now() + delay;
    Task bound = bindToQueue(std::move(task));
    bool earliest = false;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) return;
        impl_->delayed.push_back({deadline, impl_->nextOrder++, std::move(bound)});
        std::push_heap(impl_->delayed.begin(), impl_->delayed.end(), Impl::later);
        earliest = impl_->delayed.front().order == impl_->nextOrder - 1;
    }
    // Only a new earliest deadline changes how long the worker sleeps.
    if (earliest) impl_->wake.notify_one();
}

void SerialQueue::async(Task task) {
    Task bound = bindToQueue(std::move(task));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.push_back(std::move(bound));
    }
    impl_->wake.notify_one();
}

bool SerialQueue::tryRunHere(const Task& task) {
    std::shared_ptr<Impl> impl = impl_;  // the task may destroy the queue
    {
        std::lock_guard lock(impl->mutex);
        const bool idle = !impl->working && !impl->borrower && impl->tasks.empty() && !impl->stopping;
        if (!idle) return false;
        impl->borrower = std::this_thread::get_id();
    }
    struct Return {
        Impl& impl;
        ~Return() {
            bool wanted = false;
            {
                std::lock_guard lock(impl.mutex);
                impl.borrower.reset();
                // Tasks queued meanwhile (due delayed ones among them) or a stop; a worker
                // waiting for a later deadline wakes by itself.
                wanted = !impl.tasks.empty() || impl.stopping;
            }
            if (wanted) impl.wake.notify_one();
        }
    } giveBack{*impl};
    runAsOwnTask(task);
    return true;
}

void SerialQueue::syncTask(Task task, bool) {
    checkSyncAllowed();
    SyncWaiter waiter;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.push_back(waiter.wrap(bindSync(*this, std::move(task))));
    }
    impl_->wake.notify_one();
    waiter.wait();
}

// MARK: ConcurrentQueue

struct ConcurrentQueue::Impl {
    explicit Impl(unsigned threads) : pool(threads) {}

    struct Item {
        Task task;
        bool barrier;
    };

    asio::thread_pool pool;
    std::mutex mutex;
    std::deque<Item> waiting;
    unsigned running = 0;
    bool barrierRunning = false;
    bool stopping = false;
    std::condition_variable idle;

    // Starts what may start: plain tasks until a barrier heads the line, a barrier once
    // everything before it has finished. Called with `mutex` held.
    void pump(std::unique_lock<std::mutex>& lock) {
        (void)lock;
        while (!waiting.empty() && !barrierRunning) {
            Item& front = waiting.front();
            if (front.barrier) {
                if (running > 0) return;
                barrierRunning = true;
            }
            ++running;
            Item item = std::move(front);
            waiting.pop_front();
            asio::post(pool, [this, item = std::move(item)] {
                item.task();
                std::unique_lock relock(mutex);
                --running;
                if (item.barrier) barrierRunning = false;
                pump(relock);
                if (running == 0 && waiting.empty()) idle.notify_all();
            });
            if (barrierRunning) return;
        }
    }

    void submit(Task task, bool barrier) {
        std::unique_lock lock(mutex);
        waiting.push_back({std::move(task), barrier});
        pump(lock);
    }
};

ConcurrentQueue::ConcurrentQueue(std::string label, Clock& clock, unsigned threads)
    : Queue(std::move(label), clock), impl_(std::make_unique<Impl>(std::max(1u, threads))) {}

ConcurrentQueue::~ConcurrentQueue() {
    QueueAccess::detach(*this);
    {
        std::unique_lock lock(impl_->mutex);
        impl_->idle.wait(lock, [this] { return impl_->running == 0 && impl_->waiting.empty(); });
    }
    impl_->pool.join();
}

void ConcurrentQueue::async(Task task) {
    impl_->submit(bindToQueue(std::move(task)), false);
}

void ConcurrentQueue::asyncBarrier(Task task) {
    impl_->submit(bindToQueue(std::move(task)), true);
}

void ConcurrentQueue::syncTask(Task task, bool barrier) {
    if (isCurrent() && !barrier) {
        // A plain sync from inside the queue runs at once, as other work may run beside it.
        task();
        return;
    }
    checkSyncAllowed();
    SyncWaiter waiter;
    impl_->submit(waiter.wrap(bindSync(*this, std::move(task))), barrier);
    waiter.wait();
}

// MARK: ManualQueue

struct ManualQueue::Impl {
    explicit Impl(WorkHere here) : workHere(here) {}

    const WorkHere workHere;
    mutable std::mutex mutex;
    std::deque<Task> tasks;
    int runningTasks = 0;  // nested when a task drains its own queue
    // Held while tasks run, so a sync from another thread never runs beside a drain.
    std::recursive_mutex running;

    // Counts a task as running while it lives.
    struct Running {
        Impl& impl;
        explicit Running(Impl& i) : impl(i) {
            std::lock_guard lock(impl.mutex);
            ++impl.runningTasks;
        }
        ~Running() {
            std::lock_guard lock(impl.mutex);
            --impl.runningTasks;
        }
    };

    bool runOne() {
        Task task;
        {
            std::lock_guard lock(mutex);
            if (tasks.empty()) return false;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        Running counted(*this);
        task();
        return true;
    }
};

ManualQueue::ManualQueue(std::string label, Clock& clock, WorkHere here)
    : Queue(std::move(label), clock), impl_(std::make_unique<Impl>(here)) {}

ManualQueue::~ManualQueue() {
    QueueAccess::detach(*this);
}

void ManualQueue::async(Task task) {
    std::lock_guard lock(impl_->mutex);
    impl_->tasks.push_back(bindToQueue(std::move(task)));
}

std::size_t ManualQueue::drain() {
    std::lock_guard running(impl_->running);
    std::size_t count = 0;
    while (impl_->runOne()) ++count;
    return count;
}

std::size_t ManualQueue::runPending() {
    std::lock_guard running(impl_->running);
    std::size_t queued = pendingCount();
    std::size_t count = 0;
    while (count < queued && impl_->runOne()) ++count;
    return count;
}

std::size_t ManualQueue::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tasks.size();
}

bool ManualQueue::tryRunHere(const Task& task) {
    if (impl_->workHere != WorkHere::whenIdle) return false;
    std::unique_lock running(impl_->running, std::try_to_lock);
    if (!running.owns_lock()) return false;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->tasks.empty() || impl_->runningTasks > 0) return false;
    }
    Impl::Running counted(*impl_);
    runAsOwnTask(task);
    return true;
}

void ManualQueue::syncTask(Task task, bool) {
    checkSyncAllowed();
    std::lock_guard running(impl_->running);
    runPending();
    Impl::Running counted(*impl_);
    bindSync(*this, std::move(task))();
}

// MARK: main queue

namespace {

std::atomic<Queue*> installedMain{nullptr};

ManualQueue& builtInMain() {
    static ManualQueue* queue = new ManualQueue("main");
    return *queue;
}

}  // namespace

Queue& mainQueue() {
    Queue* queue = installedMain.load();
    return queue ? *queue : builtInMain();
}

void setMainQueue(Queue* queue) {
    installedMain.store(queue);
}

void runUntil(ManualClock& clock, std::initializer_list<ManualQueue*> queues, TimePoint deadline) {
    auto drainAll = [&] {
        bool ran = true;
        while (ran) {
            ran = false;
            for (ManualQueue* queue : queues) ran |= queue->drain() > 0;
        }
    };
    for (;;) {
        drainAll();
        auto next = clock.nextDeadline();
        if (!next || *next > deadline) break;
        clock.advanceTo(*next);
    }
    clock.advanceTo(deadline);
    drainAll();
}

}  // namespace pelomar::dispatch
