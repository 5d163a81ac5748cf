/*
 * Carries out the add and copy commands on the patch. Each takes a copy of the console's or
 * fixture's list, appends to it, hands it back through the setter and sees that it is sorted. The
 * returned PatchChange names new items by identity, so the selection finds them wherever sorting
 * puts them. A command that is refused or has nothing to do returns an empty PatchChange before
 * any list is set, which leads to no redraw and no save.
 */
#include "shell/console/PatchAdder.h"

#include <algorithm>
#include <unordered_set>

#include "app/General/Log.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/ChannelListParser.h"
#include "shell/console/PatchEditor.h"
#include "shell/console/PatchOrder.h"
#include "shell/ports/AlertPanel.h"

namespace pelomar {

PatchChange PatchAdder::addChannels(Console& console, std::string_view text) {
    userInfo("[Button] Add Channel");
    const ChannelListNumbers entered = ChannelListParser::parse(text);
    if (entered.tooMany) {
        alerts_.runModal(okAlert(ChannelListParser::kTooManyTitle, ChannelListParser::kTooManyText));
        return {};
    }
    Console::ChannelList channels = console.channels();
    std::unordered_set<std::int64_t> existing;
    existing.reserve(channels.size());
    for (const auto& channel : channels) existing.insert(channel->number());
    // One number in use refuses the whole entry: with 6 taken, entering 5, 6 and 7 adds none of
    // them.
    if (std::any_of(entered.numbers.begin(), entered.numbers.end(),
                    [&existing](std::int64_t number) { return existing.count(number) != 0; })) {
        alerts_.runModal(okAlert(kDuplicateChannelsTitle, kDuplicateChannelsText));
        return {};
    }
    // Defaults, the number stored directly: a new channel writes no change line.
    static const Channel blank;
    PatchChange change;
    change.channelInfo.reserve(entered.numbers.size());
    for (std::int64_t number : entered.numbers) change.channelInfo.push_back(std::make_shared<Channel>(number, blank));
    // Copies the pointers instead of moving them, as `change` still needs the new channels for the
    // selection and the console's information.
    channels.insert(channels.end(), change.channelInfo.begin(), change.channelInfo.end());
    sortChannelList(channels);
    console.setChannels(std::move(channels));
    change.selectItems(PatchTable::channels, identities(change.channelInfo));
    change.clearEntry = true;
    change.save = true;
    change.channelListChanged = true;
    return change;
}

PatchChange PatchAdder::addFixture(Console& console) {
    userInfo("[Button] Add Fixture");
    Console::FixtureList fixtures = console.fixtures();
    // A default fixture under a unique label, without a change line.
    std::shared_ptr<Fixture> fixture = Fixture::duplicate(Fixture{}, fixtures);
    fixtures.push_back(fixture);
    console.setFixtures(std::move(fixtures));
    // Sorting works on the console itself, so the extended list has to be set first.
    sortFixtures(console, collator_);
    PatchChange change;
    change.selectItems(PatchTable::fixtures, {fixture.get()});
    // Asks for a redraw alone; with no selection given, the channels table's own is not replaced.
    change.redraw[static_cast<int>(PatchTable::channels)] = true;
    change.save = true;
    return change;
}

// Sources must not be null, and one listed twice is copied twice. The copies are collected in
// source order for the selection, and an empty list would still sort, redraw and save, which is
// why copyFixtures returns early.
PatchChange duplicateFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& sources,
                              const Collator& collator) {
    std::vector<std::shared_ptr<Fixture>> copies;
    for (const auto& source : sources) {
        // Against the list as it is now, so earlier copies count for the unique label.
        Console::FixtureList list = console.fixtures();
        copies.push_back(Fixture::duplicate(*source, list));
        list.push_back(copies.back());
        // Set on each pass, so that the next one reads a list that includes this copy; sorting
        // waits until all are in.
        console.setFixtures(std::move(list));
    }
    sortFixtures(console, collator);
    PatchChange change;
    change.selectItems(PatchTable::fixtures, identities(copies));
    change.redraw[static_cast<int>(PatchTable::channels)] = true;
    change.save = true;
    return change;
}

PatchChange PatchAdder::copyFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures) {
    userInfo("[Button] Copy Fixture");
    if (fixtures.empty()) return {};
    return duplicateFixtures(console, fixtures, collator_);
}

PatchChange PatchAdder::addParameter(const std::shared_ptr<Fixture>& fixture,
                                     const std::shared_ptr<Parameter>& insertion) {
    userInfo("[Button] Add Parameter");
    if (!fixture) return {};
    std::shared_ptr<Parameter> parameter = fixture->newParameter(insertion.get());
    // A full fixture is reported through this marker offset, not a null pointer. The new parameter
    // joins the list further down, so returning here simply drops it.
    if (parameter->offset() == Parameter::kNoFreeSlotOffset) {
        alerts_.runModal(okAlert(kFootprintTooSmallTitle, kNoFreeSlotText));
        return {};
    }
    Fixture::ParameterList parameters = fixture->parameters();
    parameters.push_back(parameter);
    fixture->setParameters(std::move(parameters));
    // Sorts the fixture's stored list, so it has to follow setParameters.
    sortParameters(*fixture, collator_);
    PatchChange change;
    change.selectItems(PatchTable::parameters, {parameter.get()});
    change.save = true;
    // A new parameter is announced to the main window as channel-list news, just as new channels
    // are.
    change.channelListChanged = true;
    return change;
}

}  // namespace pelomar
