/*
 * Removes fixtures, parameters or channels from the console once the operator has agreed. Each
 * removal notes the identifiers, asks, then looks the items up again in the live lists, since they
 * may have changed while the question was open. Conversions are unlinked before the items leave
 * their list, and channels lose a removed fixture before the fixture list is replaced. A refusal,
 * or finding nothing left to remove, returns a default PatchChange and leaves the model alone.
 * Otherwise the change selects a neighbouring row and asks for a save.
 */
#include "shell/console/PatchRemover.h"

#include <algorithm>

#include "app/General/Log.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "shell/console/ConversionLinks.h"
#include "shell/console/ListMembership.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/EditorRows.h"

namespace pelomar {

namespace {

template <typename T>
std::vector<Uuid> identifiersOf(const std::vector<std::shared_ptr<T>>& items) {
    std::vector<Uuid> out;
    for (const auto& item : items) out.push_back(item->identifier());
    return out;
}

// The items of the live list still there, in list order, and their rows.
template <typename T>
std::pair<std::vector<std::shared_ptr<T>>, std::vector<std::size_t>> stillThere(
    const std::vector<std::shared_ptr<T>>& list, const std::vector<Uuid>& identifiers) {
    std::pair<std::vector<std::shared_ptr<T>>, std::vector<std::size_t>> found;
    for (std::size_t row = 0; row < list.size(); ++row) {
        if (std::find(identifiers.begin(), identifiers.end(), list[row]->identifier()) == identifiers.end()) continue;
        found.first.push_back(list[row]);
        found.second.push_back(row);
    }
    return found;
}

// The list is taken by value, so the live one stays whole until the caller stores the result.
template <typename T>
std::vector<std::shared_ptr<T>> without(std::vector<std::shared_ptr<T>> list,
                                        const std::vector<std::shared_ptr<T>>& removed) {
    std::erase_if(list, [&removed](const auto& item) { return holds(removed, item); });
    return list;
}

// The row above the first removed one; the top row when that went; none in an empty table.
std::vector<std::size_t> rowAfter(std::size_t first, std::size_t remaining) {
    // Removing from row 3 selects row 2, and removing from row 0 selects the new row 0. The first
    // row was noted before the question, so the limit below also covers a list that has since
    // become shorter.
    const std::size_t row = rowAfterRemoval(first).value_or(0);
    if (row >= remaining) return {};
    return {row};
}

Alert removalQuestion(bool one, const char* noun, const char* nouns, const char* title, std::size_t linked,
                      const std::string& ending) {
    std::string text = std::string("Are you sure you wish to remove ") + (one ? "this " : "these ") +
                       (one ? noun : nouns) + "? This cannot be undone.";
    // The second paragraph appears only when conversions are affected, so an unused item gets the
    // short question.
    if (linked > 0)
        text += std::string("\n\n") + (one ? "This " : "These ") + (one ? noun : nouns) +
                (one ? " is" : " are") + " being used by " + std::to_string(linked) + " conversion(s) which upon " +
                "deletion will no longer be linked to " + ending +
                ". Addressing of these conversions will be retained and made absolute.";
    return removalAlert(title, text);
}

}  // namespace

// Rows are written as stored, counted from zero, for example "0, 2, 5". No rows give an empty
// text.
std::string rowsText(const std::vector<std::size_t>& rows) {
    std::string text;
    for (std::size_t row : rows) {
        if (!text.empty()) text += ", ";
        text += std::to_string(row);
    }
    return text;
}

// Only a result of 0 counts as consent; any other answer cancels the removal.
bool PatchRemover::confirmed(const Alert& alert) { return services_.alerts.runModal(alert) == 0; }

// Counts conversions, not channels: two conversions on one channel count as 2. The number is taken
// when the question is built and covers the items asked about.
Alert PatchRemover::channelRemovalAlert(const std::vector<std::shared_ptr<Channel>>& channels) const {
    const auto conversions = services_.conversions();
    const auto linked = std::count_if(conversions.begin(), conversions.end(),
                                      [&](const auto& conversion) { return holds(channels, conversion->channel()); });
    const bool one = channels.size() == 1;
    return removalQuestion(one, "channel", "channels", one ? "Remove channel?" : "Remove channels?",
                           static_cast<std::size_t>(linked), one ? "this channel" : "these channels");
}

Alert PatchRemover::fixtureRemovalAlert(const std::vector<std::shared_ptr<Fixture>>& fixtures) const {
    const auto conversions = services_.conversions();
    // A conversion is tied to a fixture only through its channel, so one without a channel is left
    // out before its fixture is read.
    const auto linked = std::count_if(conversions.begin(), conversions.end(), [&](const auto& conversion) {
        const auto channel = conversion->channel();
        return channel && holds(fixtures, channel->fixture());
    });
    const bool one = fixtures.size() == 1;
    return removalQuestion(one, "fixture", "fixtures", "Remove fixtures?", static_cast<std::size_t>(linked),
                           one ? "the channels using this fixture" : "the channels using these fixtures");
}

Alert PatchRemover::parameterRemovalAlert(const std::vector<std::shared_ptr<Parameter>>& parameters) const {
    const auto conversions = services_.conversions();
    const auto linked = std::count_if(conversions.begin(), conversions.end(), [&](const auto& conversion) {
        return holds(parameters, conversion->parameter());
    });
    // All the parameters belong to the one selected fixture.
    return removalQuestion(parameters.size() == 1, "parameter", "parameters", "Remove parameters?",
                           static_cast<std::size_t>(linked), "the channels using this fixture");
}

// The channels themselves stay in the console and keep their other settings; only their fixture
// reference is cleared.
void PatchRemover::clearChannelFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures) {
    for (const auto& channel : console.channels())
        if (holds(fixtures, channel->fixture())) channel->setFixture(nullptr);
}

