#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/outputs/OutputCaches.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class Conversion;
class ConversionOutput;
class FadeEngine;
class NetworkCaches;
class NetworkReports;
class Settings;
class SpatialRuntime;

// Desk control: the levels a desk sends switch conversions and native-fade groups between
// the desk and us, with sneaks and fades between the two, override the coordinate a
// conversion follows and feed the monitors. Runs on the sACN engine's delegate queue, or on
// its own queue at the end of a change.
class DeskControl {
public:
    struct Services {
        std::function<Settings&()> show;
        dispatch::Queue& main;
        SACNEngine& engine;
        FadeEngine& fades;
        // The hub's flags, its evaluation of a conversion and its direct OSC sends.
        SpatialRuntime& runtime;
        const NetworkCaches& caches;
        std::function<ConversionOutput()> conversionOutput;
        std::function<std::shared_ptr<NetworkReports>()> reports;
        // The level writing: values into the caches and the sACN engine (`force`: also those
        // whose change is in progress), and a conversion's sACN slots on or off.
        std::function<void(const std::vector<ConversionValue>& values, bool force)> writeOutputs;
        std::function<void(const Conversion& conversion, bool active)> setOutputActive;
    };

    // `delayChanges`: the queue a change waits on before it ends.
    DeskControl(Services services, std::shared_ptr<dispatch::Queue> delayChanges);
    DeskControl(const DeskControl&) = delete;
    DeskControl& operator=(const DeskControl&) = delete;

    // Coordinate override, desk control of conversions and native-fade groups, monitor levels.
    void processReceivedLevels(std::uint16_t universe, const SACNLevels& levels);
    void processZoneActionLevels(std::uint16_t universe, const SACNLevels& levels);
    void enableDeskControl(const std::shared_ptr<Conversion>& conversion, bool suppressSneak, bool resyncPanTilt);
    void disableDeskControl(const std::shared_ptr<Conversion>& conversion, bool keepOutput);
    // fromDesk: from the desk's level on the output address to ours over exitTime; else a
    // 1 s cross-fade from the level sent now to `level`.
    void fadeToOutput(const std::shared_ptr<Conversion>& conversion, std::int64_t level, bool fromDesk);
    void fadeOutToDesk(const std::shared_ptr<Conversion>& conversion);
    void delayChange(std::shared_ptr<Conversion> conversion, double seconds);
    // Ends a sneak or fade and applies the last control level again.
    void finishConversionChange(const std::shared_ptr<Conversion>& conversion);

    dispatch::Queue& delayChangesQueue() { return *delayChanges_; }

private:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;

    void overrideCoordinates(std::uint16_t universe, const SACNLevels& levels, const ConversionList& conversions);
    void switchNativeFadeGroup(const ConversionList& group, int level);
    void switchOver(const std::shared_ptr<Conversion>& to, const ConversionList& group);
    void logDeskChange(const Conversion& conversion, bool enabled);
    void reportConversionState(const std::shared_ptr<Conversion>& conversion);

    Services services_;
    std::shared_ptr<dispatch::Queue> delayChanges_;
};

}  // namespace pelomar
