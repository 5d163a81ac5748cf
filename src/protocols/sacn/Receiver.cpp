#include "protocols/sacn/Receiver.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/InsertionOrderedMap.h"
#include "protocols/sacn/Merger.h"

namespace pelomar::sacn {

namespace {

// A thread's last delivered report, kept for its memory. At namespace scope, so each thread
// that delivers one frees it when it ends: a delegate queue's thread only runs the delivery
// and never passes through the builder, where a block-scope one would be set up.
thread_local std::shared_ptr<sACNReceiverMergedData> spareMergedData;

}  // namespace

// The merge state of one universe. Lives on the raw receiver's queue, which calls it
// directly; what it reports is queued on the delegate queue, in the order it happens there.
class sACNReceiver::Core final : public sACNReceiverRawDelegate {
public:
    Core(std::uint16_t universe, std::optional<int> sourceLimit, dispatch::Queue& delegateQueue)
        : universe_(universe),
          merger_(universe, sACNMergerConfig{std::nullopt, std::nullopt, sourceLimit}),
          samplingMerger_(universe, sACNMergerConfig{std::nullopt, std::nullopt, sourceLimit}),
          delegateQueue_(delegateQueue),
          delegates_(std::make_shared<Delegates>()) {}

    std::uint16_t universe() const { return universe_; }
    dispatch::Queue& delegateQueue() const { return delegateQueue_; }

    // On the delegate queue.
    void setDelegate(std::weak_ptr<sACNReceiverDelegate> delegate) { delegates_->delegate = std::move(delegate); }
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
        delegates_->debugDelegate = std::move(delegate);
    }

    // Any thread: the table's entries are read under its lock.
    Result<sACNReceiverSource, sACNReceiverValidationError> source(const Uuid& cid) const {
        std::lock_guard lock(sourcesMutex_);
        const ReceiverSource* entry = sources_.find(cid);
        if (!entry) return fail(sACNReceiverValidationError::sourceDoesNotExist);
        return sACNReceiverSource{entry->cid, entry->hostname, entry->name, entry->sampling};
    }

    void socketClosed(std::uint16_t, const std::optional<std::string>& interfaceName,
                      const std::string& error) override {
        report([universe = universe_, interfaceName, error](sACNReceiverDelegate& delegate) {
            delegate.receiverSocketClosed(universe, interfaceName, error);
        });
    }

    void receivedSourceData(std::uint16_t, const sACNReceiverRawSourceData& data) override {
        const bool levels = data.startCode == DMX::STARTCode::null;
        bool sampled = data.isSampling;
        {
            std::lock_guard lock(sourcesMutex_);
            if (ReceiverSource* entry = sources_.find(data.cid)) {
                if (entry->name != data.name) entry->name = data.name;
                if (entry->hostname != data.hostname) entry->hostname = data.hostname;
                if (entry->pending && levels) {
                    entry->pending = false;
                    --numberOfPendingSources_;
                }
                // A known source stays in the merger it is in: during a later sampling period
                // (after an interface change) its data must not go to a merger that lacks it.
                sampled = entry->sampling;
            } else {
                (void)mergerFor(sampled).addSource(data.cid);
                const bool pending = !levels;
                sources_.insert(data.cid, ReceiverSource{data.cid, data.hostname, data.name, pending, sampled});
                if (pending) ++numberOfPendingSources_;
                if (!sampled && !activeSourcesStale_) activeSources_.push_back(data.cid);
            }
        }

        // A source the merger refuses stays in the table but changes no slot.
        sACNMerger& merger = mergerFor(sampled);
        if (levels) {
            (void)merger.updateLevelsAndUniversePriority(data.cid, data.values, data.valuesCount, data.priority);
        } else {
            (void)merger.updatePerAddressPriorities(data.cid, data.values, data.valuesCount);
        }
        // One report for all the packets read together: it shows the merge after the last.
        if (!sampled && numberOfPendingSources_ == 0) reportDue_ = true;
    }

    void receivedDatagramsHandled(std::uint16_t) override {
        if (reportDue_) notifyMergedData();
    }

