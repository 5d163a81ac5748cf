/*
 * Works out which sACN universes and which output slot a conversion needs, and keeps the engine in
 * step when those settings change. Edits run through change(): it notes the registrations,
 * releases the output under the old settings, runs the edit, applies only the difference in
 * universes and pushes the output under the new settings. The changesInProgress flag is raised by
 * the release and lowered by the push. sACN outputs become slot claims in the engine, while other
 * kinds are added to or removed from its output caches. The free functions derive universes,
 * ranges, rounded values, monitor levels and command text from a conversion's settings.
 */
#include "model/ConversionOutput.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>
#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/Formatting.h"
#include "model/TextEntry.h"
#include "model/TextReplace.h"

namespace pelomar {

namespace {

// Output addresses from here up are virtual: checkedOutputAddress accepts them at either bit
// depth, and sacnUniverses lists no universe for the output.
constexpr std::int64_t kFirstVirtualAddress = 9999;

void appendUniverse(std::vector<std::uint16_t>& universes, std::int64_t universe) {
    // 0 is no universe; numbers beyond 16 bits are outside the model and never registered.
    if (universe > 0 && universe <= 65535) universes.push_back(static_cast<std::uint16_t>(universe));
}

// `from` less one occurrence of each element of `less`.
std::vector<std::uint16_t> difference(std::vector<std::uint16_t> from, const std::vector<std::uint16_t>& less) {
    // Removes one occurrence at a time because a universe may be listed once per use: {1, 1, 2}
    // less {1} leaves {1, 2}, so the other use of universe 1 stays registered.
    for (std::uint16_t universe : less) {
        auto it = std::find(from.begin(), from.end(), universe);
        if (it != from.end()) from.erase(it);
    }
    return from;
}

}  // namespace

bool isVirtual(const Conversion& conversion) { return conversion.outputAddress() >= kFirstVirtualAddress; }

// A 16-bit value also fills the slot after its address, so its last address is one lower than for
// 8 bits. Address 0 gives no value, and so do numbers between the last slot and the first virtual
// address.
std::optional<std::int64_t> checkedOutputAddress(std::int64_t address, bool bit16) {
    if (address >= kFirstVirtualAddress) return address;
    if (address < 1 || address > (bit16 ? kSlotsPerUniverse - 1 : kSlotsPerUniverse)) return std::nullopt;
    return address;
}

// Duplicates are kept on purpose of the count: control and output both on universe 1 give {1, 1},
// and difference() then drops one entry when one of the two uses moves away. The control universe
// counts only with desk control on; the coordinate identifier's does not depend on a switch.
std::vector<std::uint16_t> sacnUniverses(const Conversion& conversion) {
    std::vector<std::uint16_t> universes;
    if (conversion.deskControl()) appendUniverse(universes, conversion.controlUniverse());
    appendUniverse(universes, conversion.coordinateIdentifierUniverse());
    // Received for every output kind, so the monitor shows the slot's level.
    if (!isVirtual(conversion)) appendUniverse(universes, conversion.outputUniverse());
    return universes;
}

// Looks at the first slot alone, whatever the bit depth. isValidSlot is the stricter test, which
// also leaves room for the second slot of a 16-bit value.
bool hasSACNOutputSlot(const Conversion& conversion) {
    const std::int64_t universe = conversion.outputUniverse(), address = conversion.outputAddress();
    return universe >= 1 && universe <= kLargestSACNUniverse && address >= 1 && address <= kSlotsPerUniverse;
}

std::vector<std::uint16_t> sacnOutputUniverses(const Conversion& conversion) {
    std::vector<std::uint16_t> universes;
    if (conversion.outputSystemType() == OutputSystemType::sAcn && hasSACNOutputSlot(conversion))
        appendUniverse(universes, conversion.outputUniverse());
    return universes;
}

// Bands are ten levels wide, so band 5 gives 50 to 60 and band 23 gives 230 to 240. Bands above 23
// share the last, wider range of 240 to 256, which takes in the top level, 255.
ControlLevelRange controlLevelRange(const Conversion& conversion) {
    const std::int64_t band = conversion.controlRange();
    if (band > 23) return {240, 256};
    return {band * 10, band * 10 + 10};
}

std::int64_t roundedOutputValue(const Conversion& conversion, double value) {
    const double limit = conversion.bit16() ? 65535.0 : 255.0;
    // Must come before the cast, since converting a NaN or an infinity to an integer is undefined.
    // Positive infinity therefore gives 0, not the limit, whereas a finite 300 at 8 bits is cut to
    // 255 and 254.5 rounds up to 255.
    if (!std::isfinite(value) || value < 0) return 0;
    return static_cast<std::int64_t>(std::min(std::round(value), limit));
}

// Addresses count from 1 and `levels` from 0, so slot n is levels[n - 1]. A slot beyond the
// received data leaves the monitor's last level standing. One call may set both levels when both
// addresses lie in this universe.
void updateMonitorLevels(const Conversion& conversion, std::int64_t universe, std::span<const std::uint8_t> levels) {
    const auto size = static_cast<std::int64_t>(levels.size());
    if (conversion.coordinateIdentifierUniverse() == universe) {
        const std::int64_t coarse = conversion.coordinateIdentifierAddress();
        // The identifier spans two slots, and both must have been received. The first is the high
        // byte: levels 1 and 44 give 1 * 256 + 44 = 300.
        if (coarse >= 1 && coarse + 1 <= size) {
            const std::int64_t value = std::int64_t{levels[static_cast<std::size_t>(coarse - 1)]} * 256 +
                                       levels[static_cast<std::size_t>(coarse)];
            conversion.monitor().setCoordinateOverrideLevel(value);
        }
    }
    // Unlike the coordinate level above, the desk-control level is updated only for an enabled
    // conversion that has desk control on.
    if (conversion.enabled() && conversion.deskControl() && conversion.controlUniverse() == universe) {
        const std::int64_t slot = conversion.controlAddress();
        if (slot >= 1 && slot <= size) conversion.monitor().setDeskControlLevel(levels[static_cast<std::size_t>(slot - 1)]);
    }
}

// Builds the command from the conversion's own output text. The value placeholder is cut out first
// because here the value follows as a path part: "/x/chan/5/param/pan=%@" becomes
// "/x/newcmd/chan/5/pan", then come the value, "/sneak/", the time and "/#".
std::string sneakCommandAddress(const Conversion& conversion, double value, double time) {
    std::string address = conversion.output();
    replaceAll(address, "=%@", "");
    // An address with "/dmx" in it takes whole numbers even when the conversion's integer output
    // is off.
    const bool whole = conversion.integerOutput() || address.find("/dmx") != std::string::npos;
    const std::string valueText = whole ? formatWholeNumber(value) : logValueText(value);
    replaceAll(address, "/chan/", "/newcmd/chan/");
    replaceAll(address, "/param", "");
    return address + "/" + valueText + "/sneak/" + logValueText(time) + "/#";
}

// The engine is not owned and may be null. The conversions' settings and flags still change then,
// but nothing is registered, claimed or released.
ConversionOutput::ConversionOutput(ConversionOutputEngine* engine) : engine_(engine) {}

// A change in progress blocks output only while the engine is fading this conversion; without a
// fade, or without an engine, output goes on.
bool ConversionOutput::outputAllowed(const Conversion& conversion) const {
    if (!conversion.changesInProgress()) return true;
    return !(engine_ && engine_->hasActiveFade(conversion));
}

// Needs an engine, as it reads the highest usable universe from it; pushOutputs calls it after its
// own null check. Address 512 is valid at 8 bits but not at 16, where the second slot would be
// 513.
bool ConversionOutput::isValidSlot(std::int64_t address, std::int64_t universe, bool bit16) const {
    const std::int64_t lastAddress = bit16 ? 511 : 512;
    return address >= 1 && address <= lastAddress && universe >= 1 && universe <= engine_->lastSlotUniverse();
}

void ConversionOutput::pushOutput(const std::shared_ptr<Conversion>& conversion) const { pushOutputs({conversion}); }

void ConversionOutput::pushOutputs(const ConversionList& conversions) const {
    // Handed to the engine at once: one slot at a time, a large show's start queues a task each.
    std::vector<OutputSlotClaim> claims;
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        const OutputSystemType type = conversion->outputSystemType();
        if (engine_ && type != OutputSystemType::sAcn) {
            // Without networking there are no caches; the next networking start pushes again.
            if (ConversionOutputCaches* caches = engine_->outputCaches()) caches->add(conversion);
        } else if (engine_) {
            const std::int64_t address = conversion->outputAddress();
            const std::int64_t universe = conversion->outputUniverse();
            // The claim holds a plain pointer to the conversion; `conversions` keeps the object
            // alive during the call. A conversion without a valid slot makes no claim, yet its
            // changesInProgress flag is still cleared below.
            const bool bit16 = conversion->bit16();
            // An inactive one lets go: the slot stays active while another still holds it.
            if (isValidSlot(address, universe, bit16))
                claims.push_back({conversion.get(), {universe, address, bit16, conversion->isActive()}});
        }
    }
    if (!claims.empty()) engine_->setOutputSlotsActivity(claims);
    // Only now may a pass write the conversions' levels: a slot taken gains its priority with
    // the first level the engine gets after the claim.
    for (const std::shared_ptr<Conversion>& conversion : conversions) conversion->setChangesInProgress(false);
}

