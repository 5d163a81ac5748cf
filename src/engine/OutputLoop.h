#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/dispatch/LoopWake.h"
#include "engine/OutputPass.h"
#include "engine/outputs/OutputCaches.h"
#include "model/InputRecords.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/CoordinateInput.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class Conversion;
class CoordinateCache;
class FadeEngine;
class NetworkCaches;
class ReceivedLevels;
class Settings;

// The output loop and the level writing: each pass evaluates the conversions bound to the
// coordinates' poses and hands the values on, as sACN levels and into the output caches.
// The loop sleeps while nothing it reads has news and wakes at once when some arrives. The
// levels received from the network, for the intensity conversions, are kept here.
class OutputLoop {
public:
    static constexpr dispatch::Duration kInterval = std::chrono::milliseconds(5);

    struct Services {
        std::function<Settings&()> show;
        SACNEngine& engine;
        FadeEngine& fades;
        const NetworkCaches& caches;
        // True while the loop chain that scheduled a pass is the running one.
        std::function<bool(std::uint64_t chain)> chainRuns;
        // The inputs of every sACN input cache, in cache order.
        std::function<std::vector<Input>()> sACNInputs;
    };

    OutputLoop(Services services, std::shared_ptr<dispatch::Queue> queue);
    OutputLoop(const OutputLoop&) = delete;
    OutputLoop& operator=(const OutputLoop&) = delete;

    // One pass for the networking start `chain`, then the next at the interval or at the
    // next news; a pass of a chain that no longer runs ends the loop. On the loop's queue.
    void arm(std::uint64_t chain);
    // Any thread; returns at once.
    void news() { wake_->ring(); }
    // Rung by the caches, fades, received levels and edits.
    const std::shared_ptr<dispatch::LoopWake>& wake() const { return wake_; }
    std::uint64_t passes() const { return passes_.load(std::memory_order_acquire); }
    // The passes that evaluated the conversions; the others handed the last results on.
    std::uint64_t evaluations() const { return evaluations_.load(std::memory_order_acquire); }

    // A universe's levels as the network delivered them; on the sACN engine's delegate queue.
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels);

    double evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                              std::int64_t coordinateIdentifier, bool resetFilter,
                              std::optional<bool> intensityOverride);
    // OSC and UDP values to the caches, sACN conversions as levels. `force` writes
    // conversions whose changes are in progress too.
    void writeOutputs(const std::vector<ConversionValue>& values, bool force);
    // The conversion's sACN slots on or off for per-slot priority, as that conversion's claim
    // (another conversion on the slots keeps them on); levels kept.
    void setOutputActive(const Conversion& conversion, bool active);

    dispatch::Queue& queue() { return *queue_; }

private:
    std::shared_ptr<const ReceivedLevels> levels() const;
    // True when the loop must go on at its interval whatever arrives (fades, smoothing on
    // its way, a monitor open).
    bool pass();
    // The loop has ended: the pass state goes, the smoothing state back into the conversions.
    void end();

    Services services_;
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<dispatch::LoopWake> wake_ = std::make_shared<dispatch::LoopWake>();
    std::atomic<std::uint64_t> passes_{0};
    std::atomic<std::uint64_t> evaluations_{0};

    mutable std::mutex mutex_;  // the levels; never held while calling out
    std::shared_ptr<const ReceivedLevels> levels_;

    // On the loop's queue.
    OutputPass pass_;
    OutputPassInput input_;
    OutputPassResult result_;
    // The coordinate cache's records as the loop last took them.
    std::weak_ptr<CoordinateCache> cache_;
    std::uint64_t cacheGeneration_ = 0;
    std::vector<CoordinateInput> records_;
    // What the last evaluating pass worked from; a pass that finds all of it unchanged hands
    // its results on again instead of evaluating.
    bool evaluated_ = false;
    std::vector<CoordinatePose> coordinates_;  // this pass's, before they are compared
    std::shared_ptr<const ReceivedLevels> passLevels_;
    std::vector<Input> sACNInputs_;
    std::shared_ptr<OutputCaches> outputs_;
    bool writeSACN_ = false;
};

}  // namespace pelomar