    void samplingStarted(std::uint16_t) override {
        isSampling_ = true;
        report([universe = universe_](sACNReceiverDelegate& delegate) {
            delegate.receiverStartedSampling(universe);
        });
    }

    void samplingEnded(std::uint16_t) override {
        isSampling_ = false;
        handOverSampledSources();
        if (!sources_.empty() && numberOfPendingSources_ == 0) notifyMergedData();
        report([universe = universe_](sACNReceiverDelegate& delegate) {
            delegate.receiverEndedSampling(universe);
        });
    }

    void sourcesLost(std::uint16_t, const std::vector<Uuid>& sources) override {
        bool mergedChanged = false;
        {
            std::lock_guard lock(sourcesMutex_);
            for (const Uuid& cid : sources) {
                const ReceiverSource* entry = sources_.find(cid);
                if (!entry) continue;
                (void)mergerFor(entry->sampling).removeSource(cid);
                if (entry->pending) --numberOfPendingSources_;
                mergedChanged = mergedChanged || !entry->sampling;
                sources_.erase(cid);
            }
        }
        if (mergedChanged) activeSourcesStale_ = true;
        if (mergedChanged && numberOfPendingSources_ == 0) notifyMergedData();
        report([universe = universe_, sources](sACNReceiverDelegate& delegate) {
            delegate.receiverLostSources(universe, sources);
        });
    }

    void perAddressPriorityLost(std::uint16_t, const Uuid& source) override {
        const ReceiverSource* entry = sources_.find(source);
        if (!entry) return;
        (void)mergerFor(entry->sampling).removePerAddressPriorities(source);
        if (!entry->sampling && numberOfPendingSources_ == 0) notifyMergedData();
    }

    void sourceLimitExceeded(std::uint16_t) override {
        report([universe = universe_](sACNReceiverDelegate& delegate) {
            delegate.receiverExceededSourceLimit(universe);
        });
    }

private:
    // Touched only on the delegate queue; the reports queued there hold it, not the core.
    struct Delegates {
        std::weak_ptr<sACNReceiverDelegate> delegate;
        std::weak_ptr<sACNComponentDebugDelegate> debugDelegate;
    };

    // At once on this thread when the delegate queue is idle: a report crosses no thread.
    template <typename Call>
    void report(Call&& call) {
        delegateQueue_.asyncOrRunHere([delegates = delegates_, call = std::forward<Call>(call)] {
            if (auto delegate = delegates->delegate.lock()) call(*delegate);
        });
    }

    sACNMerger& mergerFor(bool sampling) { return sampling ? samplingMerger_ : merger_; }

    void handOverSampledSources() {
        std::lock_guard lock(sourcesMutex_);
        for (auto& [cid, entry] : sources_) {
            if (!entry.sampling) continue;
            const MergerSource* sampled = samplingMerger_.source(cid);
            if (!sampled) continue;
            (void)merger_.addSource(cid);
            if (sampled->levelCount > 0) {
                const auto count = static_cast<std::size_t>(sampled->levelCount);
                (void)merger_.updateLevels(cid, std::span(sampled->levels).first(count), sampled->levelCount);
            }
            (void)merger_.updateUniversePriority(cid, sampled->universePriority);
            if (!sampled->usingUniversePriority) {
                const auto count = static_cast<std::size_t>(sampled->perAddressPriorityCount);
                (void)merger_.updatePerAddressPriorities(cid, std::span(sampled->addressPriorities).first(count),
                                                         sampled->perAddressPriorityCount);
            }
            (void)samplingMerger_.removeSource(cid);
            entry.sampling = false;
            activeSourcesStale_ = true;
        }
    }

    // The active sources in table order. Kept as the table grows and rebuilt only after a
    // loss or a hand-over, so a report does not walk every source heard.
    const std::vector<Uuid>& activeSources() {
        if (activeSourcesStale_) {
            activeSources_.clear();
            for (const auto& [cid, entry] : sources_) {
                if (!entry.sampling) activeSources_.push_back(cid);
            }
            activeSourcesStale_ = false;
        }
        return activeSources_;
    }

