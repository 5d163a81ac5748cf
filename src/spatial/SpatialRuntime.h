#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Pose.h"
#include "model/RotationScheme.h"
#include "model/InputRecords.h"

namespace pelomar {

class Conversion;
class LogicAction;

// The observer counts of the sACN engine in use (the package-based service when the feature
// flag is on, else the hub); EngineDeskUniverseRegistry in sacn_service implements it. Zone
// actions hand in only universes 1...63999, and release exactly what they registered.
class DeskUniverseRegistry {
public:
    virtual ~DeskUniverseRegistry() = default;
    virtual void addReceiveUniverse(std::uint16_t universe) = 0;
    virtual void removeReceiveUniverse(std::uint16_t universe) = 0;
    // The engine delivers the universe's current levels again.
    virtual void requestAllLevels(std::uint16_t universe) = 0;
};

// The logic-action editor's redraw of one rule's "active" cell; called on the main queue.
class NetworkLogicActionDelegate {
public:
    virtual ~NetworkLogicActionDelegate() = default;
    virtual void reloadActiveState(const LogicAction& action) = 0;
};

// The coordinate editor while it is open; other windows reload its zone outline through the
// engine after they have changed zones. Held weakly by the engine, called on the main queue.
class NetworkCoordinateDelegate {
public:
    virtual ~NetworkCoordinateDelegate() = default;
    // The outline is read again, its selected rows kept.
    virtual void reloadZoneOutline() = 0;
};

// What the coordinate cache, the zone and logic passes and the fade engine ask of the network
// runtime, which implements it.
class SpatialRuntime {
public:
    virtual ~SpatialRuntime() = default;

    // The state flags, each read synchronously on the runtime's modify queue.
    virtual bool networkStarted() const = 0;
    virtual bool converting() const = 0;
    virtual bool debugLogging() const = 0;
    // Not a backup, or a backup in failover (read on the primary/backup link's queue).
    virtual bool isActiveMachine() const = 0;

    // One OSC message with the first present of integer, number and text as its argument,
    // through every OSC sender of the runtime.
    virtual void sendOSCMessage(std::string_view address, std::optional<std::int64_t> integer,
                                std::optional<double> number, std::optional<std::string> text) = 0;

    // The conversion's output value for a pose; without an intensity state the conversion's
    // own. With bypassSmoothing the smoothing state is set to the computed value.
    virtual double evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                                      std::int64_t coordinateIdentifier, bool bypassSmoothing,
                                      std::optional<bool> intensityState) = 0;

    // The inputs of every sACN input cache, in cache order, joined into one list.
    virtual std::vector<Input> sACNInputs() = 0;

    // Held weakly by the runtime: null once the editor is gone.
    virtual std::shared_ptr<NetworkLogicActionDelegate> logicActionDelegate() const = 0;
    // News for the output loop, which sleeps while there is none: a pose or the list of
    // coordinates changed, or a fade was handed in. Any thread; returns at once.
    virtual void outputNews() {}
};

}  // namespace pelomar
