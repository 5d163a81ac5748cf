#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "app/dispatch/Queue.h"

class QObject;

namespace pelomar {

// The main queue of the program: its tasks run on the Qt event loop of the thread that made
// it, in the order they were handed in. Delayed work reaches the queue object itself, so it
// must outlive that work: the program keeps one for the whole process and shuts it down when
// the loop ends; tasks handed in after that are dropped.
class QtMainQueue final : public dispatch::Queue {
public:
    explicit QtMainQueue(dispatch::Clock& clock = dispatch::SystemClock::shared());
    ~QtMainQueue() override;

    // The one of the program, made on first use on the main thread and never destroyed.
    static QtMainQueue& program();
    // From now on tasks are dropped; the event-loop object goes. Main thread.
    void shutDown();

    void async(dispatch::Task task) override;
    // Runs `task` at once, as a task of this queue; for the window's own event handlers, so
    // that what they call sees itself on the main queue. Main thread only.
    void perform(const dispatch::Task& task);

protected:
    void syncTask(dispatch::Task task, bool barrier) override;

private:
    class Receiver;
    // On the main thread, for each task event: the oldest task, if any is left.
    dispatch::Task takeTask();

    // Guards context_ against a shut-down while another thread posts, and the tasks: they
    // pass through here rather than inside Qt's posted events, whose lock sits in Qt.
    std::mutex mutex_;
    std::unique_ptr<QObject> context_;
    std::deque<dispatch::Task> tasks_;  // one task event posted for each
    const void* thread_;  // the thread the tasks run on
};

}  // namespace pelomar
