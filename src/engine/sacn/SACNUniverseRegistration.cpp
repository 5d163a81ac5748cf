/*
 * Collects the sACN universes a show uses, then registers them with the engine at start or hands
 * them back at teardown. Both directions build their lists with the same function, which walks
 * input variables, conversions and zone actions. Duplicates stay in the lists, so a universe used
 * twice is added twice and removed twice. Nothing is remembered between set-up and release: each
 * reads the show as it is at the time of the call.
 */
#include "engine/sacn/SACNUniverseRegistration.h"

#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Settings.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

// Without the upper bound, 65537 would be narrowed to 1 and register a universe the show never
// named. Zero and negative numbers are dropped as well.
void appendUniverse(std::vector<std::uint16_t>& universes, std::int64_t universe) {
    // A show file can hold any number; narrowing one beyond 16 bits would name another universe.
    if (universe > 0 && universe <= 65535) universes.push_back(static_cast<std::uint16_t>(universe));
}

std::shared_ptr<InputSystem> firstSACNInputSystem(const Settings& show) {
    for (const std::shared_ptr<ShowInputSystem>& system : show.inputSystems()) {
        // The first system of the type decides. If its cast fails the result is null, which
        // callers treat like a show without one.
        if (system->type() == InputSystemType::sAcn) return std::dynamic_pointer_cast<InputSystem>(system);
    }
    return nullptr;
}

void forEachSACNConversion(const Settings& show, const auto& action) {
    for (const std::shared_ptr<Conversion>& conversion : show.conversions()) {
        if (conversion->outputSystemType() == OutputSystemType::sAcn) action(conversion);
    }
}

}  // namespace

std::vector<std::shared_ptr<Zone>> copyZones(const std::vector<std::shared_ptr<ShowCoordinate>>& coordinates) {
    std::vector<std::shared_ptr<Zone>> zones;
    for (const std::shared_ptr<ShowCoordinate>& shown : coordinates) {
        // Entries that are not a Coordinate, and coordinates without a root zone, contribute
        // nothing; the rest keep their order.
        const auto* coordinate = dynamic_cast<const Coordinate*>(shown.get());
        if (!coordinate) continue;
        const std::shared_ptr<Zone> root = coordinate->rootZone();
        if (!root) continue;
        for (std::shared_ptr<Zone>& zone : root->allZones()) zones.push_back(std::move(zone));
    }
    return zones;
}

std::vector<std::shared_ptr<ZoneAction>> copyZoneActions(const std::vector<std::shared_ptr<Zone>>& zones) {
    std::vector<std::shared_ptr<ZoneAction>> actions;
    for (const std::shared_ptr<Zone>& zone : zones) {
        for (std::shared_ptr<ZoneAction>& action : zone->actions()) actions.push_back(std::move(action));
    }
    return actions;
}

std::optional<SACNUniverseLists> sacnUniverseLists(const Settings& show) {
    const std::shared_ptr<InputSystem> system = firstSACNInputSystem(show);
    if (!system) return std::nullopt;
    SACNUniverseLists lists;
    for (const std::shared_ptr<InputSystemVariable>& variable : system->variables()) {
        if (const auto* sacn = dynamic_cast<const InputSystemVariable_SACN*>(variable.get())) {
            appendUniverse(lists.inputVariables, sacn->universe());
        }
    }
    // Every conversion is asked, whatever its output type, because one that sends elsewhere may
    // still be listed for receiving. The helpers decide what each contributes.
    for (const std::shared_ptr<Conversion>& conversion : show.conversions()) {
        const std::vector<std::uint16_t> universes = sacnUniverses(*conversion);
        lists.conversions.insert(lists.conversions.end(), universes.begin(), universes.end());
        const std::vector<std::uint16_t> outputs = sacnOutputUniverses(*conversion);
        lists.outputs.insert(lists.outputs.end(), outputs.begin(), outputs.end());
    }
    for (const std::shared_ptr<ZoneAction>& action : copyZoneActions(copyZones(show.coordinates()))) {
        // Actions without desk control are passed over, so a universe number left in one does not
        // cause a registration.
        if (action->deskControl()) appendUniverse(lists.zoneActions, action->controlUniverse());
    }
    return lists;
}

void setUpSACNUniverses(const Settings& show, SACNEngine& engine, const ConversionOutput& output) {
    const std::optional<SACNUniverseLists> lists = sacnUniverseLists(show);
    if (!lists) return;
    engine.addReceiveUniverses(lists->inputVariables);
    engine.addReceiveUniverses(lists->conversions);
    engine.addReceiveUniverses(lists->zoneActions);
    engine.addSourceUniverses(lists->outputs);
    ConversionOutput::ConversionList sacn;
    // The conversions are gathered first so that the output gets them in a single call, in show
    // order. That call is made even when the list is empty.
    forEachSACNConversion(show, [&sacn](const std::shared_ptr<Conversion>& conversion) { sacn.push_back(conversion); });
    output.pushOutputs(sacn);
}

void releaseSACNUniverses(const Settings& show, SACNEngine& engine, const ConversionOutput& output) {
    // This runs before the lists are looked up because the early return below would otherwise skip
    // it for a show that has no sACN input system.
    forEachSACNConversion(show,
                          [&output](const std::shared_ptr<Conversion>& conversion) { output.releaseOutput(conversion); });
    const std::optional<SACNUniverseLists> lists = sacnUniverseLists(show);
    if (!lists) return;
    engine.removeReceiveUniverses(lists->inputVariables);
    engine.removeReceiveUniverses(lists->conversions);
    engine.removeReceiveUniverses(lists->zoneActions);
    engine.removeSourceUniverses(lists->outputs);
}

}  // namespace pelomar
