/*
 * Turns the levels a desk sends over sACN into switches of conversions, native-fade groups and
 * zone actions. A received frame first sets the running coordinate identifiers, then switches
 * single conversions, then native-fade groups, and last updates the monitors. The switching
 * compares the new level with the conversion's band and its previous control level, so that
 * previous level is stored after the switch. Enabling and disabling choose between changing the
 * slots at once, a fade and an OSC sneak. A sneak marks the conversion as changing until
 * finishConversionChange clears the mark and applies the stored level again.
 */
#include "engine/DeskControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "engine/NetworkCaches.h"
#include "engine/NetworkReports.h"
#include "engine/ShowQueries.h"
#include "engine/sacn/SACNUniverseRegistration.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionOutput.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/SpatialRuntime.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

namespace {

using ConversionList = std::vector<std::shared_ptr<Conversion>>;

constexpr double kNativeFadeSeconds = 1.0;
// Levels below this count as off: the desk is not asking for any band.
constexpr int kOffLevels = 10;

// The level at a 1-based address; none for a slot the universe does not hold.
std::optional<int> slotLevel(const SACNLevels& levels, std::int64_t address) {
    // Both bounds are tested before the subtraction and the cast, so address 0 or a negative one
    // cannot wrap round to a huge index. In a universe of 512 slots, address 1 reads index 0 and
    // address 512 reads index 511.
    if (address < 1 || address > static_cast<std::int64_t>(levels.size())) return std::nullopt;
    return levels[static_cast<std::size_t>(address - 1)];
}

bool inBand(const Conversion& conversion, std::int64_t level) { return controlLevelRange(conversion).contains(level); }

// These conversions are kept out of the one-by-one switching in processReceivedLevels and are
// switched as a group per output address.
bool isNativeFadeMember(const Conversion& conversion) {
    return conversion.outputSystemType() == OutputSystemType::sAcn && conversion.nativeFadeEligible();
}

// Takes the first in show order whether or not it is enabled; the caller has to test enabled()
// itself and handle null.
std::shared_ptr<OutputSystem> firstOSCSystem(const Settings& show) {
    for (const auto& system : show.outputSystems())
        if (system->type() == OutputSystemType::osc) return system;
    return nullptr;
}

}  // namespace

DeskControl::DeskControl(Services services, std::shared_ptr<dispatch::Queue> delayChanges)
    : services_(std::move(services)), delayChanges_(std::move(delayChanges)) {}

// Received control levels.

void DeskControl::processReceivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    Settings& show = services_.show();
    // Runs before the switches, so the running identifiers are already up to date when a
    // conversion is enabled by the same frame. It gets the unfiltered list: disabled conversions
    // and those without desk control are overridden too.
    overrideCoordinates(universe, levels, show.conversions());

    ConversionList controlled;
    for (const std::shared_ptr<Conversion>& c : show.conversions()) {
        if (c->enabled() && c->deskControl() && c->controlUniverse() == universe) controlled.push_back(c);
    }

    ConversionList nativeFades;
    for (const std::shared_ptr<Conversion>& c : controlled) {
        if (isNativeFadeMember(*c)) {
            nativeFades.push_back(c);
            continue;
        }
        const std::optional<int> level = slotLevel(levels, c->controlAddress());
        if (!level) continue;
        // The previous level tells where the desk comes from. With a band of 100 to 119 and a new
        // level of 110, a previous level of 0 allows the sneak and resyncs pan and tilt, while a
        // previous level of 50 means another band was asked for and does neither.
        const std::int64_t previous = c->previousControlLevel();
        if (inBand(*c, *level)) {
            enableDeskControl(c, previous >= kOffLevels, previous < kOffLevels);
        } else {
            // A level of another band: that conversion takes over, so no sneak back to the desk.
            disableDeskControl(c, *level >= kOffLevels);
        }
        // Stored after the switch, which needed the old value. finishConversionChange reads it
        // later to find out where the desk stands when a sneak ends. A frame without this slot
        // leaves it as it was.
        c->setPreviousControlLevel(*level);
    }

    // Output addresses whose group has been dealt with. Without this list the second member of a
    // group would switch it again, against a previous level that the first pass has already
    // overwritten.
    std::vector<std::pair<std::int64_t, std::int64_t>> handled;
    for (const std::shared_ptr<Conversion>& c : nativeFades) {
        const std::pair<std::int64_t, std::int64_t> output{c->outputUniverse(), c->outputAddress()};
        if (std::find(handled.begin(), handled.end(), output) != handled.end()) continue;
        // Noted before the level is read, so a first member whose control slot is absent from the
        // frame leaves the whole group alone instead of passing the decision to the next member.
        handled.push_back(output);
        // The group follows its first member's control slot alone.
        const std::optional<int> level = slotLevel(levels, c->controlAddress());
        if (!level) continue;
        const ConversionList group = conversionsOutputAt(nativeFades, *c);
        switchNativeFadeGroup(group, *level);
        for (const std::shared_ptr<Conversion>& member : group) member->setPreviousControlLevel(*level);
    }

    for (const std::shared_ptr<Conversion>& c : show.conversions()) updateMonitorLevels(*c, universe, levels);
}

