/*
 * Runs one merged receiver per universe and passes the reports of them all to one delegate. The
 * receiver map and the delegate references are used on the delegate queue, entered through
 * onDelegateQueue or sync, so they need no lock. A report goes from a receiver to its Forwarder
 * and from there, through the holder the forwarders share, to the group's delegate, all within one
 * call. Starting receivers and changing their interfaces happens on the caller's thread, after a
 * delegate queue task has handed out shared pointers to them.
 */
#include "protocols/sacn/ReceiverGroup.h"

#include <stdexcept>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/Receiver.h"

namespace pelomar::sacn {

// Touched only on the delegate queue.
struct sACNReceiverGroup::Shared {
    // Weak, so the group does not keep its delegate alive. Each report locks it for the length of
    // the call and is dropped when the delegate is gone.
    std::weak_ptr<sACNReceiverGroupDelegate> delegate;
    std::weak_ptr<sACNComponentDebugDelegate> debugDelegate;
};

// One receiver's delegate. The group drops it with the receiver's entry, so a receiver
// still waiting for its release reports nothing.
class sACNReceiverGroup::Forwarder final : public sACNReceiverDelegate {
public:
    explicit Forwarder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void receiverSocketClosed(std::uint16_t universe, const std::optional<std::string>& interfaceName,
                              const std::string& error) override {
        if (auto delegate = shared_->delegate.lock()) {
            delegate->receiverGroupSocketClosed(interfaceName, error, universe);
        }
    }
    void receiverMergedData(const sACNReceiverMergedData& mergedData) override {
        if (auto delegate = shared_->delegate.lock()) delegate->receiverGroupMergedData(mergedData);
    }
    void receiverStartedSampling(std::uint16_t universe) override {
        if (auto delegate = shared_->delegate.lock()) delegate->receiverGroupStartedSampling(universe);
    }
    void receiverEndedSampling(std::uint16_t universe) override {
        if (auto delegate = shared_->delegate.lock()) delegate->receiverGroupEndedSampling(universe);
    }
    void receiverLostSources(std::uint16_t universe, const std::vector<Uuid>& sources) override {
        if (auto delegate = shared_->delegate.lock()) delegate->receiverGroupLostSources(sources, universe);
    }
    void receiverExceededSourceLimit(std::uint16_t universe) override {
        if (auto delegate = shared_->delegate.lock()) delegate->receiverGroupExceededSourceLimit(universe);
    }

private:
    // The holder, not the delegate itself: one setDelegate on the group then reaches the
    // forwarders already made.
    std::shared_ptr<Shared> shared_;
};

namespace {

// An empty set passes with ipv4Only and throws with any other mode.
void requireGroupInterfaces(sACNIPMode ipMode, const std::set<std::string>& interfaces) {
    if (ipMode != sACNIPMode::ipv4Only && interfaces.empty()) {
        throw std::invalid_argument("a receiver group using IPv6 needs at least one named network interface");
    }
}

}  // namespace

// Runs in place when already on the delegate queue, where a sync would wait for itself. Otherwise
// it blocks until the work is done, so callers can capture locals by reference. Both branches must
// give the same type, as the return type is deduced.
template <typename Work>
auto sACNReceiverGroup::onDelegateQueue(Work&& work) const {
    if (delegateQueue_.isCurrent()) return work();
    return delegateQueue_.sync(std::forward<Work>(work));
}

// The receivers' queue is made once, here, and captured by a factory that ignores the label it is
// given, so each receiver asking for a queue gets this same one. The interface check reads
// settings_ because the parameter has been moved from by then.
sACNReceiverGroup::sACNReceiverGroup(sACNReceiverSettings settings, dispatch::Queue& delegateQueue,
                                     ReceiverEnvironment environment)
    : settings_(std::move(settings)),
      delegateQueue_(delegateQueue),
      shared_(std::make_shared<Shared>()),
      releaseQueue_(environment.makeQueue(kReleaseQueueLabel)),
      receiversEnvironment_{[queue = environment.makeQueue(kReceiversQueueLabel)](const std::string&) { return queue; },
                            environment.sockets} {
    requireGroupInterfaces(settings_.ipMode, settings_.interfaces);
}

sACNReceiverGroup::~sACNReceiverGroup() {
    // The map is emptied on the delegate queue, where it belongs, but the receivers are let go on
    // this thread, outside that task: their teardown waits on their queue, which may itself be
    // waiting to deliver a report.
    auto members = onDelegateQueue([this] { return std::move(receivers_); });
    members.clear();
}

void sACNReceiverGroup::setDelegate(std::weak_ptr<sACNReceiverGroupDelegate> delegate) {
    onDelegateQueue([&] { shared_->delegate = std::move(delegate); });
}

void sACNReceiverGroup::setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
    onDelegateQueue([&] { shared_->debugDelegate = std::move(delegate); });
}

