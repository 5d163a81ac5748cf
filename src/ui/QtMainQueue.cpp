#include "ui/QtMainQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace pelomar {

namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Runs one task for each task event it receives, on the thread that made it.
class QtMainQueue::Receiver final : public QObject {
public:
    explicit Receiver(QtMainQueue& queue) : queue_(queue) {}

    bool event(QEvent* event) override {
        bool ours = false;
        {
            // The event was made on the posting thread; its fields are read only after the
            // lock it was posted under.
            std::lock_guard lock(queue_.mutex_);
            ours = event->type() == kTaskEvent;
        }
        if (!ours) return QObject::event(event);
        if (dispatch::Task task = queue_.takeTask()) task();
        return true;
    }

private:
    QtMainQueue& queue_;
};

QtMainQueue::QtMainQueue(dispatch::Clock& clock)
    : Queue("main", clock), context_(std::make_unique<Receiver>(*this)), thread_(context_->thread()) {}

QtMainQueue::~QtMainQueue() { shutDown(); }

QtMainQueue& QtMainQueue::program() {
    static QtMainQueue* queue = new QtMainQueue;
    return *queue;
}

void QtMainQueue::shutDown() {
    std::unique_ptr<QObject> context;
    std::deque<dispatch::Task> dropped;
    {
        std::lock_guard lock(mutex_);
        context = std::move(context_);
        dropped.swap(tasks_);
    }
}

void QtMainQueue::async(dispatch::Task task) {
    dispatch::Task bound = bindToQueue(std::move(task));
    std::lock_guard lock(mutex_);
    if (!context_) return;
    tasks_.push_back(std::move(bound));
    QCoreApplication::postEvent(context_.get(), new QEvent(kTaskEvent));
}

dispatch::Task QtMainQueue::takeTask() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return {};
    dispatch::Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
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