// Reads the type, address and bit depth as they are now, so it must run before an edit; afterwards
// it would release the new slot and leave the old one held. The flag is raised even without an
// engine and stays up until a push clears it.
void ConversionOutput::releaseOutput(const std::shared_ptr<Conversion>& conversion) const {
    conversion->setChangesInProgress(true);
    if (!engine_) return;
    if (conversion->outputSystemType() != OutputSystemType::sAcn) {
        if (ConversionOutputCaches* caches = engine_->outputCaches()) caches->remove(conversion);
        return;
    }
    engine_->releaseOutputAddress(*conversion, conversion->outputAddress(), conversion->outputUniverse(),
                                  conversion->bit16());
}

// The lists are copies, so a set taken before an edit keeps the old universes while the conversion
// changes.
ConversionOutput::Registrations ConversionOutput::registrationsOf(const Conversion& conversion) {
    return {sacnUniverses(conversion), sacnOutputUniverses(conversion)};
}

// Universes found on both sides are left alone, so their reception is not interrupted: with input
// {1, 2} before and {2, 3} after, 1 is removed, 3 is added and 2 is not touched. Passing an empty
// `after` removes everything in `before`.
void ConversionOutput::applyDifference(const Registrations& before, const Registrations& after) const {
    if (!engine_) return;
    const std::vector<std::uint16_t> inputGone = difference(before.input, after.input);
    const std::vector<std::uint16_t> inputNew = difference(after.input, before.input);
    const std::vector<std::uint16_t> outputGone = difference(before.output, after.output);
    const std::vector<std::uint16_t> outputNew = difference(after.output, before.output);
    if (!inputGone.empty()) engine_->removeInputUniverses(inputGone);
    if (!inputNew.empty()) engine_->addInputUniverses(inputNew);
    if (!outputGone.empty()) engine_->removeOutputUniverses(outputGone);
    if (!outputNew.empty()) engine_->addOutputUniverses(outputNew);
}

