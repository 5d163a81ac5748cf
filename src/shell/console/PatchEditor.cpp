/*
 * Applies one field edit from the patch tables or link fields to the model and returns a
 * PatchOutcome saying what to show, redraw, call back and save. An edit reads its text, tests it
 * against the model and stores it; where a typed entry is rejected, the text sent back is the
 * stored value. Edits that change a sort key re-sort the list before returning, so the redraw that
 * follows meets the new order. Window callbacks are queued here, not run, and keep the items they
 * need alive by shared pointer. The save flag stays true even after a rejected entry; only an
 * unchanged address and an emptied slot of an sACN parameter clear it.
 */
#include "shell/console/PatchEditor.h"

#include <algorithm>
#include <cmath>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Formatting.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/TextEntry.h"
#include "shell/NetworkControl.h"
#include "shell/console/PatchOrder.h"

namespace pelomar {

namespace {

constexpr const char* kInvalidAddressText =
    "The address entered is invalid, this may be because it overlaps with another channel or extends beyond a "
    "universe boundary.";
constexpr const char* kInvalidSlotText =
    "The DMX slot entered is invalid, this may be because the fixture footprint is too small, or it would cause an "
    "overlap in parameters.";
constexpr const char* kFootprintTooSmallText =
    "The fixture footprint is smaller than the parameters contained in it. Please modify parameters first.";
constexpr const char* kFootprintTooLargeText =
    "The fixture footprint would cause existing channels to overlap other channels or universe boundaries. Please "
    "check channel addressing first.";
constexpr double kLargestSneakSeconds = 60;
constexpr double kLargestSACNOutput = 65535;

// Ranges are half-open: the upper slot is the first one after the span. So {1, 4} and {4, 6} touch
// without overlapping, while {1, 5} and {4, 6} share slot 4. Universes are not compared here, so
// callers must compare them first.
bool overlap(const SlotRange& a, const SlotRange& b) {
    return !a.isEmpty() && !b.isEmpty() && a.lower < b.upper && b.lower < a.upper;
}

std::string addressText(const Channel& channel) {
    return std::to_string(channel.universe()) + "/" + std::to_string(channel.address());
}

// Offsets are stored from zero and shown from one, so offset 0 reads "1". A virtual parameter has
// no slot and shows an empty field, the same entry that makes a parameter virtual in
// parameterOffset.
std::string offsetText(const Parameter& parameter) {
    return parameter.offset() == Parameter::kVirtualOffset ? std::string() : std::to_string(parameter.offset() + 1);
}

// A parameter with no output system type of its own counts as sACN here.
bool followsSACN(const Parameter& parameter) {
    const auto type = parameter.outputSystemType();
    return !type || *type == OutputSystemType::sAcn;
}

// The lambda holds its own shared pointer, so the parameter outlives the edit until the window has
// been told.
void tellParametersChanged(PatchOutcome& outcome, const std::shared_ptr<Parameter>& parameter) {
    outcome.callbacks.push_back([parameter](ConsolePatchDelegate& window) { window.parametersChanged(parameter); });
}

}  // namespace

Alert okAlert(std::string title, std::string text) {
    return Alert{.style = Alert::Style::warning, .title = std::move(title), .text = std::move(text), .buttons = {"OK"}};
}

Alert footprintTooLargeAlert() { return okAlert(kFootprintTooLargeTitle, kFootprintTooLargeText); }

std::vector<std::shared_ptr<Channel>> channelsUsing(const Fixture& fixture,
                                                    const std::vector<std::shared_ptr<Channel>>& channels) {
    std::vector<std::shared_ptr<Channel>> using_;
    for (const auto& channel : channels)
        if (channel->fixture().get() == &fixture) using_.push_back(channel);
    return using_;
}

double outputValue(const Parameter& parameter, double value) {
    // An absent type is unequal to sAcn, so such a value passes through unchanged even though
    // followsSACN counts it as sACN. With sAcn set, 127.5 becomes 128, 70000 becomes 65535 and -3
    // becomes 0.
    if (parameter.outputSystemType() != OutputSystemType::sAcn) return value;
    return std::clamp(std::round(value), 0.0, kLargestSACNOutput);
}

// Numbers must stay unique in the console. An unreadable or taken number changes nothing, and the
// field gets the stored number back without an alert.
PatchOutcome PatchEditor::channelNumber(Console& console, Channel& channel, std::string_view text) {
    PatchOutcome outcome;
    const std::optional<std::int64_t> number = readInteger(text);
    const auto channels = console.channels();
    // The channel itself is among those tested, so typing its present number also counts as taken
    // and skips the sort and the callback.
    const bool taken = number && std::any_of(channels.begin(), channels.end(),
                                             [&](const auto& other) { return other->number() == *number; });
    if (number && !taken) {
        channel.setNumber(*number);
        outcome.callbacks.push_back([](ConsolePatchDelegate& window) { window.channelNumberChanged(); });
        sortChannels(console);
        outcome.reloadChannels = true;
    }
    outcome.text = std::to_string(channel.number());
    return outcome;
}

// Stores the new address first, tests the span it gives, and puts the old address back if the span
// leaves the universe or meets another channel. Unreadable text restores the field without an
// alert.
PatchOutcome PatchEditor::channelAddress(Console& console, const std::shared_ptr<Channel>& channel,
                                         std::string_view text) {
    PatchOutcome outcome;
    const std::optional<DMXAddress> parsed = parseDMXAddress(text);
    if (!parsed) {
        outcome.text = addressText(*channel);
        return outcome;
    }
    const std::int64_t oldUniverse = channel->universe();
    const std::int64_t oldAddress = channel->address();
    if (parsed->universe == oldUniverse && parsed->address == oldAddress) return {.save = false};
    // addressRange() is worked out from the channel's stored address, so the new one has to be in
    // place before the test. The old pair was kept above for the way back.
    channel->setUniverse(parsed->universe);
    channel->setAddress(parsed->address);
    outcome.reloadChannels = true;
    const std::optional<SlotRange> span = channel->addressRange();
    // Without a span there is nothing to collide with: the address is kept untested and no address
    // callback is queued.
    if (span) {
        // The end is exclusive, so 513 still fits: a footprint of 3 at address 510 ends at 513 and
        // passes, at 511 it ends at 514 and is refused.
        bool refused = span->upper > kLastSpanEnd;
        for (const auto& other : console.channels()) {
            if (refused) break;
            if (other == channel || other->universe() != parsed->universe) continue;
            if (const auto otherSpan = other->addressRange()) refused = overlap(*span, *otherSpan);
        }
        if (refused) {
            channel->setUniverse(oldUniverse);
            channel->setAddress(oldAddress);
            outcome.alert = okAlert(kInvalidAddressTitle, kInvalidAddressText);
        } else {
            // The parameters are captured as they are now. The fixture is dereferenced unchecked,
            // so this relies on a channel with a span having one.
            outcome.callbacks.push_back([parameters = channel->fixture()->parameters(),
                                         channel](ConsolePatchDelegate& window) {
                window.channelAddressesChanged(parameters, {channel});
            });
        }
    }
    outcome.text = addressText(*channel);
    return outcome;
}

// Channels are ordered by number alone, so a new label needs a redraw but no sort.
PatchOutcome PatchEditor::channelLabel(Channel& channel, std::string_view text) {
    channel.setLabel(std::string(text));
    return {.reloadChannels = true};
}

// Fixtures are ordered by label, so they are sorted again before the two tables redraw.
PatchOutcome PatchEditor::fixtureLabel(Console& console, Fixture& fixture, std::string_view text) {
    fixture.setLabel(std::string(text));
    sortFixtures(console, collator_);
    return {.reloadChannels = true, .reloadFixtures = true};
}

// Runs every test before storing anything, so a refusal has nothing to undo. The new size must
// hold the fixture's parameters, and must fit at the address of each channel using the fixture.
PatchOutcome PatchEditor::fixtureFootprint(Console& console, const std::shared_ptr<Fixture>& fixture,
                                           std::string_view text) {
    PatchOutcome outcome;
    const std::optional<std::int64_t> read = readInteger(text);
    // The footprint is still the old one whenever this runs, so the field returns to it beside the
    // alert.
    auto refuse = [&](Alert alert) {
        outcome.alert = std::move(alert);
        outcome.text = std::to_string(fixture->footprint());
        return outcome;
    };
    // Unreadable and negative entries restore the field without an alert. Zero goes on to the
    // tests and passes if no parameter occupies a slot.
    if (!read || *read < 0) {
        outcome.text = std::to_string(fixture->footprint());
        return outcome;
    }
    const std::int64_t n = *read;
    // No address holds a larger one, and its offsets would reach the virtual markers.
    if (n > kLargestFootprint) return refuse(footprintTooLargeAlert());
    const auto parameters = fixture->parameters();
    // Relies on the order kept by sortParameters: by offset, virtual ones last. Walking backwards
    // past the virtual ones, the first real parameter is the one with the highest offset, so the
    // loop stops after it.
    for (auto it = parameters.rbegin(); it != parameters.rend(); ++it) {
        const Parameter& parameter = **it;
        if (parameter.offset() == Parameter::kVirtualOffset) continue;
        // A 16-bit parameter also fills the next slot. At offset 6 its last slot is 7, so a
        // footprint of 7 is refused and 8 is enough.
        const std::int64_t last = parameter.offset() + (parameter.bit16() ? 1 : 0);
        if (last >= n) return refuse(okAlert(kFootprintTooSmallTitle, kFootprintTooSmallText));
        break;
    }
    const auto channels = console.channels();
    const auto own = channelsUsing(*fixture, channels);
    for (const auto& f : own) {
        // With a footprint of 13, address 500 ends at 513 and fits; with 14 it does not. A channel
        // at address 0 cannot fail here, as the footprint is at most 512.
        if (f->address() + n > kLastSpanEnd) return refuse(footprintTooLargeAlert());
        // A zero universe or address means the channel has no place in a universe, so there is no
        // span to compare.
        if (f->universe() == 0 || f->address() == 0) continue;
        const SlotRange grown = f->addressRange(n);
        for (const auto& c : channels) {
            if (c == f || c->universe() != f->universe()) continue;
            const auto span = c->addressRange();
            if (span && overlap(grown, *span)) return refuse(footprintTooLargeAlert());
        }
    }
    fixture->setFootprint(n);
    outcome.text = std::to_string(fixture->footprint());
    outcome.reloadFixtures = true;
    return outcome;
}

// The label breaks ties between equal offsets, so the row may move; the outcome names the
// parameter to select rather than a row.
PatchOutcome PatchEditor::parameterLabel(Fixture& fixture, const std::shared_ptr<Parameter>& parameter,
                                         std::string_view text) {
    parameter->setLabel(std::string(text));
    PatchOutcome outcome{.reloadParameters = true, .selectParameter = parameter};
    outcome.callbacks.push_back([](ConsolePatchDelegate& window) { window.parameterLabelChanged(); });
    sortParameters(fixture, collator_);
    return outcome;
}

// The shared ending of both successful paths of parameterOffset. It must run after setOffset,
// since the field text and the sort both read the new offset. The callback names the channels that
// use the fixture at the time of the edit.
PatchOutcome PatchEditor::placedParameter(Console& console, const std::shared_ptr<Fixture>& fixture,
                                          const std::shared_ptr<Parameter>& parameter) {
    PatchOutcome outcome{.text = offsetText(*parameter), .reloadParameters = true, .selectParameter = parameter};
    outcome.callbacks.push_back([parameter, channels = channelsUsing(*fixture, console.channels())](
                                    ConsolePatchDelegate& window) { window.channelAddressesChanged({parameter}, channels); });
    sortParameters(*fixture, collator_);
    return outcome;
}

PatchOutcome PatchEditor::parameterOffset(Console& console, const std::shared_ptr<Fixture>& fixture,
                                          const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    // An empty entry makes the parameter virtual, which is open only to output systems other than
    // sACN. For sACN the old slot is shown again and nothing is saved.
    if (text.empty()) {
        if (followsSACN(*parameter)) return {.text = offsetText(*parameter), .save = false};
        parameter->setOffset(Parameter::kVirtualOffset);
        return placedParameter(console, fixture, parameter);
    }
    const std::optional<std::int64_t> slot = readInteger(text);
    // The operator counts slots from 1 and the model from 0, so an entry of 1 tests offset 0, and
    // 0 is refused before any lookup.
    if (!slot || *slot < 1 || !fixture->isSlotFree(*slot - 1, parameter.get()))
        return {.alert = okAlert(kInvalidSlotTitle, kInvalidSlotText), .text = offsetText(*parameter)};
    parameter->setOffset(*slot - 1);
    return placedParameter(console, fixture, parameter);
}

PatchOutcome PatchEditor::parameterOutput(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    PatchOutcome outcome;
    // Unchanged text skips the setter and the callback, but the outcome still asks for a save.
    if (parameter->output() == text) return outcome;
    parameter->setOutput(std::string(text));
    outcome.callbacks.push_back([parameter](ConsolePatchDelegate& window) { window.parameterOutputChanged(parameter); });
    return outcome;
}

// The lower end may equal the upper but not pass it. For a range of 0 to 100, 100 is stored, while
// 120 is dropped and the field shows the old 0 again. The parameter callback is queued in both
// cases.
PatchOutcome PatchEditor::rangeLower(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    PatchOutcome outcome{.reloadParameters = true};
    const ClosedRange range = parameter->range();
    const double value = parseNumericEntry(text, range.lower);
    if (value <= range.upper)
        parameter->setRange({value, range.upper});
    else
        outcome.text = formatNumber(range.lower);
    tellParametersChanged(outcome, parameter);
    return outcome;
}

// Mirrors rangeLower: the upper end may come down to the lower one but not below it.
PatchOutcome PatchEditor::rangeUpper(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    PatchOutcome outcome{.reloadParameters = true};
    const ClosedRange range = parameter->range();
    const double value = parseNumericEntry(text, range.upper);
    if (value >= range.lower)
        parameter->setRange({range.lower, value});
    else
        outcome.text = formatNumber(range.upper);
    tellParametersChanged(outcome, parameter);
    return outcome;
}

PatchOutcome PatchEditor::rangeOffset(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    // The entry goes through signedAngle before it is stored, so the field is filled from the
    // stored value and may differ from what was typed.
    parameter->setSourceOffset(signedAngle(parseNumericEntry(text, parameter->sourceOffset())));
    PatchOutcome outcome{.text = formatNumber(parameter->sourceOffset()), .reloadParameters = true};
    tellParametersChanged(outcome, parameter);
    return outcome;
}

// Sets one end of the output range and moves the output zero to the middle of the result. A zero
// entered earlier through outputZero is therefore replaced by each edit of either end.
PatchOutcome PatchEditor::outputRangeEnd(const std::shared_ptr<Parameter>& parameter, std::string_view text,
                                         bool lower) {
    const ClosedRange stored = parameter->outputRange();
    const double value = outputValue(*parameter, parseNumericEntry(text, lower ? stored.lower : stored.upper));
    if (lower)
        parameter->setOutputRange(value, std::nullopt);
    else
        parameter->setOutputRange(std::nullopt, value);
    // Read again after the setter, so that the midpoint uses the new end together with the one
    // left alone.
    const ClosedRange range = parameter->outputRange();
    double midpoint = (range.lower + range.upper) / 2;
    // The range 0 to 65535 has its middle at 32767.5, which becomes 32768 for sACN and stays
    // fractional for other systems.
    if (followsSACN(*parameter)) midpoint = std::round(midpoint);
    parameter->setOutputZero(midpoint);
    PatchOutcome outcome{.reloadParameters = true};
    tellParametersChanged(outcome, parameter);
    return outcome;
}

PatchOutcome PatchEditor::outputRangeLower(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    return outputRangeEnd(parameter, text, true);
}

PatchOutcome PatchEditor::outputRangeUpper(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    return outputRangeEnd(parameter, text, false);
}

// Stores the entered zero under the same value rule as the range ends, without recentring it or
// comparing it with the range.
PatchOutcome PatchEditor::outputZero(const std::shared_ptr<Parameter>& parameter, std::string_view text) {
    parameter->setOutputZero(outputValue(*parameter, parseNumericEntry(text, parameter->outputZero())));
    PatchOutcome outcome{.reloadParameters = true};
    tellParametersChanged(outcome, parameter);
    return outcome;
}

PatchOutcome PatchEditor::bit16(const Fixture& fixture, const std::shared_ptr<Parameter>& parameter, bool on) {
    // Set before the test so that the slot check meets the parameter with its new width. If the
    // check fails, the flag ends as false and the parameter keeps its offset.
    parameter->setBit16(on);
    PatchOutcome outcome{.reloadParameters = true};
    if (fixture.isSlotFree(parameter->offset(), parameter.get())) {
        outcome.callbacks.push_back(
            [parameter](ConsolePatchDelegate& window) { window.parameterBit16Changed(parameter); });
    } else {
        parameter->setBit16(false);
        outcome.alert = okAlert(kInvalidSlotTitle, kInvalidSlotText);
    }
    return outcome;
}

PatchOutcome PatchEditor::continuous(const std::shared_ptr<Parameter>& parameter, bool on) {
    parameter->setContinous(on);
    PatchOutcome outcome{.reloadParameters = true};
    tellParametersChanged(outcome, parameter);
    return outcome;
}

PatchOutcome PatchEditor::hostname(Console& console, std::string_view text) {
    // What is stored is the address returned by the check, not the typed text. On failure the
    // field shows the unchanged hostname.
    if (const auto address = isValidIPAddress(text)) console.setHostname(*address);
    return {.text = console.hostname()};
}

PatchOutcome PatchEditor::sneakTime(Console& console, std::string_view text) {
    if (const std::optional<double> seconds = readDouble(text)) {
        const double kept = std::clamp(*seconds, 0.0, kLargestSneakSeconds);
        // Clamping comes before scaling, so 75 seconds gives 60000. Fractions of a millisecond are
        // cut, not rounded: 1.2345 seconds gives 1234.
        console.setSneakTime(static_cast<std::int64_t>(std::trunc(kept * 1000)));
        console.notifySneakTimeChanged();
    }
    return {.text = console.sneakTimeText()};
}

PatchOutcome PatchEditor::oscUser(Console& console, std::string_view text) {
    // User 0 is accepted and negative numbers are not. The number is turned back into text, so the
    // stored form is plain decimal whatever the typed form was.
    if (const auto user = readInteger(text); user && *user >= 0) console.setOSCUser(std::to_string(*user));
    return {.text = console.oscUser()};
}

}  // namespace pelomar