    // Built once, where the report is queued, straight into the memory it is handed in; the
    // winners go as the merger's numbers for them. A delivered report leaves its memory to
    // the thread that ran it, so a thread that runs the reports it makes fills the same
    // memory each time, in cache.
    void notifyMergedData() {
        reportDue_ = false;
        const std::vector<Uuid>& active = activeSources();
        std::shared_ptr<sACNReceiverMergedData> data =
            spareMergedData ? std::move(spareMergedData) : std::make_shared<sACNReceiverMergedData>();
        data->universe = universe_;
        data->levels = merger_.levels();
        data->winners = merger_.winners();
        data->activeSources = active;
        data->numberOfActiveSources = static_cast<int>(active.size());
        delegateQueue_.asyncOrRunHere([delegates = delegates_, data = std::move(data)]() mutable {
            if (auto delegate = delegates->delegate.lock()) delegate->receiverMergedData(*data);
            spareMergedData = std::move(data);
        });
    }

    const std::uint16_t universe_;
    sACNMerger merger_;
    sACNMerger samplingMerger_;
    // Written on the raw receiver's queue under `sourcesMutex_`, which source() takes.
    InsertionOrderedMap<Uuid, ReceiverSource> sources_;
    mutable std::mutex sourcesMutex_;
    std::vector<Uuid> activeSources_;
    bool activeSourcesStale_ = false;
    bool reportDue_ = false;
    int numberOfPendingSources_ = 0;
    bool isSampling_ = true;
    dispatch::Queue& delegateQueue_;
    std::shared_ptr<Delegates> delegates_;
};

namespace {

template <typename Work>
void onQueue(dispatch::Queue& queue, Work&& work) {
    if (queue.isCurrent()) {
        work();
    } else {
        queue.sync(std::forward<Work>(work));
    }
}

}  // namespace

std::unique_ptr<sACNReceiver> sACNReceiver::make(std::uint16_t universe, sACNReceiverSettings settings,
                                                 dispatch::Queue& delegateQueue, ReceiverEnvironment environment) {
    const std::optional<int> sourceLimit = settings.sourceLimit;
    auto receiver =
        sACNReceiverRaw::makeWithDelegateOnOwnQueue(universe, std::move(settings), std::move(environment));
    if (!receiver) return nullptr;
    auto core = std::make_shared<Core>(universe, sourceLimit, delegateQueue);
    return std::unique_ptr<sACNReceiver>(new sACNReceiver(std::move(core), std::move(receiver)));
}

sACNReceiver::sACNReceiver(std::shared_ptr<Core> core, std::unique_ptr<sACNReceiverRaw> receiver)
    : core_(std::move(core)), receiver_(std::move(receiver)) {}

sACNReceiver::~sACNReceiver() = default;

std::uint16_t sACNReceiver::universe() const {
    return core_->universe();
}

bool sACNReceiver::isListening() const {
    return receiver_->isListening();
}

void sACNReceiver::setDelegate(std::weak_ptr<sACNReceiverDelegate> delegate) {
    onQueue(core_->delegateQueue(), [&] { core_->setDelegate(std::move(delegate)); });
}

void sACNReceiver::setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) {
    onQueue(core_->delegateQueue(), [&] { core_->setDebugDelegate(std::move(delegate)); });
}

Status<sACNReceiverStartError> sACNReceiver::start() {
    receiver_->setDelegate(core_);
    return receiver_->startListening();
}

void sACNReceiver::stop() {
    receiver_->stopListening();
}

Status<sACNComponentSocketError> sACNReceiver::updateInterfaces(const std::set<std::string>& interfaces) {
    return receiver_->updateInterfaces(interfaces);
}

Result<sACNReceiverSource, sACNReceiverValidationError> sACNReceiver::source(const Uuid& cid) const {
    if (!core_->delegateQueue().isCurrent()) {
        std::fprintf(stderr, "sACNReceiver::source called off the receiver's delegate queue \"%s\"\n",
                     core_->delegateQueue().label().c_str());
        std::abort();
    }
    return core_->source(cid);
}

}  // namespace pelomar::sacn