void DeskControl::overrideCoordinates(std::uint16_t universe, const SACNLevels& levels,
                                      const ConversionList& conversions) {
    bool changed = false;
    for (const std::shared_ptr<Conversion>& c : conversions) {
        if (c->coordinateIdentifierUniverse() != universe) continue;
        const std::int64_t address = c->coordinateIdentifierAddress();
        // The identifier takes two slots, so the coarse one may be at 511 at most; at 512 the fine
        // one would fall outside the universe.
        const std::optional<int> coarse = address <= 511 ? slotLevel(levels, address) : std::nullopt;
        const std::optional<int> fine = coarse ? slotLevel(levels, address + 1) : std::nullopt;
        // Coarse 1 and fine 44 give 1 * 256 + 44 = 300. If either slot is absent the value is 0,
        // which the next step treats as no override and answers with the conversion's own
        // identifier.
        const std::int64_t value = coarse && fine ? *coarse * 256 + *fine : 0;
        const std::int64_t before = c->coordinateIdentifierRunning();
        c->setCoordinateIdentifierRunning(value == 0 ? c->coordinateIdentifier() : value);
        // The task holds the monitor itself and not the conversion, and the target is cleared on
        // the main queue. This happens for each matching frame, even if the identifier stays the
        // same.
        services_.main.async([monitor = c->sharedMonitor()] { monitor->setTarget(std::nullopt); });
        changed = changed || c->coordinateIdentifierRunning() != before;
    }
    // One report covers the whole frame, and a frame that repeats the same identifiers sends none.
    if (!changed) return;
    if (auto reports = services_.reports()) reports->runningCoordinatesChanged();
}

// The group must not be empty. Its members are all given the same previous level after a switch,
// so the first one speaks for the group. With bands 50 to 99 and 100 to 149, going from 60 to 120
// cross-fades between two members, and going from 60 to 200 lets the active one go.
void DeskControl::switchNativeFadeGroup(const ConversionList& group, int level) {
    const std::int64_t previous = group.front()->previousControlLevel();
    auto first = [&](auto&& test) -> std::shared_ptr<Conversion> {
        auto it = std::find_if(group.begin(), group.end(), [&](const auto& c) { return test(*c); });
        return it == group.end() ? nullptr : *it;
    };
    auto holdsLevel = [level](const Conversion& c) { return inBand(c, level); };
    auto isOn = [](const Conversion& c) { return c.deskEnabled(); };

    // For a group exactly 0 counts as off, not everything below kOffLevels; levels 1 to 9 go
    // through the band tests like any other. Coming from 0, the sneak from the desk is allowed.
    if (previous == 0) {
        if (auto pick = first(holdsLevel)) enableDeskControl(pick, false, true);
        return;
    }
    // The desk has gone to 0, so keepOutput is false and the active member may fade back to the
    // desk's level.
    if (level == 0) {
        if (auto on = first(isOn)) disableDeskControl(on, false);
        return;
    }
    const std::shared_ptr<Conversion> on = first(isOn);
    // No member is on although the last level was not 0, for instance because it lay in a gap
    // between the bands. There is nothing to cross-fade from, so the member is enabled as if
    // coming from 0.
    if (!on) {
        if (auto pick = first([&](const Conversion& c) { return holdsLevel(c) && !c.deskEnabled(); }))
            enableDeskControl(pick, false, true);
        return;
    }
    // If the member that holds the level is on already, the desk has merely moved within its band
    // and nothing is done.
    if (auto pick = first(holdsLevel)) {
        if (!pick->deskEnabled()) switchOver(pick, group);
        return;
    }
    disableDeskControl(on, false);
}