PatchChange PatchRemover::removeFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures,
                                         std::size_t first) {
    userInfo("[Button] Remove Fixture");
    // Identifiers are noted before the modal question. Afterwards they, not the pointers passed
    // in, decide what is removed.
    const std::vector<Uuid> asked = identifiersOf(fixtures);
    if (!confirmed(fixtureRemovalAlert(fixtures))) return {};
    // The rows are positions in the list before anything is removed, and are used only for the
    // log.
    const auto [removed, rows] = stillThere(console.fixtures(), asked);
    if (removed.empty()) return {};
    userInfo("[Action] Remove Fixtures indexes " + rowsText(rows));
    // Found through their channels' fixtures, so before the channels lose them.
    services_.links.unlinkFixtures(removed);
    clearChannelFixtures(console, removed);
    auto kept = without(console.fixtures(), removed);
    const std::size_t remaining = kept.size();
    console.setFixtures(std::move(kept));
    PatchChange change;
    // Channels have just lost their fixtures, so their table is redrawn although no channel was
    // removed.
    change.redraw[static_cast<int>(PatchTable::channels)] = true;
    change.selectRows(PatchTable::fixtures, rowAfter(first, remaining));
    change.save = true;
    return change;
}

// The fixture as well as its parameters is looked up again after the question, and from then on
// the one found in the console is edited. If the fixture is gone, nothing happens even if the
// passed pointer still holds it.
PatchChange PatchRemover::removeParameters(Console& console, const std::shared_ptr<Fixture>& fixture,
                                           const std::vector<std::shared_ptr<Parameter>>& parameters,
                                           std::size_t first) {
    userInfo("[Button] Remove Parameter");
    if (!fixture) return {};
    const Uuid owner = fixture->identifier();
    const std::vector<Uuid> asked = identifiersOf(parameters);
    if (!confirmed(parameterRemovalAlert(parameters))) return {};
    const auto [fixtures, fixtureRows] = stillThere(console.fixtures(), {owner});
    if (fixtures.empty()) return {};
    const auto [removed, rows] = stillThere(fixtures.front()->parameters(), asked);
    if (removed.empty()) return {};
    userInfo("[Action] Remove Parameters indexes " + rowsText(rows));
    // Unlinking comes before the parameters leave the fixture, so the links are resolved while the
    // list is still whole.
    services_.links.unlinkParameters(removed);
    auto kept = without(fixtures.front()->parameters(), removed);
    const std::size_t remaining = kept.size();
    fixtures.front()->setParameters(std::move(kept));
    PatchChange change;
    change.selectRows(PatchTable::parameters, rowAfter(first, remaining));
    change.save = true;
    return change;
}

PatchChange PatchRemover::removeChannels(Console& console, const std::vector<std::shared_ptr<Channel>>& channels,
                                         std::size_t first) {
    userInfo("[Button] Remove Channel");
    const std::vector<Uuid> asked = identifiersOf(channels);
    if (!confirmed(channelRemovalAlert(channels))) return {};
    const auto [removed, rows] = stillThere(console.channels(), asked);
    if (removed.empty()) return {};
    userInfo("[Action] Remove Channels indexes " + rowsText(rows));
    services_.links.unlinkChannels(removed);
    // Capture sets are told of removed channels by number, not by pointer. The numbers are read
    // after the question, so a channel renumbered in the meantime is dropped under its present
    // number.
    std::vector<std::int64_t> numbers;
    for (const auto& channel : removed) numbers.push_back(channel->number());
    for (const auto& captureSet : console.captureSets()) captureSet->removeChannels(numbers);
    // The list is fetched again and stored last, once the conversions and capture sets no longer
    // refer to the removed channels.
    auto kept = without(console.channels(), removed);
    const std::size_t remaining = kept.size();
    console.setChannels(std::move(kept));
    PatchChange change;
    change.selectRows(PatchTable::channels, rowAfter(first, remaining));
    change.save = true;
    return change;
}

}  // namespace pelomar
