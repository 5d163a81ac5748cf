/*
 * Applies a fixture or output system choice to a batch of channels or parameters. Each change
 * method finishes its checks and any modal question before the first write, so a refusal leaves
 * the whole batch as it was. It then writes to the model, tells the patch window if there is one,
 * and returns which tables to reload and whether to save. A refused change still asks for a reload
 * but not for a save, which puts the stored value back in the edited cell.
 */
#include "shell/console/PopupEditController.h"

#include <algorithm>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "shell/NetworkControl.h"
#include "shell/console/ConversionLinks.h"
#include "shell/console/ListMembership.h"
#include "shell/console/PatchEditor.h"
#include "shell/ports/AlertPanel.h"

namespace pelomar {

namespace {

constexpr const char* kUnaddressedChannelsText =
    "At least one selected channel is unaddressed, and in this state the output system cannot be assigned to enabled "
    "conversions. One or more conversions using these channels are enabled.\n\nSelect continue to disable these "
    "conversions and change the output system.";
constexpr const char* kUnaddressedParametersText =
    "At least one channel using these parameters is unaddressed, and in this state the output system cannot be "
    "assigned to enabled conversions. One or more conversions using these channels are enabled.\n\nSelect continue "
    "to disable these conversions and change the output system.";
constexpr const char* kVirtualParametersText =
    "At least one parameter is virtual (no DMX address), and in this state the output system cannot be "
    "assigned.\n\nPlease provide appropriate DMX information prior to assigning the output system.";

// The button order matters: callers take result 0, the first button, as consent and anything else
// as a refusal.
Alert continueAlert(std::string title, std::string text) {
    return Alert{.style = Alert::Style::warning,
                 .title = std::move(title),
                 .text = std::move(text),
                 .buttons = {"Continue", "Cancel"}};
}

// Compares by object identity, not by channel number. A conversion without a channel yields a null
// pointer here and so matches nothing.
bool isLinked(const Channel& channel, const std::vector<std::shared_ptr<Conversion>>& conversions) {
    return std::any_of(conversions.begin(), conversions.end(),
                       [&](const auto& conversion) { return conversion->channel().get() == &channel; });
}

std::shared_ptr<Fixture> fixtureWithIdentifier(const Console& console, const Uuid& identifier) {
    for (const auto& fixture : console.fixtures())
        if (fixture->identifier() == identifier) return fixture;
    return nullptr;
}

// Treats the upper bound as exclusive, so ranges that merely touch do not overlap: 1 to 5 and 5 to
// 9 fail on 5 < 5. Emptiness is tested separately because an empty range lying inside another,
// such as 3 to 3 within 1 to 5, would pass both comparisons.
bool slotRangesOverlap(const SlotRange& a, const SlotRange& b) {
    return !a.isEmpty() && !b.isEmpty() && a.lower < b.upper && b.lower < a.upper;
}

// Zero in either the universe or the address means the channel has no place in the patch and
// cannot collide with others.
bool isPatchedPlace(const Channel& channel) { return channel.universe() != 0 && channel.address() != 0; }

}  // namespace

// The channel count alone picks singular or plural: 1 gives "this channel", 3 gives "3 channels"
// and "These channels are". The conversion count is printed as it is, with "conversion(s)"
// covering both forms.
Alert PopupEditController::fixtureChangeAlert(std::size_t channels, std::size_t conversions) {
    const bool one = channels == 1;
    const std::string a = one ? "this channel" : std::to_string(channels) + " channels";
    const std::string b = one ? "This channel is" : "These channels are";
    const std::string c = one ? "this channel" : "these channels";
    return continueAlert("Change fixture?", "Are you sure you wish to change the fixture for " + a +
                                                "? This cannot be undone.\n\n" + b + " being used by " +
                                                std::to_string(conversions) +
                                                " conversion(s) which will no longer be linked to " + c +
                                                ". Addressing of these conversions will be retained and made absolute.");
}

// Without an identifier, `chosen` stays null and the same write loop clears the fixture. With one,
// the footprint and overlap checks run over the whole batch first, so one channel that does not
// fit refuses the change for all.
PopupOutcome PopupEditController::changeFixture(const std::vector<std::shared_ptr<Channel>>& channels,
                                                std::optional<Uuid> identifier) {
    const PopupOutcome refused{.reloadChannels = true};
    Settings& show = services_.show();
    const std::shared_ptr<Console> console = show.console();
    if (!console) return refused;
    std::shared_ptr<Fixture> chosen;
    if (identifier) {
        chosen = fixtureWithIdentifier(*console, *identifier);
        if (!chosen) return refused;
    }
    const auto conversions = show.conversions();

    bool linkedFound = false;
    // Clearing a fixture takes no slots, so there is nothing to measure. The question is needed
    // just when a channel that has a fixture is also used by a conversion.
    if (!chosen) {
        linkedFound = std::any_of(channels.begin(), channels.end(), [&](const auto& channel) {
            return channel->fixture() && isLinked(*channel, conversions);
        });
    } else {
        const std::int64_t footprint = chosen->footprint();
        for (const auto& channel : channels) {
            const auto current = channel->fixture();
            // A channel that already has the chosen fixture is left out of the checks here and of
            // the writes below.
            if (current == chosen) continue;
            // This stands before the test for a patched place, so a footprint over the limit is
            // refused for unaddressed channels too.
            if (footprint > kLargestFootprint || channel->address() + footprint > kLastSpanEnd) {
                services_.alerts.runModal(footprintTooLargeAlert());
                return refused;
            }
            // A channel whose footprint stays equal or shrinks takes no new slots, so the overlap
            // search is skipped for it. A channel without a fixture counts as growing.
            if ((!current || current->footprint() < footprint) && isPatchedPlace(*channel)) {
                const SlotRange grown = channel->addressRange(footprint);
                bool overlaps = false;
                for (const auto& other : console->channels()) {
                    if (other == channel || other->universe() != channel->universe()) continue;
                    if (const auto span = other->addressRange()) overlaps = overlaps || slotRangesOverlap(grown, *span);
                }
                // The loop above compares with the spans channels have now; this one compares with
                // the spans the selected channels will have. Two selected channels at addresses 1
                // and 3 that both take a footprint of 4 would collide in slots 3 and 4, even if
                // their present spans are apart.
                for (const auto& other : channels) {
                    if (other == channel || !isPatchedPlace(*other) || other->universe() != channel->universe())
                        continue;
                    overlaps = overlaps || slotRangesOverlap(grown, other->addressRange(footprint));
                }
                if (overlaps) {
                    services_.alerts.runModal(footprintTooLargeAlert());
                    return refused;
                }
            }
            if (isLinked(*channel, conversions)) linkedFound = true;
        }
    }

    if (linkedFound) {
        // Counts conversions rather than channels, so two conversions on one selected channel add
        // two to the number shown.
        const auto used = static_cast<std::size_t>(std::count_if(
            conversions.begin(), conversions.end(), [&](const auto& conversion) { return holds(channels, conversion->channel()); }));
        if (services_.alerts.runModal(fixtureChangeAlert(channels.size(), used)) != 0) return refused;
        // The alert's own event loop may have run a removal meanwhile.
        if (identifier && !fixtureWithIdentifier(*console, *identifier)) return refused;
    }

    bool changedWithoutLinks = false;
    // Read again rather than reusing `conversions`, since the list may have changed while the
    // alert was up.
    const auto linkedNow = show.conversions();
    for (const auto& channel : channels) {
        const auto current = channel->fixture();
        if (current == chosen) continue;
        // Unlinking comes before setFixture, while the channel still has the fixture being left. A
        // linked channel that had none has nothing to unlink.
        if (isLinked(*channel, linkedNow)) {
            if (current) services_.links.unlinkFixtures({current}, channel);
        } else {
            changedWithoutLinks = true;
        }
        channel->setFixture(chosen);
    }
    // The window is told once for the batch, after all channels hold their new fixture, and just
    // when a channel without conversions changed.
    if (changedWithoutLinks)
        if (auto patch = window()) patch->channelFixtureChanged();
    return {.reloadChannels = true, .reloadFixtures = true, .save = true};
}

// Switches conversions off through ConversionOutput::change, handing it the write as a callback
// instead of calling setEnabled directly. The callback holds `conversion` by reference, so it is
// valid only during its own pass of the loop.
void PopupEditController::disable(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The function object is tested first because calling an empty std::function throws. A null
    // engine is a normal case, meaning no network runtime.
    const ConversionOutput output(services_.engine ? services_.engine() : nullptr);
    for (const auto& conversion : conversions)
        output.change(conversion, [&conversion] { conversion->setEnabled(false); });
}

PopupOutcome PopupEditController::changeChannelOutputSystem(const std::vector<std::shared_ptr<Channel>>& channels,
                                                            OutputSystemType type) {
    // A conversion without a parameter follows its channel too, so it is affected as well.
    std::vector<std::shared_ptr<Conversion>> affected;
    for (const auto& conversion : services_.show().conversions()) {
        const auto channel = conversion->channel();
        const auto parameter = conversion->parameter();
        // The membership test comes first so that `channel`, which may be null, is dereferenced
        // only once it is known to be a selected channel.
        if (!holds(channels, channel) || !conversion->enabled() || channel->universe() != 0) continue;
        // A parameter with its own output system overrides the channel's, so this change does not
        // reach its conversion.
        if (parameter && parameter->outputSystemType()) continue;
        affected.push_back(conversion);
    }
    // Other output systems accept unaddressed channels, so they go straight to the write with no
    // question and nothing disabled.
    if (!affected.empty() && type == OutputSystemType::sAcn) {
        if (services_.alerts.runModal(continueAlert(kUnaddressedChannelTitle, kUnaddressedChannelsText)) != 0)
            return {.reloadChannels = true};
        // Disabling precedes the new type, so no affected conversion is enabled on sACN without an
        // address, even briefly.
        disable(affected);
    }
    for (const auto& channel : channels) channel->setOutputSystemType(type);
    if (auto patch = window()) patch->channelOutputSystemTypeChanged(channels, type);
    return {.reloadChannels = true, .save = true};
}

PopupOutcome PopupEditController::changeParameterOutputSystem(const std::vector<std::shared_ptr<Parameter>>& parameters,
                                                              std::optional<OutputSystemType> type) {
    // "As Channel" counts as needing a slot, because the channel's type then applies and that may
    // be sACN.
    const bool needsSlot = !type || *type == OutputSystemType::sAcn;
    const bool anyVirtual = std::any_of(parameters.begin(), parameters.end(),
                                        [](const auto& p) { return p->offset() == Parameter::kVirtualOffset; });
    // One virtual parameter refuses the whole batch. The alert has no Continue, as the missing DMX
    // information must be supplied first.
    if (needsSlot && anyVirtual) {
        services_.alerts.runModal(okAlert(kVirtualParametersTitle, kVirtualParametersText));
        return {.reloadParameters = true};
    }
    std::vector<std::shared_ptr<Conversion>> affected;
    for (const auto& conversion : services_.show().conversions()) {
        const auto channel = conversion->channel();
        const auto parameter = conversion->parameter();
        if (!channel || !holds(parameters, parameter) || !parameter->outputSystemType()) continue;
        if (conversion->enabled() && channel->universe() == 0) affected.push_back(conversion);
    }
    // An empty optional compares unequal to sAcn, so "As Channel" passes here without a question.
    if (type == OutputSystemType::sAcn && !affected.empty()) {
        if (services_.alerts.runModal(continueAlert(kUnaddressedChannelTitle, kUnaddressedParametersText)) != 0)
            return {.reloadParameters = true};
        disable(affected);
    }
    // Writing an empty type removes the parameter's own setting, so it follows its channel again.
    for (const auto& parameter : parameters) parameter->setOutputSystemType(type);
    if (auto patch = window()) patch->parameterOutputSystemTypeChanged(parameters, type);
    return {.reloadParameters = true, .save = true};
}

}  // namespace pelomar