// Hands the output from the active members to another one without going back to the desk: the new
// member's value is evaluated and the level sent now is faded to it.
void DeskControl::switchOver(const std::shared_ptr<Conversion>& to, const ConversionList& group) {
    for (const std::shared_ptr<Conversion>& member : group) {
        if (!member->deskEnabled()) continue;
        // A member still fading keeps its flag until its own fade has finished.
        if (member->changesInProgress() && services_.fades.hasActiveFade(*member)) continue;
        member->setDeskEnabled(false);
    }
    // Marked before it is enabled, so the output loop does not meet it enabled and unmarked and
    // send the new value in one jump ahead of the fade.
    to->setChangesInProgress(true);
    to->setDeskEnabled(true);

    bool fading = false;
    if (const std::shared_ptr<CoordinateCache> cache = services_.caches.coordinateCache()) {
        if (const std::optional<CoordinateInput> entry = cache->coordinateInput(*to); entry && entry->coordinate) {
            const double value =
                services_.runtime.evaluateConversion(*to, entry->pose, entry->coordinate->rotationScheme(),
                                                     entry->coordinate->identifier(), true, std::nullopt);
            fadeToOutput(to, roundedOutputValue(*to, value), false);
            fading = true;
        }
    }
    // Without a fade nothing would ever end the change, and the output loop would skip
    // this conversion for good.
    if (!fading) to->setChangesInProgress(false);

    for (const std::shared_ptr<Conversion>& member : group) reportConversionState(member);
}

void DeskControl::processZoneActionLevels(std::uint16_t universe, const SACNLevels& levels) {
    const Settings& show = services_.show();
    for (const std::shared_ptr<ZoneAction>& action : copyZoneActions(copyZones(show.coordinates()))) {
        if (!action->deskControl() || action->controlUniverse() != universe) continue;
        // An action whose control slot the frame does not hold is skipped before the levels are
        // applied.
        if (!slotLevel(levels, action->controlAddress())) continue;
        const std::optional<bool> enabled = action->applyDeskLevels(levels);
        if (!enabled || !services_.runtime.debugLogging()) continue;
        debugZoneActionOnMain(action->command() + (*enabled ? " Enabled" : " Disabled"));
    }
}

// Switching one conversion.

