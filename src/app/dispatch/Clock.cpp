/*
 * Turns deadlines into callbacks in two ways: real time through an Asio context run by one thread,
 * and virtual time that moves only inside advanceTo. In both, a wakeup is pending while its entry
 * sits in a table guarded by a mutex, and removing the entry settles whether it fires or is
 * cancelled. Callbacks run with that mutex released, so they may call wakeAt or cancel themselves.
 */
#include "app/dispatch/Clock.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <thread>
#include <unordered_map>

namespace pelomar::dispatch {

struct SystemClock::Impl {
    asio::io_context io;
    // Keeps run() from returning while no timer is pending; without it the thread would end before
    // the first wakeAt.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::mutex mutex;
    Token nextToken = 1;
    std::unordered_map<Token, std::shared_ptr<asio::steady_timer>> timers;
    std::thread thread;
};

SystemClock& SystemClock::shared() {
    // Never destroyed: queues and timers may still wake during static destruction.
    static SystemClock* clock = new SystemClock();
    return *clock;
}

SystemClock::SystemClock() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SystemClock::~SystemClock() {
    impl_->guard.reset();
    // Makes run() return without waiting for pending deadlines, so their wakeups are dropped.
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Clock::Token SystemClock::wakeAt(TimePoint deadline, Wakeup wakeup) {
    auto timer = std::make_shared<asio::steady_timer>(impl_->io);
    timer->expires_at(deadline);
    Token token;
    {
        std::lock_guard lock(impl_->mutex);
        token = impl_->nextToken++;
        // Entered before the wait starts: a deadline already past can complete at once on the io
        // thread, and a handler that found no entry would drop its wakeup.
        impl_->timers.emplace(token, timer);
    }
    timer->async_wait([impl = impl_.get(), token, wakeup = std::move(wakeup)](const std::error_code& error) {
        {
            std::lock_guard lock(impl->mutex);
            // Gone from the table means cancelled, even if the wait itself completed.
            if (impl->timers.erase(token) == 0) return;
        }
        if (!error) wakeup();
    });
    return token;
}

void SystemClock::cancel(Token token) {
    std::shared_ptr<asio::steady_timer> timer;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->timers.find(token);
        if (it == impl_->timers.end()) return;
        timer = std::move(it->second);
        impl_->timers.erase(it);
    }
    // The timer's own strand is the io thread; cancel there so no data race on it.
    asio::post(impl_->io, [timer] { timer->cancel(); });
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Clock::Token ManualClock::wakeAt(TimePoint deadline, Wakeup wakeup) {
    std::lock_guard lock(mutex_);
    Token token = nextToken_++;
    pending_.emplace(deadline, std::make_pair(token, std::move(wakeup)));
    return token;
}

void ManualClock::cancel(Token token) {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second.first == token) {
            pending_.erase(it);
            return;
        }
    }
}

void ManualClock::advanceTo(TimePoint deadline) {
    // Each pass looks at the table afresh, so wakeups added by a wakeup count too. Going from 0 to
    // 10 with one due at 3 that schedules another for 6, they run at 3 and 6, then time ends at
    // 10.
    for (;;) {
        Wakeup wakeup;
        {
            std::lock_guard lock(mutex_);
            auto first = pending_.begin();
            if (first == pending_.end() || first->first > deadline) {
                if (deadline > now_) now_ = deadline;
                return;
            }
            // Time never goes back: an entry due at 4 when now is 10 runs with now still 10.
            if (first->first > now_) now_ = first->first;
            wakeup = std::move(first->second.second);
            pending_.erase(first);
        }
        // Run unlocked: a wakeup usually schedules the next one.
        wakeup();
    }
}

std::optional<TimePoint> ManualClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first;
}

}  // namespace pelomar::dispatch