Status<sACNReceiverStartError> sACNReceiverGroup::addUniverse(std::uint16_t universe) {
    if (universe < kMinimumUniverse || universe > kMaximumUniverse) {
        return fail(sACNReceiverStartError{sACNReceiverValidationError::universeNumberInvalid});
    }
    std::shared_ptr<sACNReceiver> receiver = delegateQueue_.sync([&]() -> std::shared_ptr<sACNReceiver> {
        if (receivers_.contains(universe)) return nullptr;
        std::shared_ptr<sACNReceiver> made = sACNReceiver::make(universe, settings_, delegateQueue_, receiversEnvironment_);
        auto forwarder = std::make_shared<Forwarder>(shared_);
        // The entry has to own the forwarder, since the receiver takes just a weak reference to
        // it.
        receivers_[universe] = Member{forwarder, made};
        made->setDelegate(forwarder);  // in place: this already runs on the delegate queue
        return made;
    });
    // Null means the universe was already present. That counts as success and starts nothing, so
    // adding a universe again does not retry a failed start.
    if (!receiver) return Ok{};
    // Started from the caller's thread, so the delegate queue never waits on a receiver's
    // queue: the only waits between the two run from the receiver's queue to this one.
    return receiver->start();
}

void sACNReceiverGroup::removeUniverse(std::uint16_t universe) {
    onDelegateQueue([&] {
        auto found = receivers_.find(universe);
        if (found == receivers_.end()) return;
        std::shared_ptr<sACNReceiver> receiver = std::move(found->second.receiver);
        // Drops the forwarder with the entry, so the receiver's weak reference to it expires and
        // later reports find no delegate.
        receivers_.erase(found);
        // Destroying it waits on its queue, which may be waiting on this one to deliver.
        releaseQueue_->async([receiver]() mutable { receiver.reset(); });
    });
}

Status<sACNComponentSocketError> sACNReceiverGroup::updateInterfaces(const std::set<std::string>& interfaces) {
    // Checked before anything is stored, so a refused set leaves the settings and the receivers as
    // they were.
    requireGroupInterfaces(settings_.ipMode, interfaces);
    std::vector<std::shared_ptr<sACNReceiver>> members = delegateQueue_.sync([&] {
        // Stored in the same task that copies the list, so a universe added meanwhile is either in
        // the list or made with the new set.
        settings_.interfaces = interfaces;
        std::vector<std::shared_ptr<sACNReceiver>> current;
        for (const auto& [universe, member] : receivers_) current.push_back(member.receiver);
        return current;
    });
    // From the caller's thread: each update waits on that receiver's queue.
    for (const auto& receiver : members) {
        // With universes 1, 2 and 3, a failure at 2 returns at once: 1 has the new set and 3 was
        // not asked to change.
        if (auto updated = receiver->updateInterfaces(interfaces); !updated) return updated;
    }
    return Ok{};
}

Result<sACNReceiverSource, sACNReceiverValidationError> sACNReceiverGroup::source(const Uuid& cid,
                                                                                  std::uint16_t universe) const {
    // Lookup and query share one task because the receiver's source() aborts off the delegate
    // queue. An unknown universe gives the same error as an unknown source.
    return onDelegateQueue([&]() -> Result<sACNReceiverSource, sACNReceiverValidationError> {
        auto found = receivers_.find(universe);
        if (found == receivers_.end()) return fail(sACNReceiverValidationError::sourceDoesNotExist);
        return found->second.receiver->source(cid);
    });
}

}  // namespace pelomar::sacn
