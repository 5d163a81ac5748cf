/*
 * Carries edits of the show into running networking. Changed input and output systems are set up
 * again, receive universes are added or released with the zone actions that need them, and
 * references to a removed coordinate, zone or logic action are cleared from the conversions and
 * logic actions that hold them. Most paths end by telling the delegate or waking the output loop.
 * The caches can be absent, in which case their step is skipped and the rest still runs.
 */
#include <algorithm>

#include "app/Display.h"
#include "engine/Network.h"
#include "engine/ShowQueries.h"
#include "engine/sacn/SACNUniverseRegistration.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

bool uses(const std::vector<std::int64_t>& identifiers, std::int64_t id) {
    return std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end();
}

// The desk-controlled zone actions' control universes. Only universes an engine can
// receive are handed on, for adding and releasing alike, so the two stay balanced.
std::vector<std::uint16_t> receiveUniverses(const std::vector<std::shared_ptr<Zone>>& zones) {
    std::vector<std::uint16_t> universes;
    for (const std::shared_ptr<ZoneAction>& action : copyZoneActions(zones)) {
        if (!action->deskControl()) continue;
        const std::int64_t universe = action->controlUniverse();
        // The test comes before the cast, which would otherwise wrap: 65537 would turn into
        // universe 1.
        if (ZoneAction::isReceivableUniverse(universe)) universes.push_back(static_cast<std::uint16_t>(universe));
    }
    // Duplicates stay in the list: two desk-controlled actions on universe 5 give 5 twice, on
    // release just as on adding.
    return universes;
}

std::vector<std::shared_ptr<Zone>> zonesBelow(const Coordinate& coordinate) {
    const std::shared_ptr<Zone> root = coordinate.rootZone();
    return root ? root->allZones() : std::vector<std::shared_ptr<Zone>>{};
}

}  // namespace

// A system that is not an InputSystem is left alone. Configuring comes before starting, as the
// start works on what was configured.
void Network::restartInputSystem(const std::shared_ptr<ShowInputSystem>& system) {
    const auto input = std::dynamic_pointer_cast<InputSystem>(system);
    if (!input) return;
    configureInputs({input});
    startInputs({input});
}

void Network::restartOutputSystem(const std::shared_ptr<OutputSystem>& system) {
    startSACNOutputs({system});
    startOSCAndUDPOutputs({system});
    outputNews();  // the output loop hands its values to what was set up again
}

void Network::applyInputOutputSettings(const std::string& deviceName) {
    // The sACN source takes the device name when it is set up again.
    Settings& show = services_.show();
    // Stops after the first sACN system, so at most one is restarted here.
    for (const std::shared_ptr<OutputSystem>& system : show.outputSystems()) {
        if (system->type() != OutputSystemType::sAcn) continue;
        if (auto reports = delegate()) reports->outputSystemsChanged();
        restartOutputSystem(system);
        refreshOutputs();
        break;
    }
    // The OTP consumers carry it as their component name; a model without one ignores it.
    const auto inputs = showInputSystems(show);
    const bool otp = std::any_of(inputs.begin(), inputs.end(),
                                 [](const auto& system) { return system->type() == InputSystemType::otp; });
    if (!otp) return;
    for (const std::shared_ptr<OTPModel>& model : otpModels()) model->updateName(deviceName);
}

// The device has a single backup interface, while an input or output system can list several; a
// match anywhere in the list is enough. Each matching system is restarted and reported on its own,
// so two inputs on the interface give two reports.
void Network::applyInterfaceChange(std::int64_t deviceInterface) {
    if (services_.device.backupInterfaceIdentifier() == deviceInterface) {
        // Configure first: it hands the link its interface and host again, which the start then
        // uses.
        configureBackupLink();
        startBackupLink();
    }
    Settings& show = services_.show();
    for (const std::shared_ptr<InputSystem>& system : showInputSystems(show)) {
        if (!uses(system->interfaceIdentifiers(), deviceInterface)) continue;
        restartInputSystem(system);
        if (auto reports = delegate()) reports->inputSystemsChanged();
    }
    for (const std::shared_ptr<OutputSystem>& system : show.outputSystems()) {
        if (!uses(system->interfaceIdentifiers(), deviceInterface)) continue;
        if (auto reports = delegate()) reports->outputSystemsChanged();
        restartOutputSystem(system);
        refreshOutputs();
    }
}

// The coordinate must not be null, since its zones are read here. The engine is only called when
// there is a universe to add.
void Network::applyZoneActionChange(const std::shared_ptr<Coordinate>& added) {
    if (auto cache = coordinateCache()) cache->addCoordinate(added);
    const std::vector<std::uint16_t> universes = receiveUniverses(zonesBelow(*added));
    if (!universes.empty()) engine_->addReceiveUniverses(universes);
    services_.display.requestFullRefresh();
    if (auto reports = delegate()) reports->coordinatesChanged();
}

