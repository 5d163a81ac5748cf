#pragma once

#include <memory>
#include <vector>

namespace pelomar {

namespace archive {
class ClassRegistry;
}
class Coordinate;
class LogicAction;
class Settings;

// "Pelomar.Coordinate", "Pelomar.Zone", "Pelomar.ZoneAction" and "Pelomar.LogicAction".
void registerSpatialArchiveClasses(archive::ClassRegistry& registry);
// Adds them to the show file's class registry; safe to call again.
void addSpatialShowClasses();

// The show's lists as the spatial classes, in the show's order.
std::vector<std::shared_ptr<Coordinate>> showCoordinates(const Settings& show);
void setShowCoordinates(Settings& show, const std::vector<std::shared_ptr<Coordinate>>& coordinates);
std::vector<std::shared_ptr<LogicAction>> showLogicActions(const Settings& show);
void setShowLogicActions(Settings& show, const std::vector<std::shared_ptr<LogicAction>>& actions);

}  // namespace pelomar
