#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelomar {

class ConversionOutputEngine;
class Coordinate;
class DeskUniverseRegistry;
class Display;
class Network;
class NetworkCoordinateDelegate;
class Zone;
enum class InputSystemType : int;

// What the running engine hears of the coordinate editor's edits, once they are in the live
// objects. Main thread; the cache operations do nothing while networking is stopped, when
// the engine has no caches.
class CoordinateEngine {
public:
    virtual ~CoordinateEngine() = default;

    // A coordinate has joined the show's list: the coordinate cache takes it, the receive
    // universes of its desk-controlled zone actions open, the main window is told.
    virtual void coordinateAdded(const std::shared_ptr<Coordinate>& coordinate) = 0;
    // Its label or number changed: a full display refresh, the main window is told.
    virtual void coordinateChanged(const std::shared_ptr<Coordinate>& coordinate) = 0;
    // Before it leaves the list: conversions and logic actions let go of it, its universes
    // close, the cache drops it.
    virtual void coordinateRemoved(const std::shared_ptr<Coordinate>& coordinate) = 0;
    // Before a zone leaves its parent: the universes of its own and its sub-zones'
    // desk-controlled actions close, logic actions let go of it.
    virtual void zoneRemoved(const std::shared_ptr<Zone>& zone) = 0;

    // Queued on the coordinate cache: the cached axis ("x" ... "zRot") falls back to its offset.
    virtual void offsetChanged(const std::shared_ptr<Coordinate>& coordinate, std::string_view axis) = 0;
    // The next input pass hands the type's inputs over again.
    virtual void requestOutput(InputSystemType type) = 0;
    // Queued: the zone pass of the coordinate again.
    virtual void refreshZones(const std::shared_ptr<Coordinate>& coordinate) = 0;
    // Waits for the cache's records to follow the coordinates' order.
    virtual void sortCoordinates() = 0;
    virtual void requestFullRefresh() = 0;
    // Where conversions register their outputs; none without a network runtime.
    virtual ConversionOutputEngine* conversionOutputs() = 0;

    // The editor other windows reload through; held weakly.
    virtual void setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> delegate) = 0;

    // Whether networking has started.
    virtual bool networkStarted() = 0;
    // One OSC message with at most one argument, a number before a text, through every OSC
    // sender of the engine.
    virtual void sendOSCMessage(std::string_view address, std::optional<double> number,
                                std::optional<std::string> text) = 0;
    // The observer counts of the sACN engine in use, which desk-controlled actions keep.
    virtual DeskUniverseRegistry& deskUniverses() = 0;
};

class NetworkCoordinateEngine final : public CoordinateEngine {
public:
    NetworkCoordinateEngine(Network& network, Display& display) : network_(network), display_(display) {}

    void coordinateAdded(const std::shared_ptr<Coordinate>& coordinate) override;
    void coordinateChanged(const std::shared_ptr<Coordinate>& coordinate) override;
    void coordinateRemoved(const std::shared_ptr<Coordinate>& coordinate) override;
    void zoneRemoved(const std::shared_ptr<Zone>& zone) override;
    void offsetChanged(const std::shared_ptr<Coordinate>& coordinate, std::string_view axis) override;
    void requestOutput(InputSystemType type) override;
    void refreshZones(const std::shared_ptr<Coordinate>& coordinate) override;
    void sortCoordinates() override;
    void requestFullRefresh() override;
    ConversionOutputEngine* conversionOutputs() override;
    void setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> delegate) override;
    bool networkStarted() override;
    void sendOSCMessage(std::string_view address, std::optional<double> number,
                        std::optional<std::string> text) override;
    DeskUniverseRegistry& deskUniverses() override;

private:
    Network& network_;
    Display& display_;
};

}  // namespace pelomar
