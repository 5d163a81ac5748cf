/*
 * Keeps the latest merged levels of one universe in a state object that is itself the delegate of
 * the package's receiver. Merged data is stored there and passed on to the engine's delegate only
 * when the levels differ from the stored ones. The readers and the delegate setter enter the same
 * queue through runOrSync, so the state needs no lock of its own.
 */
#include "sacn_service/service/SACNServiceReceiver.h"

#include "app/dispatch/Queue.h"
#include "protocols/sacn/Receiver.h"

namespace pelomar {

struct SACNServiceReceiver::State final : sacn::sACNReceiverDelegate {
    SACNLevels levels{};
    bool activeSources = false;
    std::weak_ptr<SACNServiceReceiverDelegate> delegate;

    void receiverMergedData(const sacn::sACNReceiverMergedData& mergedData) override {
        activeSources = true;
        // Activity is noted before this test, so a source repeating the same levels still counts
        // as active though the delegate hears nothing. The levels start at 0, so first data of all
        // zeros is not reported either.
        if (mergedData.levels == levels) return;
        levels = mergedData.levels;
        if (auto d = delegate.lock()) d->receivedLevels(mergedData.universe, levels);
    }
    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receiverStartedSampling(std::uint16_t) override {}
    void receiverEndedSampling(std::uint16_t) override {}
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
    void receiverExceededSourceLimit(std::uint16_t) override {}
};

SACNServiceReceiver::SACNServiceReceiver(const SACNServiceEnvironment& environment,
                                         std::shared_ptr<dispatch::Queue> queue, std::uint16_t universe,
                                         Settings settings)
    : universe_(universe), queue_(std::move(queue)), state_(std::make_shared<State>()) {
    sacn::sACNReceiverSettings rawSettings{settings.ipMode, std::move(settings.interfaces), settings.sourceLimit,
                                           settings.filterPreviewData, std::move(settings.filterCIDs)};
    rawReceiver_ = sacn::sACNReceiver::make(universe, std::move(rawSettings), *queue_,
                                            sacn::ReceiverEnvironment{environment.makeQueue, environment.receivers});
    // A refused universe leaves no package receiver; the state then keeps its zero levels and the
    // methods below still answer.
    if (rawReceiver_) rawReceiver_->setDelegate(state_);
}

SACNServiceReceiver::~SACNServiceReceiver() {
    rawReceiver_.reset();  // stops listening before the queue and state go
}

void SACNServiceReceiver::setDelegate(std::weak_ptr<SACNServiceReceiverDelegate> delegate) {
    dispatch::runOrSync(*queue_, [&] { state_->delegate = std::move(delegate); });
}

SACNLevels SACNServiceReceiver::levels() {
    return dispatch::runOrSync(*queue_, [&] { return state_->levels; });
}

bool SACNServiceReceiver::takeActiveSources() {
    // Reading and clearing are one task of the queue, so data arriving meanwhile is kept for the
    // next call.
    return dispatch::runOrSync(*queue_, [&] { return std::exchange(state_->activeSources, false); });
}

int SACNServiceReceiver::level(std::span<const std::size_t> slots) {
    return dispatch::runOrSync(*queue_, [&] {
        int value = 0;
        // Levels 18 and 52 give 18 * 256 + 52 = 4660.
        for (std::size_t slot : slots) value = value * 256 + state_->levels[slot];
        return value;
    });
}

}  // namespace pelomar
