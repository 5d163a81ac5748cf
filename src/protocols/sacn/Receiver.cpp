#include "protocols/sacn/Receiver.h"

#include <cstdio>
#include <cstdlib>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/InsertionOrderedMap.h"
#include "protocols/sacn/Merger.h"

namespace pelomar::sacn {

// The merge state of one universe. Lives on the delegate queue: the raw receiver calls it
// there, and it calls the receiver's delegate there in turn.
class sACNReceiver::Core final : public sACNReceiverRawDelegate {
public:
    Core(std::uint16_t universe, std::optional<int> sourceLimit, dispatch::Queue& delegateQueue)
        : universe_(universe),
          merger_(universe, sACNMergerConfig{std::nullopt, std::nullopt, sourceLimit}),
          samplingMerger_(universe, sACNMergerConfig{std::nullopt, std::nullopt, sourceLimit}),
          delegateQueue_(delegateQueue) {}

    std::uint16_t universe() const { return universe_; }
    dispatch::Queue& delegateQueue() const { return delegateQueue_; }

    void setDelegate(std::weak_ptr<sACNReceiverDelegate> delegate) { delegate_ = std::move(delegate); }
    void setDebugDelegate(std::weak_ptr<sACNComponentDebugDelegate> delegate) { debugDelegate_ = std::move(delegate); }

    Result<sACNReceiverSource, sACNReceiverValidationError> source(const Uuid& cid) const {
        const ReceiverSource* entry = sources_.find(cid);
        if (!entry) return fail(sACNReceiverValidationError::sourceDoesNotExist);
        return sACNReceiverSource{entry->cid, entry->hostname, entry->name, entry->sampling};
    }

    void socketClosed(std::uint16_t, const std::optional<std::string>& interfaceName,
                      const std::string& error) override {
        if (auto delegate = delegate_.lock()) delegate->receiverSocketClosed(universe_, interfaceName, error);
    }

    void receivedSourceData(std::uint16_t, const sACNReceiverRawSourceData& data) override {
        const bool levels = data.startCode == DMX::STARTCode::null;
        bool sampled = data.isSampling;
        if (ReceiverSource* entry = sources_.find(data.cid)) {
            entry->name = data.name;
            entry->hostname = data.hostname;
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
        }

        // A source the merger refuses stays in the table but changes no slot.
        sACNMerger& merger = mergerFor(sampled);
        if (levels) {
            (void)merger.updateLevels(data.cid, data.values, data.valuesCount);
            (void)merger.updateUniversePriority(data.cid, data.priority);
        } else {
            (void)merger.updatePerAddressPriorities(data.cid, data.values, data.valuesCount);
        }
        if (!sampled && numberOfPendingSources_ == 0) notifyMergedData();
    }

    void samplingStarted(std::uint16_t) override {
        isSampling_ = true;
        if (auto delegate = delegate_.lock()) delegate->receiverStartedSampling(universe_);
    }

    void samplingEnded(std::uint16_t) override {
        isSampling_ = false;
        handOverSampledSources();
        if (!sources_.empty() && numberOfPendingSources_ == 0) notifyMergedData();
        if (auto delegate = delegate_.lock()) delegate->receiverEndedSampling(universe_);
    }

    void sourcesLost(std::uint16_t, const std::vector<Uuid>& sources) override {
        bool mergedChanged = false;
        for (const Uuid& cid : sources) {
            const ReceiverSource* entry = sources_.find(cid);
            if (!entry) continue;
            (void)mergerFor(entry->sampling).removeSource(cid);
            if (entry->pending) --numberOfPendingSources_;
            mergedChanged = mergedChanged || !entry->sampling;
            sources_.erase(cid);
        }
        if (mergedChanged && numberOfPendingSources_ == 0) notifyMergedData();
        if (auto delegate = delegate_.lock()) delegate->receiverLostSources(universe_, sources);
    }

    void perAddressPriorityLost(std::uint16_t, const Uuid& source) override {
        const ReceiverSource* entry = sources_.find(source);
        if (!entry) return;
        (void)mergerFor(entry->sampling).removePerAddressPriorities(source);
        if (!entry->sampling && numberOfPendingSources_ == 0) notifyMergedData();
    }

    void sourceLimitExceeded(std::uint16_t) override {
        if (auto delegate = delegate_.lock()) delegate->receiverExceededSourceLimit(universe_);
    }

private:
    sACNMerger& mergerFor(bool sampling) { return sampling ? samplingMerger_ : merger_; }

    void handOverSampledSources() {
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
        }
    }

    void notifyMergedData() {
        auto delegate = delegate_.lock();
        if (!delegate) return;
        sACNReceiverMergedData data;
        data.universe = universe_;
        data.levels = merger_.levels();
        data.winners = merger_.winners();
        for (const auto& [cid, entry] : sources_) {
            if (!entry.sampling) data.activeSources.push_back(cid);
        }
        data.numberOfActiveSources = static_cast<int>(data.activeSources.size());
        delegate->receiverMergedData(data);
    }

    const std::uint16_t universe_;
    sACNMerger merger_;
    sACNMerger samplingMerger_;
    InsertionOrderedMap<Uuid, ReceiverSource> sources_;
    int numberOfPendingSources_ = 0;
    bool isSampling_ = true;
    std::weak_ptr<sACNReceiverDelegate> delegate_;
    std::weak_ptr<sACNComponentDebugDelegate> debugDelegate_;
    dispatch::Queue& delegateQueue_;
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
    auto receiver = sACNReceiverRaw::make(universe, std::move(settings), delegateQueue, std::move(environment));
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