void DeskControl::enableDeskControl(const std::shared_ptr<Conversion>& conversion, bool suppressSneak,
                                    bool resyncPanTilt) {
    Conversion& c = *conversion;
    // processReceivedLevels calls this for each frame within the band, so a conversion that is
    // already on has to return here; otherwise every frame would start another sneak or fade.
    if (c.deskEnabled() || !services_.conversionOutput().outputAllowed(c)) return;
    Settings& show = services_.show();

    if (const std::shared_ptr<CoordinateCache> cache = services_.caches.coordinateCache()) {
        if (const std::optional<CoordinateInput> entry = cache->coordinateInput(c); entry && entry->coordinate) {
            const std::shared_ptr<Conversion3D> aiming = c.conversion3D();
            if (resyncPanTilt && c.deskControl() && aiming &&
                c.conversionType() == ConversionType::sourceTargetPanTilt && !c.shadow()) {
                // Continuous pan and tilt go on from where the desk has the fixture.
                if (const std::shared_ptr<Conversion> partner = show.conversion(c)) {
                    // The desk's pan and tilt levels are turned back into angles and given to both
                    // conversions. Seeding just one would let the other go on from its old angles.
                    // It has to happen before the evaluation below, which is to continue from
                    // them.
                    const int pan = services_.engine.receivedLevel(c.outputUniverse(), c.outputAddress(), c.bit16());
                    const int tilt = services_.engine.receivedLevel(partner->outputUniverse(), partner->outputAddress(),
                                                                    partner->bit16());
                    const PanTilt angles = aiming->panTiltForOutputValues(pan, tilt);
                    aiming->seedPreviousPanTilt(angles);
                    if (const auto partnerAiming = partner->conversion3D()) partnerAiming->seedPreviousPanTilt(angles);
                }
            }
            const double value =
                services_.runtime.evaluateConversion(c, entry->pose, entry->coordinate->rotationScheme(),
                                                     entry->coordinate->identifier(), true, std::nullopt);
            // Written before the sneak or fade is set up, since those read our value back: the
            // sneak command from the OSC cache, the fade from the engine's output level.
            services_.writeOutputs({{conversion, value}}, true);
        }
    }

    if (c.sneakOnEnable() && !suppressSneak && c.outputSystemType() == OutputSystemType::osc) {
        const std::shared_ptr<OutputSystem> system = firstOSCSystem(show);
        if (!system) return;
        if (services_.runtime.converting() && system->enabled() && services_.runtime.isActiveMachine()) {
            const std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches();
            OutputCache* cache = caches ? caches->cache(OutputSystemType::osc) : nullptr;
            // Looked up before the change is marked: leaving here must not leave it marked.
            if (!cache) return;
            // The mark stays until delayChange has waited for the exit time and
            // finishConversionChange takes it off.
            c.setChangesInProgress(true);
            const std::string address = sneakCommandAddress(c, cache->value(conversion), c.exitTime());
            services_.runtime.sendOSCMessage(address, std::nullopt, std::nullopt, std::nullopt);
            delayChange(conversion, c.exitTime());
        }
    }

    c.setDeskEnabled(true);
    logDeskChange(c, true);

    if (c.enabled() && c.deskControl()) {
        if (c.outputSystemType() == OutputSystemType::sAcn) {
            // Another conversion driving the address already: no fade from the desk's level,
            // but this one holds the slot as well, for when that one lets go.
            const ConversionList sharing = c.conversionsSharingOutput(show.conversions());
            // The list counts this conversion as well, so being alone on the address means one
            // entry, itself.
            if (c.sneakOnEnable() && !suppressSneak && sharing.size() == 1 && sharing.front() == conversion) {
                // The 0 is not a target: with fromDesk set, fadeToOutput ignores the level and
                // fades to the value the engine is sending.
                fadeToOutput(conversion, 0, true);
            } else {
                services_.setOutputActive(c, true);
            }
        } else if (const std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches()) {
            // Takes back an exit send that an earlier disableDeskControl may have requested, which
            // would otherwise still go out for a conversion that is on again.
            caches->cancelExitSend(conversion);
        }
    }
    reportConversionState(conversion);
}

void DeskControl::disableDeskControl(const std::shared_ptr<Conversion>& conversion, bool keepOutput) {
    Conversion& c = *conversion;
    // The counterpart of the guard in enableDeskControl: a level outside the band arrives with
    // each frame, and only the first one may start a fade or request an exit send.
    if (!c.deskEnabled() || !services_.conversionOutput().outputAllowed(c)) return;
    c.setDeskEnabled(false);
    logDeskChange(c, false);

    if (c.enabled() && c.deskControl()) {
        if (c.outputSystemType() == OutputSystemType::sAcn) {
            // Another active sACN conversion on the address keeps the slot: no fade to the
            // desk, and letting go leaves it on.
            if (c.sneakOnDisable() && !keepOutput && conversionsSharingSlot(services_.show().conversions(), c).empty()) {
                fadeOutToDesk(conversion);
            } else {
                // keepOutput also ends up here: another band is taking over or a sneak has just
                // ended, so the slots are released without a fade.
                services_.setOutputActive(c, false);
            }
        } else if (!keepOutput) {
            if (const std::shared_ptr<OutputCaches> caches = services_.caches.outputCaches())
                caches->requestExitSend(conversion);
        }
    }
    reportConversionState(conversion);
}

