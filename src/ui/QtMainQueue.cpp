#include "ui/QtMainQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace pelomar {

QtMainQueue::QtMainQueue(dispatch::Clock& clock)
    : Queue("main", clock), context_(std::make_unique<QObject>()), thread_(context_->thread()) {}

QtMainQueue::~QtMainQueue() { shutDown(); }

QtMainQueue& QtMainQueue::program() {
    static QtMainQueue* queue = new QtMainQueue;
    return *queue;
}

void QtMainQueue::shutDown() {
    std::unique_ptr<QObject> context;
    {
        std::lock_guard lock(mutex_);
        context = std::move(context_);
    }
}

void QtMainQueue::async(dispatch::Task task) {
    std::lock_guard lock(mutex_);
    if (!context_) return;
    QMetaObject::invokeMethod(context_.get(), bindToQueue(std::move(task)), Qt::QueuedConnection);
}

void QtMainQueue::perform(const dispatch::Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    bindToQueue(task)();
}

void QtMainQueue::syncTask(dispatch::Task task, bool) {
    checkSyncAllowed();
    if (QThread::currentThread() == thread_) {
        // The main thread outside any task of the queue: nothing of the queue runs now, so
        // the work runs in place instead of waiting for a loop that this thread would run.
        bindToQueue(std::move(task))();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    async([&] {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace pelomar
