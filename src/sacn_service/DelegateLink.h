#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/dispatch/Queue.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

// An engine's weak link to its delegate. Calls are queued on the delegate queue and
// dropped when there is no delegate by the time they run.
class DelegateLink {
public:
    explicit DelegateLink(std::shared_ptr<dispatch::Queue> queue) : queue_(std::move(queue)) {}

    dispatch::Queue& queue() { return *queue_; }

    void set(std::weak_ptr<SACNEngineDelegate> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

    void call(std::function<void(SACNEngineDelegate&)> call) {
        queue_->async([delegate = current(), call = std::move(call)] {
            if (auto d = delegate.lock()) call(*d);
        });
    }

    // Run at once on the receiving thread when the delegate queue is idle: a delegate's
    // receivedLevels must wait on nothing.
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) {
        queue_->asyncOrRunHere([delegate = current(), universe, levels] {
            if (auto d = delegate.lock()) d->receivedLevels(universe, levels);
        });
    }
    void terminationFinished(CompletionAction completion) {
        call([completion](SACNEngineDelegate& d) { d.terminationFinished(completion); });
    }
    void logError(std::string message) {
        call([message = std::move(message)](SACNEngineDelegate& d) { d.logError(message); });
    }

private:
    std::weak_ptr<SACNEngineDelegate> current() {
        std::lock_guard lock(mutex_);
        return delegate_;
    }

    std::shared_ptr<dispatch::Queue> queue_;
    std::mutex mutex_;
    std::weak_ptr<SACNEngineDelegate> delegate_;
};

}  // namespace pelomar
