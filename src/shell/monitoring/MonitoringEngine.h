#pragma once

#include <cstddef>
#include <memory>

namespace pelomar {

class CoordinateCache;
class InputCaches;
class OutputCaches;
class SACNEngine;

// What the monitoring windows read of the running engine. Main queue; the caches and the
// sACN engine answer on their own queues.
class MonitoringEngine {
public:
    virtual ~MonitoringEngine() = default;
    // The engine's caches now; none while networking has not started.
    virtual std::shared_ptr<InputCaches> inputCaches() = 0;
    virtual std::shared_ptr<CoordinateCache> coordinateCache() = 0;
    virtual std::shared_ptr<OutputCaches> outputCaches() = 0;
    // The sACN engine in use.
    virtual SACNEngine& sacnEngine() = 0;
    // The converting flag, read on the engine's modify queue.
    virtual bool converting() = 0;
    // Asks the OTP model of that number for its producers' point names; false when the
    // model runs no consumer.
    virtual bool requestOTPNames(std::size_t model) = 0;
    // The coordinate editor's zone outline is read again, when the editor is open.
    virtual void reloadZoneOutline() = 0;
};

}  // namespace pelomar
