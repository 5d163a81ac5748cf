#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>

#include "app/base/Uuid.h"
#include "protocols/sacn/IPMode.h"
#include "sacn_service/SACNEngine.h"
#include "sacn_service/service/SACNServiceEnvironment.h"

namespace pelomar::sacn {
class sACNReceiver;
}

namespace pelomar {

// Told of a universe's new merged levels, as a task of the receiver's queue, possibly on
// the thread that read them while the package's queues wait: it must not wait on a queue.
class SACNServiceReceiverDelegate {
public:
    virtual ~SACNServiceReceiverDelegate() = default;
    virtual void receivedLevels(std::uint16_t universe, const SACNLevels& levels) = 0;
};

// One received universe of the package-based engine: the package's merged receiver, the
// latest merged levels and whether data arrived since last asked. Its state lives on
// `queue` (shared by every universe of the engine), where the package delivers; the
// package's receiver lives on the queue the environment makes. Destroy it off both.
class SACNServiceReceiver {
public:
    struct Settings {
        sacn::sACNIPMode ipMode = sacn::sACNIPMode::ipv4Only;
        std::set<std::string> interfaces;
        int sourceLimit = 4;
        bool filterPreviewData = true;
        std::set<Uuid> filterCIDs;
    };

    SACNServiceReceiver(const SACNServiceEnvironment& environment, std::shared_ptr<dispatch::Queue> queue,
                        std::uint16_t universe, Settings settings);
    ~SACNServiceReceiver();
    SACNServiceReceiver(const SACNServiceReceiver&) = delete;
    SACNServiceReceiver& operator=(const SACNServiceReceiver&) = delete;

    std::uint16_t universe() const { return universe_; }
    dispatch::Queue& queue() { return *queue_; }
    // None for a universe the package refuses.
    sacn::sACNReceiver* rawReceiver() { return rawReceiver_.get(); }

    // Each waits on the receiver's queue.
    void setDelegate(std::weak_ptr<SACNServiceReceiverDelegate> delegate);
    SACNLevels levels();
    // Whether merged data arrived since the last call.
    bool takeActiveSources();
    // Levels at 0-based slots below 512, the first as the high byte; 0 for none.
    int level(std::span<const std::size_t> slots);

private:
    struct State;

    std::uint16_t universe_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<State> state_;  // the package's delegate; lives on `queue_`
    std::unique_ptr<sacn::sACNReceiver> rawReceiver_;
};

}  // namespace pelomar
