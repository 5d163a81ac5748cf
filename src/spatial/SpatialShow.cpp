#include "spatial/SpatialShow.h"

#include "app/archive/ClassRegistry.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

template <typename T>
void registerDecoder(archive::ClassRegistry& registry, std::string name) {
    registry.registerClass(
        std::move(name),
        [](archive::KeyedUnarchiver& coder) -> std::shared_ptr<archive::Archivable> { return T::decode(coder); });
}

// The show's lists hold only these classes; anything else is left out rather than misread.
template <typename T, typename Base>
std::vector<std::shared_ptr<T>> typed(const std::vector<std::shared_ptr<Base>>& list) {
    std::vector<std::shared_ptr<T>> result;
    result.reserve(list.size());
    for (const std::shared_ptr<Base>& element : list)
        if (auto item = std::dynamic_pointer_cast<T>(element)) result.push_back(std::move(item));
    return result;
}

}  // namespace

void registerSpatialArchiveClasses(archive::ClassRegistry& registry) {
    registerDecoder<Coordinate>(registry, "Pelomar.Coordinate");
    registerDecoder<Zone>(registry, "Pelomar.Zone");
    registerDecoder<ZoneAction>(registry, "Pelomar.ZoneAction");
    registerDecoder<LogicAction>(registry, "Pelomar.LogicAction");
}

void addSpatialShowClasses() { addShowClassRegistrar(&registerSpatialArchiveClasses); }

std::vector<std::shared_ptr<Coordinate>> showCoordinates(const Settings& show) {
    return typed<Coordinate>(show.coordinates());
}

void setShowCoordinates(Settings& show, const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    show.setCoordinates(Settings::CoordinateList(coordinates.begin(), coordinates.end()));
}

std::vector<std::shared_ptr<LogicAction>> showLogicActions(const Settings& show) {
    return typed<LogicAction>(show.logicActions());
}

void setShowLogicActions(Settings& show, const std::vector<std::shared_ptr<LogicAction>>& actions) {
    show.setLogicActions(Settings::LogicActionList(actions.begin(), actions.end()));
}

}  // namespace pelomar
