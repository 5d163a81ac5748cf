/*
 * Turns copied identifiers into duplicates in the focused table and returns a PatchChange with the
 * rows to select and whether to save. Identifiers are looked up in the live console at paste time,
 * so the copies show the items as they are now, not as they were when copied. A default
 * PatchChange means nothing was pasted. New items are selected by identity, since sorting may move
 * them.
 */
#include "shell/console/PatchPaster.h"

#include <algorithm>

#include "app/General/Log.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/ChannelListParser.h"
#include "shell/console/PatchAdder.h"
#include "shell/console/PatchEditor.h"
#include "shell/console/PatchOrder.h"
#include "shell/ports/AlertPanel.h"

namespace pelomar {

namespace {

// The result follows the list's order, not that of the identifiers. An identifier given twice
// yields its item once, and one with no item yields nothing.
template <typename T>
std::vector<std::shared_ptr<T>> named(const std::vector<std::shared_ptr<T>>& list, const std::vector<Uuid>& identifiers) {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& item : list)
        if (std::find(identifiers.begin(), identifiers.end(), item->identifier()) != identifiers.end())
            found.push_back(item);
    return found;
}

}  // namespace

PatchChange PatchPaster::paste(PatchTable table, Console& console, const std::vector<Uuid>& identifiers,
                               const PasteTarget& target) {
    if (identifiers.empty()) return {};
    switch (table) {
        case PatchTable::fixtures: return pasteFixtures(console, identifiers, target);
        case PatchTable::parameters: return pasteParameters(console, identifiers, target);
        case PatchTable::channels: return pasteChannels(console, identifiers);
    }
    return {};
}

PatchChange PatchPaster::pasteFixtures(Console& console, const std::vector<Uuid>& identifiers,
                                       const PasteTarget& target) {
    const auto sources = named(console.fixtures(), identifiers);
    // With no copied fixture left, the identifiers may still name parameters, so a paste in the
    // fixtures table can fill the selected fixture.
    if (sources.empty()) return pasteParameters(console, identifiers, target);
    userInfo("[Button] Paste Fixtures");
    return duplicateFixtures(console, sources, collator_);
}

PatchChange PatchPaster::pasteParameters(Console& console, const std::vector<Uuid>& identifiers,
                                         const PasteTarget& target) {
    std::vector<std::shared_ptr<Parameter>> sources;
    // Sources may come from several fixtures, the target among them. They are gathered in full
    // before the target's list changes, so copies never become sources.
    for (const auto& fixture : console.fixtures())
        for (const auto& parameter : named(fixture->parameters(), identifiers)) sources.push_back(parameter);
    const std::shared_ptr<Fixture>& fixture = target.fixture;
    if (!fixture || target.selectedFixtureRows != 1 || sources.empty()) return {};
    userInfo("[Button] Paste Parameters");
    std::vector<std::shared_ptr<Parameter>> copies;
    bool placed = true;
    for (const auto& source : sources) {
        // Each copy joins the fixture's list before the next is made, so the next search for a
        // free slot counts it as taken. The loop runs on after a failure, and one failure leaves
        // placed false.
        copies.push_back(fixture->pastedParameter(*source, target.insertion.get()));
        placed = placed && copies.back()->offset() != Parameter::kNoFreeSlotOffset;
        Fixture::ParameterList list = fixture->parameters();
        list.push_back(copies.back());
        fixture->setParameters(std::move(list));
    }
    if (!placed) {
        Fixture::ParameterList list = fixture->parameters();
        // Takes out all the copies by pointer, including those that did find a slot. If three are
        // pasted and only the last finds none, all three go and the fixture's earlier parameters
        // stay.
        std::erase_if(list, [&copies](const auto& parameter) {
            return std::find(copies.begin(), copies.end(), parameter) != copies.end();
        });
        fixture->setParameters(std::move(list));
        alerts_.runModal(okAlert(kFootprintTooSmallTitle, kNoFreeSlotText));
        return {};
    }
    sortParameters(*fixture, collator_);
    PatchChange change;
    change.selectItems(PatchTable::parameters, identities(copies));
    change.save = true;
    change.channelListChanged = true;
    return change;
}

PatchChange PatchPaster::pasteChannels(Console& console, const std::vector<Uuid>& identifiers) {
    Console::ChannelList channels = console.channels();
    const auto sources = named(channels, identifiers);
    if (sources.empty()) return {};
    userInfo("[Button] Paste Channels");
    if (channels.empty()) return {};
    // The live list is kept sorted by number, so the last channel has the highest.
    const std::int64_t last = channels.back()->number();
    const auto count = static_cast<std::int64_t>(sources.size());
    // Subtracting the count avoids overflow in last + count. Were the largest number 100, two
    // copies after 98 would pass as 99 and 100, and three would be refused.
    if (count > ChannelListParser::kMaximumChannels || last > ChannelListParser::kLargestNumber - count) {
        alerts_.runModal(okAlert(ChannelListParser::kTooManyTitle, ChannelListParser::kTooManyText));
        return {};
    }
    PatchChange change;
    // With 12 as the highest number, three copies become 13, 14 and 15 in the order of their
    // sources.
    for (std::int64_t i = 0; i < count; ++i)
        change.channelInfo.push_back(std::make_shared<Channel>(last + 1 + i, *sources[static_cast<std::size_t>(i)]));
    channels.insert(channels.end(), change.channelInfo.begin(), change.channelInfo.end());
    sortChannelList(channels);
    console.setChannels(std::move(channels));
    change.selectItems(PatchTable::channels, identities(change.channelInfo));
    change.save = true;
    change.channelListChanged = true;
    return change;
}

}  // namespace pelomar
