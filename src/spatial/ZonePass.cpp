/*
 * Tracks which nested zones hold a coordinate's pose and sends OSC commands when the innermost
 * zone changes, or when a caller asks for the active zones to be sent again. refreshZones and
 * processZones move the work onto services_.queue, where checkZones and sendActiveZoneActions use
 * coordinateInputs_. Both routes filter actions by direction and gate, ask zoneGateOpen, and hand
 * the rest to scheduleSends, which spaces out the repeats. The path stored in a record is what its
 * next check is compared with.
 */
#include "spatial/CoordinateCache.h"

#include <algorithm>

#include "app/General/LogLines.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

bool holds(const Zone::ZoneList& path, const std::shared_ptr<Zone>& zone) {
    return std::find(path.begin(), path.end(), zone) != path.end();
}

}  // namespace

bool CoordinateCache::zoneGateOpen() const {
    if (!services_.runtime.networkStarted()) return false;
    if (!services_.runtime.converting()) return false;
    const Settings::OutputSystemList systems = services_.show.outputSystems();
    auto osc = std::find_if(systems.begin(), systems.end(), [](const std::shared_ptr<OutputSystem>& system) {
        return system->type() == OutputSystemType::osc;
    });
    if (osc == systems.end() || !(*osc)->enabled()) return false;
    return services_.runtime.isActiveMachine();
}

void CoordinateCache::refreshZones(const std::shared_ptr<Coordinate>& coordinate) {
    services_.queue.async([self = shared_from_this(), coordinate] {
        // The record is looked up when the task runs, not when it is queued, since an index taken
        // earlier could point at another record by then.
        auto& records = self->coordinateInputs_;
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const CoordinateInput& record) { return record.coordinate == coordinate; });
        if (it != records.end()) self->checkZones(static_cast<std::size_t>(it - records.begin()));
    });
}

void CoordinateCache::processZones(bool enter) {
    services_.queue.async([self = shared_from_this(), enter] { self->sendActiveZoneActions(enter); });
}

void CoordinateCache::checkZones(std::size_t index) {
    CoordinateInput& record = coordinateInputs_[index];
    // The path is worked out into a second buffer so that neither list allocates after the
    // first few passes.
    thread_local Zone::ZoneList path;
    Zone::containingZones(*record.coordinate, record.pose, path);
    // An empty list means no path has been stored yet, so the first check counts as a move from
    // nothing. Only the innermost zones are compared: going from root, A to root, A, A1 picks A's
    // exit actions and A1's enter actions.
    const std::shared_ptr<Zone> previous = record.zones.empty() ? nullptr : record.zones.back();
    if (path.back() != previous) zoneChanged(previous, path.back());
    // The swap leaves the record's old path in the buffer; clearing it drops those zone references
    // but keeps the capacity.
    record.zones.swap(path);
    path.clear();
}

void CoordinateCache::zoneChanged(const std::shared_ptr<Zone>& from, const std::shared_ptr<Zone>& to) {
    std::vector<std::shared_ptr<ZoneAction>> actions;
    if (from)
        for (const std::shared_ptr<ZoneAction>& action : *from->actionList())
            if (action->direction() == ZoneActionDirection::exit && action->passesGate()) actions.push_back(action);
    if (to)
        for (const std::shared_ptr<ZoneAction>& action : *to->actionList())
            if (action->direction() == ZoneActionDirection::enter && action->passesGate()) actions.push_back(action);
    // The zone gate is read only when there is something to send: most transitions have
    // nothing, and reading it first would send exactly the same.
    if (actions.empty() || !zoneGateOpen()) return;
    for (const std::shared_ptr<ZoneAction>& action : actions) scheduleSends(*action, kTransitionSendInterval, true);
}

void CoordinateCache::scheduleSends(const ZoneAction& action, dispatch::Duration interval, bool logTransmit) {
    const ZoneCommandParts parts = action.commandParts();
    const std::int64_t count = action.effectiveSendCount();
    // A count of 3 queues sends at 0, interval and 2 * interval; zero or less queues none. The
    // parts are copied into each task, so a pending send does not depend on the action, and no
    // gate is read again when it fires.
    for (std::int64_t k = 0; k < count; ++k) {
        services_.queue.asyncAfter(interval * k, [self = shared_from_this(), parts] { self->sendZoneCommand(parts); });
    }
    if (logTransmit && services_.runtime.debugLogging())
        debugZoneActionOnMain("Transmitting " + action.command() + " " + std::to_string(count) + " times");
}

void CoordinateCache::sendActiveZoneActions(bool enter) {
    if (!zoneGateOpen()) return;
    for (const CoordinateInput& record : coordinateInputs_) {
        Zone::ZoneList path;
        Zone::containingZones(*record.coordinate, record.pose, path);
        // With enter false, zones outside the path send their exit actions before the path's enter
        // actions. Stored paths are left alone, so a later checkZones still sees its own
        // transition.
        if (!enter) {
            for (const std::shared_ptr<Zone>& zone : record.coordinate->rootZone()->allZones()) {
                if (holds(path, zone)) continue;
                for (const std::shared_ptr<ZoneAction>& action : *zone->actionList())
                    if (action->direction() == ZoneActionDirection::exit && action->passesGate())
                        scheduleSends(*action, kActiveSendInterval, false);
            }
        }
        for (const std::shared_ptr<Zone>& zone : path)
            for (const std::shared_ptr<ZoneAction>& action : *zone->actionList())
                if (action->direction() == ZoneActionDirection::enter && action->passesGate())
                    scheduleSends(*action, kActiveSendInterval, false);
    }
}

void CoordinateCache::sendZoneCommand(const ZoneCommandParts& parts) {
    services_.runtime.sendOSCMessage(parts.address, std::nullopt, parts.value, parts.text);
}

}  // namespace pelomar