void Network::releaseZoneActionUniverses(const std::vector<std::shared_ptr<Zone>>& zones) {
    const std::vector<std::uint16_t> universes = receiveUniverses(zones);
    if (!universes.empty()) engine_->removeReceiveUniverses(universes);
}

void Network::applyCoordinateChange(const std::shared_ptr<Coordinate>& removed) {
    Settings& show = services_.show();
    // The universes are worked out from the removed coordinate's own zones, so these must still
    // hang below it when this is called.
    releaseZoneActionUniverses(zonesBelow(*removed));

    for (const std::shared_ptr<Conversion>& conversion : conversions(show.conversions(), *removed)) {
        conversion->setCoordinateIdentifier(0);  // writes the change line
        // OutputLoop::evaluateConversion() compares the running identifier, so clearing only the
        // other one would let the conversion go on matching the removed coordinate.
        conversion->setCoordinateIdentifierRunning(0);
        // The monitor is cleared later, on the main queue; the captured pointer keeps the
        // conversion alive until then.
        services_.main.async([conversion] { conversion->monitor().setTarget(std::nullopt); });
    }

    // Each setter logs its key with an empty value and sets the state in the same lock.
    for (const auto& action : logicActions(showLogicActions(show), *removed, CoordinateReference::left)) {
        // Losing the left coordinate clears the right zone as well, while losing the right one
        // clears only that side. An action with the removed coordinate on both sides is handled by
        // both loops.
        action->setLeftCoordinate(nullptr);
        action->setRightZone(nullptr);
    }
    for (const auto& action : logicActions(showLogicActions(show), *removed, CoordinateReference::right))
        action->setRightCoordinate(nullptr);

    if (auto cache = coordinateCache()) cache->removeCoordinate(*removed);
    services_.display.requestFullRefresh();
    if (auto reports = delegate()) reports->coordinatesChanged();
}

void Network::applyLogicActionChange(const std::shared_ptr<Zone>& removed) {
    // The list starts with the removed zone itself, so its own actions' universes are released
    // along with those of the zones from allZones().
    std::vector<std::shared_ptr<Zone>> zones{removed};
    for (std::shared_ptr<Zone>& below : removed->allZones()) zones.push_back(std::move(below));
    releaseZoneActionUniverses(zones);
    for (const auto& action : logicActions(showLogicActions(services_.show()), *removed))
        action->setRightZone(nullptr);
}

void Network::applyLogicIntensityChange(const LogicAction& action, bool wasControl) {
    for (const std::shared_ptr<Conversion>& conversion : conversions(services_.show().conversions(), action)) {
        // If the action was a control before, the conversion's flag keeps its value; otherwise it
        // is switched on. The conversion is reported in both cases.
        if (!wasControl) conversion->setLogicIntensityEnabled(true);
        if (auto reports = delegate()) reports->conversionStateChanged(conversion);
    }
}

void Network::applyLogicActionRemoval(const LogicAction& removed) {
    for (const std::shared_ptr<Conversion>& conversion : conversions(services_.show().conversions(), removed)) {
        conversion->setLogicAction(nullptr);  // writes the change line with "None"
        // With the action gone the flag goes back to true; evaluateConversion() uses it as
        // scaleByEvaluation when no override is given.
        conversion->setLogicIntensityEnabled(true);
    }
}

void Network::reportLogicActionsChanged() {
    if (auto reports = delegate()) reports->logicActionsChanged();
}

void Network::forwardConsoleChange(const std::shared_ptr<Parameter>& parameter) {
    if (auto reports = delegate()) reports->parametersChanged(parameter);
}

void Network::releaseConversionOutputs(const std::shared_ptr<Conversion>& conversion) {
    const Conversion& c = *conversion;
    // The engine keeps a slot that another conversion still holds.
    if (c.outputSystemType() == OutputSystemType::sAcn) {
        // The last field is the active flag, as in OutputLoop::setOutputActive(); false gives up
        // the claim this conversion holds, identified by its address. A 16-bit conversion passes
        // its width along with the slot.
        const OutputSlotClaim claim{&c, {c.outputUniverse(), c.outputAddress(), c.bit16(), false}};
        engine_->setOutputClaims({&claim, 1});
    }
    // Done for every output type, unlike the slot claim above, which only sACN has.
    if (auto caches = outputCaches()) caches->remove(conversion);
}

void Network::refreshOutputCache(const std::shared_ptr<Conversion>& conversion) {
    // The refresh comes before the wake-up, so that the loop's next values go into the rebuilt
    // message and not into the old one.
    if (auto caches = outputCaches()) caches->refresh(conversion);
    outputNews();  // the rebuilt message holds 0 until the loop hands the value on again
}

}  // namespace pelomar
