/*
 * Connects the spatial classes to the show: it registers their archive decoders and converts
 * between the show's lists and lists of the concrete types.
 */
#include "spatial/SpatialShow.h"

#include "app/archive/ClassRegistry.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

// These names are archive keys: "Pelomar.LogicAction" must equal the first entry of
// LogicAction::archiveClassChain.
void registerSpatialArchiveClasses(archive::ClassRegistry& registry) {
    registerShowDecoder<Coordinate>(registry, "Pelomar.Coordinate");
    registerShowDecoder<Zone>(registry, "Pelomar.Zone");
    registerShowDecoder<ZoneAction>(registry, "Pelomar.ZoneAction");
    registerShowDecoder<LogicAction>(registry, "Pelomar.LogicAction");
}

// Passes the function itself, so nothing is registered until the registrar is called.
void addSpatialShowClasses() { addShowClassRegistrar(&registerSpatialArchiveClasses); }

std::vector<std::shared_ptr<Coordinate>> showCoordinates(const Settings& show) {
    return elementsOfClass<Coordinate>(show.coordinates());
}

void setShowCoordinates(Settings& show, const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    show.setCoordinates(Settings::CoordinateList(coordinates.begin(), coordinates.end()));
}

std::vector<std::shared_ptr<LogicAction>> showLogicActions(const Settings& show) {
    return elementsOfClass<LogicAction>(show.logicActions());
}

void setShowLogicActions(Settings& show, const std::vector<std::shared_ptr<LogicAction>>& actions) {
    // The new list is built from the same pointers, so the rules are shared, not cloned.
    show.setLogicActions(Settings::LogicActionList(actions.begin(), actions.end()));
}

}  // namespace pelomar