// The order matters: the old universes and the old slot can be read only before edit(), the new
// ones only after it. The edit runs within this call, which is why callers may pass lambdas that
// capture their locals by reference.
void ConversionOutput::change(const std::shared_ptr<Conversion>& conversion, const std::function<void()>& edit) const {
    const Registrations before = registrationsOf(*conversion);
    releaseOutput(conversion);
    edit();
    applyDifference(before, registrationsOf(*conversion));
    pushOutput(conversion);
}

void ConversionOutput::reassign(const std::shared_ptr<Conversion>& conversion, AddressType addressType,
                                std::int64_t universe, std::int64_t address) const {
    // Universe and address are set within a single change, so the pair of new universe and old
    // address is never pushed to the engine.
    change(conversion, [&] {
        const std::string context = conversion->logContext();
        switch (addressType) {
            case AddressType::control:
                logConversionChange(context, "ControlUniverse", universe);
                conversion->setControlUniverse(universe);
                logConversionChange(context, "ControlAddress", address);
                conversion->setControlAddress(address);
                break;
            case AddressType::output:
                logConversionChange(context, "OutputUniverse", universe);
                conversion->setOutputUniverse(universe);
                logConversionChange(context, "OutputAddress", address);
                conversion->setOutputAddress(address);
                break;
            case AddressType::coordinateIdentifier:
                conversion->setCoordinateIdentifierUniverse(universe);
                conversion->setCoordinateIdentifierAddress(address);
                break;
        }
    });
    // The monitor and the desk-control handling see the new slot's level at once.
    std::vector<std::uint16_t> requested;
    appendUniverse(requested, universe);
    // Runs after change() has registered the new universe. A universe of 0 or beyond 16 bits
    // leaves the list empty, and nothing is requested.
    if (engine_ && !requested.empty()) engine_->requestAllLevels(requested);
}

void ConversionOutput::reassign(const std::shared_ptr<Conversion>& conversion, OutputSystemType type) const {
    // An equal type ends here, which spares a needless release and renewed claim of the output.
    if (conversion->outputSystemType() == type) return;
    change(conversion, [&] {
        // Switching to sACN forces whole-number output. Switching away from it does not restore
        // the earlier setting.
        if (type == OutputSystemType::sAcn) {
            logConversionChange(conversion->logContext(), "IntegerOutput", true);
            conversion->setIntegerOutput(true);
        }
        conversion->setOutputSystemType(type);
    });
    if (type == OutputSystemType::sAcn && !hasSACNOutputSlot(*conversion))
        settingsInfo("[Error] [Conversion] " + conversion->logContext() + " : sACN output is unaddressed (universe " +
                     std::to_string(conversion->outputUniverse()) + ", address " +
                     std::to_string(conversion->outputAddress()) + "); no sACN universe was registered");
}

void ConversionOutput::reassign(const std::shared_ptr<Conversion>& conversion, bool deskControl) const {
    if (conversion->deskControl() == deskControl) return;
    change(conversion, [&] { conversion->setDeskControl(deskControl); });
    // Levels are requested only when desk control was turned on: the control universe has just
    // joined the inputs, and its current level is wanted without waiting for a change at the desk.
    if (!deskControl || !engine_) return;
    std::vector<std::uint16_t> requested;
    appendUniverse(requested, conversion->controlUniverse());
    if (!requested.empty()) engine_->requestAllLevels(requested);
}

// The conversion keeps its settings, but all its universes are removed and its output is let go.
// No push follows, so changesInProgress stays set. A later pushOutput would claim the slot again
// but would not bring back the universes, since only applyDifference adds those.
void ConversionOutput::removeRegistrations(const std::shared_ptr<Conversion>& conversion) const {
    const Registrations before = registrationsOf(*conversion);
    releaseOutput(conversion);
    applyDifference(before, Registrations{});
}

}  // namespace pelomar