void DeskControl::fadeToOutput(const std::shared_ptr<Conversion>& conversion, std::int64_t level, bool fromDesk) {
    const Conversion& c = *conversion;
    const std::int64_t universe = c.outputUniverse();
    const std::int64_t address = c.outputAddress();
    const bool bit16 = c.bit16();
    // The level sent now is the target of a fade from the desk and the start of a native
    // cross-fade. With the desk at 40, 200 being sent and an exit time of 3, the first runs from
    // 40 to 200 in 3 seconds; the second runs from 200 to the given level in kNativeFadeSeconds.
    const double sent = services_.engine.outputLevel(universe, address, bit16);
    if (fromDesk) {
        const double desk = services_.engine.receivedLevel(universe, address, bit16);
        services_.fades.add(conversion, FadeSettings{desk, c.exitTime(), false, Fade::Completion::activated}, sent);
    } else {
        services_.fades.add(conversion,
                            FadeSettings{sent, kNativeFadeSeconds, false, Fade::Completion::nativeActivated},
                            static_cast<double>(level));
    }
}

// Both ends of the fade are read once, here; a desk level that changes later does not move this
// target. The slots are not switched off here, as that is left to the completion passed with the
// fade.
void DeskControl::fadeOutToDesk(const std::shared_ptr<Conversion>& conversion) {
    const Conversion& c = *conversion;
    const double sent = services_.engine.outputLevel(c.outputUniverse(), c.outputAddress(), c.bit16());
    const double desk = services_.engine.receivedLevel(c.outputUniverse(), c.outputAddress(), c.bit16());
    services_.fades.add(conversion, FadeSettings{sent, c.exitTime(), true, Fade::Completion::delayedDeactivate}, desk);
}

void DeskControl::delayChange(std::shared_ptr<Conversion> conversion, double seconds) {
    // An exit time the show file holds as negative or not a number ends the change at once.
    const double wait = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // An infinite time has become 0 as well, since the conversion of an infinite number to an
    // integer duration has no defined result.
    const auto delay = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(wait));
    // The task owns a share of the conversion, which thus survives its removal from the show until
    // the change ends. It also uses this object, which must outlive the tasks waiting on the
    // queue.
    delayChanges_->asyncAfter(delay,
                              [this, conversion = std::move(conversion)] { finishConversionChange(conversion); });
}

void DeskControl::finishConversionChange(const std::shared_ptr<Conversion>& conversion) {
    // The desk may have moved during the change, so the stored level decides again. If it is still
    // in the band, the enable call returns at its guard. The sneak is suppressed and the output
    // kept, or the end of one change could start the next.
    conversion->setChangesInProgress(false);
    if (inBand(*conversion, conversion->previousControlLevel())) {
        enableDeskControl(conversion, true, false);
    } else {
        disableDeskControl(conversion, true);
    }
}

void DeskControl::logDeskChange(const Conversion& c, bool enabled) {
    if (!services_.runtime.debugLogging()) return;
    const ControlLevelRange band = controlLevelRange(c);
    // Universe 1, address 5 and a band of 100 to 120 are printed as 1/5:100..<120, followed by the
    // new state.
    debugConversionOnMain(c.identifier().toString() + " " + c.label() + " " + std::to_string(c.controlUniverse()) +
                          "/" + std::to_string(c.controlAddress()) + ":" + std::to_string(band.lower) + "..<" +
                          std::to_string(band.upper) + (enabled ? " Enabled" : " Disabled"));
}

void DeskControl::reportConversionState(const std::shared_ptr<Conversion>& conversion) {
    if (auto reports = services_.reports()) reports->conversionStateChanged(conversion);
}

}  // namespace pelomar
