/*
 * Forwards the coordinate editor's notifications to the running network and display. It keeps
 * nothing but references to those two, so both must outlive it. Calls meant for the coordinate
 * cache, the input caches or the network's delegate fetch that object anew each time and do
 * nothing when there is none. The others go straight to the network or the display.
 */
#include "shell/coordinate_editor/CoordinateEngine.h"

#include <string>

#include "app/Display.h"
#include "engine/Network.h"
#include "spatial/CoordinateCache.h"

namespace pelomar {

void NetworkCoordinateEngine::coordinateAdded(const std::shared_ptr<Coordinate>& coordinate) {
    network_.applyZoneActionChange(coordinate);
}

// The coordinate is left unnamed because neither step depends on which one changed: the whole
// display is refreshed and the delegate is told without an argument.
void NetworkCoordinateEngine::coordinateChanged(const std::shared_ptr<Coordinate>&) {
    display_.requestFullRefresh();
    if (auto reports = network_.delegate()) reports->coordinatesChanged();
}

void NetworkCoordinateEngine::coordinateRemoved(const std::shared_ptr<Coordinate>& coordinate) {
    network_.applyCoordinateChange(coordinate);
}

void NetworkCoordinateEngine::zoneRemoved(const std::shared_ptr<Zone>& zone) { network_.applyLogicActionChange(zone); }

void NetworkCoordinateEngine::offsetChanged(const std::shared_ptr<Coordinate>& coordinate, std::string_view axis) {
    // The axis view is copied into a string, so the call does not hand on a view of the caller's
    // buffer.
    if (auto cache = network_.coordinateCache()) cache->offsetChanged(coordinate, std::string(axis));
}

void NetworkCoordinateEngine::requestOutput(InputSystemType type) {
    if (auto caches = network_.inputCaches()) caches->requestOutput(type);
}

void NetworkCoordinateEngine::refreshZones(const std::shared_ptr<Coordinate>& coordinate) {
    if (auto cache = network_.coordinateCache()) cache->refreshZones(coordinate);
}

void NetworkCoordinateEngine::sortCoordinates() {
    if (auto cache = network_.coordinateCache()) cache->sortByOrder();
}

void NetworkCoordinateEngine::requestFullRefresh() { display_.requestFullRefresh(); }

// The address of a reference, so this implementation never returns null, although the interface
// allows it.
ConversionOutputEngine* NetworkCoordinateEngine::conversionOutputs() { return &network_.conversionOutputEngine(); }

void NetworkCoordinateEngine::setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> delegate) {
    network_.setCoordinateDelegate(std::move(delegate));
}

bool NetworkCoordinateEngine::networkStarted() { return network_.networkStarted(); }

void NetworkCoordinateEngine::sendOSCMessage(std::string_view address, std::optional<double> number,
                                             std::optional<std::string> text) {
    network_.sendOSCMessage(address, std::nullopt, number, std::move(text));
}

DeskUniverseRegistry& NetworkCoordinateEngine::deskUniverses() { return network_.deskUniverseRegistry(); }

}  // namespace pelomar
