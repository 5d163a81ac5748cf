/*
 * Checks the commands on the three patch tables: adding, copying, pasting and removing channels,
 * fixtures and parameters. Tests select rows, script the alert's answer where a question comes,
 * run the command and compare the show with the view's selection, the window's calls, the log and
 * the saves. Refused commands are checked as closely as accepted ones: they have to leave the show
 * as it was and save nothing. Removal gets the most cases, since it unlinks conversions, edits
 * capture sets and must cope with a show that changes while the question is up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/CaptureSet.h"
#include "model/TargetChannels.h"
#include "shell/console/PatchCommandsFixture.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using Rows = std::vector<std::size_t>;

class PatchCommandsTest : public test::PatchCommandsFixture {};

TEST_F(PatchCommandsTest, AChannelListAddsItsChannelsSelectedAndAsksTheConsoleAboutThem) {
    channel(3);
    channel(30);
    showPatch();
    markLog();
    // 1 through 2, plus 4, less 2, leaves 1 and 4. Sorted in among 3 and 30 they land on rows 0
    // and 2, which is the selection expected below.
    controller->addChannel("1>2+4-2");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 3, 4, 30}));
    EXPECT_EQ(view.selected[PatchTable::channels], (Rows{0, 2}));
    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(store.taken(), 1u);
    EXPECT_THAT(window->calls, ElementsAre("channelList"));
    // One request for the whole entry, not one per channel, and only for the new channels.
    ASSERT_EQ(network.channelInfoRequests.size(), 1u);
    ASSERT_EQ(network.channelInfoRequests[0].size(), 2u);
    EXPECT_EQ(network.channelInfoRequests[0][0]->number(), 1);
    EXPECT_EQ(network.channelInfoRequests[0][1]->number(), 4);
    EXPECT_EQ(network.channelInfoRequests[0][0]->universe(), 0) << "unpatched";
    EXPECT_EQ(userLines(), std::vector<std::string>{"[Button] Add Channel"});
    EXPECT_TRUE(changeLines().empty()) << "new channels write no change lines";

    // Adds nothing, yet empties the field, clears the selection and saves.
    controller->addChannel("5-5");
    EXPECT_EQ(numbers().size(), 4u);
    // Rows 0 and 2 were selected before, so an empty list here means the view was told to clear
    // them.
    EXPECT_EQ(view.selected[PatchTable::channels], Rows{});
    EXPECT_EQ(view.clears, 2);
    EXPECT_EQ(store.taken(), 1u);
}

TEST_F(PatchCommandsTest, ARefusedChannelListKeepsTheFieldAndChangesNothing) {
    channel(7);
    showPatch();
    // "5>9" runs over the existing 7. The other two entries come to 100001 numbers, the last as
    // 60000 + 40001, so the limit holds for the sum and not per range. Both also contain 7, yet
    // the count is what gets reported.
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"5>9", "Duplicate channels entered"},
        {"1>100001", "Too many channels"},
        {"1>60000+70000>110000", "Too many channels"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        // Titles pile up from pass to pass, so they are cleared to see this entry's alert alone.
        alerts.shown.clear();
        controller->addChannel(row.text);
        EXPECT_EQ(alerts.titles(), std::vector<std::string>{row.title});
        EXPECT_EQ(numbers(), std::vector<std::int64_t>{7});
    }
    // The field keeps its text so that the operator can correct it, unlike "5-5" above, which is
    // accepted and empties it.
    EXPECT_EQ(view.clears, 0);
    EXPECT_EQ(store.taken(), 0u);
    EXPECT_TRUE(network.channelInfoRequests.empty());
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(PatchCommandsTest, AChannelListIgnoresNumbersAboveTheLargestWithoutAMessage) {
    showPatch();
    // 1000000000 is one above the largest number. The range "2>1000000000" loses its end and takes
    // away 2 alone; cut to the limit instead, it would have taken 3 as well.
    controller->addChannel("1>3-2>1000000000+1000000000");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 3}));
    // Far too long for any integer type, it has to be dropped like any other number that is too
    // large, without overflowing into a small one. The field is still emptied, which makes the
    // second clear.
    controller->addChannel(std::string(32'767, '9'));
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 3}));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(view.clears, 2);
}

TEST_F(PatchCommandsTest, NewAndCopiedFixturesGetUniqueLabelsAndTheirRowsSelected) {
    for (int i = 0; i < 3; ++i) controller->addFixture();
    std::vector<std::string> labels;
    for (const auto& fixture : console().fixtures()) labels.push_back(fixture->label());
    EXPECT_THAT(labels, ElementsAre("New Fixture", "New Fixture (1)", "New Fixture (2)"));
    // Each new fixture replaces the selection, so only the last one's row is left.
    EXPECT_EQ(view.selected[PatchTable::fixtures], Rows{2});
    EXPECT_EQ(store.taken(), 3u);
    EXPECT_TRUE(window->calls.empty()) << "the main window is not told";

    // Starts over with an empty patch; the log is not reset, so the user lines at the end include
    // the three additions.
    console().setFixtures({});
    fixture("Wash", 4, {parameter("Dim", 0)});
    fixture("Spot", 4);
    showPatch();
    select(PatchTable::fixtures, {0, 1});
    controller->copyFixture();
    labels.clear();
    for (const auto& fixture : console().fixtures()) labels.push_back(fixture->label());
    // The list ends up in label order, although Wash was added first, and each copy stands behind
    // its original. The copies are therefore on rows 1 and 3.
    EXPECT_THAT(labels, ElementsAre("Spot", "Spot (1)", "Wash", "Wash (1)"));
    EXPECT_EQ(view.selected[PatchTable::fixtures], (Rows{1, 3}));
    EXPECT_EQ(console().fixtures()[3]->parameters()[0]->label(), "Dim");
    // A copied fixture gets parameters of its own. If they were shared, editing the copy would
    // change the original.
    EXPECT_NE(console().fixtures()[3]->parameters()[0], console().fixtures()[2]->parameters()[0]);
    EXPECT_THAT(userLines(), ElementsAre("[Button] Add Fixture", "[Button] Add Fixture", "[Button] Add Fixture",
                                         "[Button] Copy Fixture"));
}

TEST_F(PatchCommandsTest, AddParameterTakesTheFirstFreeSlotBehindTheSelectedRowOrSaysTheFootprintIsTooSmall) {
    auto virtualOne = parameter("V", Parameter::kVirtualOffset);
    // A footprint of 4 has slots 0 to 3, and A takes slot 1. Slot 0 is left free on purpose, to
    // show that the search does not go back to it.
    auto lamp = fixture("Lamp", 4, {parameter("A", 1), virtualOne});
    showPatch();
    select(PatchTable::fixtures, {0});
    // A virtual parameter has no slot to search from, so the search starts behind A at 1 and finds
    // 2. The new parameter then stands between A and V, on row 1.
    select(PatchTable::parameters, {1});  // the virtual one
    controller->addParameter();
    ASSERT_EQ(lamp->parameters().size(), 3u);
    EXPECT_EQ(lamp->parameters()[1]->offset(), 2) << "from the last slotted parameter's offset";
    EXPECT_EQ(view.selected[PatchTable::parameters], Rows{1});
    EXPECT_THAT(window->calls, ElementsAre("channelList"));
    EXPECT_EQ(store.taken(), 1u);

    // Slots are now 0 to 2, with 1 and 2 taken. Slot 0 is still free, but it lies in front of
    // where the search starts, so the command is refused.
    lamp->setFootprint(3);
    controller->addParameter();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Footprint too small"});
    EXPECT_EQ(lamp->parameters().size(), 3u);
    EXPECT_EQ(store.taken(), 0u);
}

TEST_F(PatchCommandsTest, RemovingAFixtureUnlinksItsConversionsAndLeavesItsChannelsWithout) {
    auto dim = parameter("Dim", 0);
    auto wash = fixture("Wash", 2, {dim});
    auto one = channel(1, wash, 1, 1);
    auto two = channel(2, wash, 1, 3);
    // Two conversions are linked to a channel and the parameter, the third to a channel alone. All
    // three use the fixture, so the question has to say 3.
    std::vector<std::shared_ptr<Conversion>> conversions{linked(one, dim), linked(two, dim), linked(two)};
    for (const auto& conversion : conversions) {
        // Set apart from the channels' own addressing: the first conversion's channel is at
        // address 1, so a 3 found afterwards was kept and not worked out again.
        conversion->setOutputUniverse(1);
        conversion->setOutputAddress(3);
    }
    showPatch();
    select(PatchTable::fixtures, {0});
    markLog();
    alerts.answer("Remove");
    controller->deleteRows(PatchTable::fixtures, std::nullopt);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Remove fixtures?");
    EXPECT_EQ(alerts.shown[0].text,
              "Are you sure you wish to remove this fixture? This cannot be undone.\n\nThis fixture is being used by 3 "
              "conversion(s) which upon deletion will no longer be linked to the channels using this fixture. "
              "Addressing of these conversions will be retained and made absolute.");
    for (const auto& conversion : conversions) {
        // Losing the fixture costs a conversion both links, the channel too, although the channel
        // itself stays in the console.
        EXPECT_EQ(conversion->channel(), nullptr);
        EXPECT_EQ(conversion->parameter(), nullptr);
        EXPECT_EQ(conversion->outputUniverse(), 1);
        EXPECT_EQ(conversion->outputAddress(), 3);
    }
    EXPECT_EQ(one->fixture(), nullptr);
    EXPECT_EQ(two->fixture(), nullptr);
    const auto lines = changeLines();
    // Looks for the two lines, one per channel, by start and content, so other change lines from
    // the removal do not matter.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.rfind("[Channel] ", 0) == 0 &&
                                       line.find(" : Fixture : \"removed\"") != std::string::npos;
                            }),
              2);
    EXPECT_TRUE(console().fixtures().empty());
    EXPECT_EQ(view.selected[PatchTable::fixtures], Rows{}) << "no row is left to select";
    // The button line is there whether or not the operator agrees; the action line names the rows
    // that were in fact removed.
    EXPECT_THAT(userLines(), ElementsAre("[Button] Remove Fixture", "[Action] Remove Fixtures indexes 0"));
    EXPECT_EQ(store.taken(), 1u);
}

TEST_F(PatchCommandsTest, TheRemovalQuestionsCountTheLinkedConversions) {
    auto dim = parameter("Dim", 0);
    auto wash = fixture("Wash", 2, {dim, parameter("Pan", 1)});
    auto one = channel(1, wash, 1, 1);
    channel(2, wash, 1, 3);
    showPatch();
    // Channel 2 and Pan have no conversions, so asking about them alone leaves out the second
    // paragraph even while others are linked. The channel title follows the number of rows,
    // whereas the fixture and parameter titles stay plural for a single one.
    const struct {
        PatchTable table;
        Rows rows;
        bool linked;
        const char* title;
        const char* text;
    } cases[] = {
        {PatchTable::channels, {1}, false, "Remove channel?",
         "Are you sure you wish to remove this channel? This cannot be undone."},
        {PatchTable::channels, {0, 1}, true, "Remove channels?",
         "Are you sure you wish to remove these channels? This cannot be undone.\n\nThese channels are being used by 2 "
         "conversion(s) which upon deletion will no longer be linked to these channels. Addressing of these "
         "conversions will be retained and made absolute."},
        {PatchTable::channels, {0}, true, "Remove channel?",
         "Are you sure you wish to remove this channel? This cannot be undone.\n\nThis channel is being used by 2 "
         "conversion(s) which upon deletion will no longer be linked to this channel. Addressing of these conversions "
         "will be retained and made absolute."},
        {PatchTable::fixtures, {0}, false, "Remove fixtures?",
         "Are you sure you wish to remove this fixture? This cannot be undone."},
        {PatchTable::parameters, {1}, true, "Remove parameters?",
         "Are you sure you wish to remove this parameter? This cannot be undone."},
        {PatchTable::parameters, {0, 1}, true, "Remove parameters?",
         "Are you sure you wish to remove these parameters? This cannot be undone.\n\nThese parameters are being used "
         "by 2 conversion(s) which upon deletion will no longer be linked to the channels using this fixture. "
         "Addressing of these conversions will be retained and made absolute."},
    };
    // The parameters table shows the selected fixture's parameters, so a fixture is needed before
    // parameter rows mean anything.
    select(PatchTable::fixtures, {0});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        // Each case starts without conversions; left over from the pass before, they would raise
        // the count in the text.
        show.setConversions({});
        if (row.linked) {
            // Both share one channel and one parameter, so the 2 in the texts counts conversions
            // and not the channels or parameters they hang on.
            linked(one, dim);
            linked(one, dim);
        }
        select(row.table, row.rows);
        alerts.shown.clear();
        alerts.answer("Cancel");
        controller->deleteRows(row.table, std::nullopt);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, row.title);
        EXPECT_EQ(alerts.shown[0].text, row.text);
        // The order matters as well, because the panel answers with the index of a button.
        EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Remove", "Cancel"}));
    }
    EXPECT_EQ(console().channels().size(), 2u) << "Cancel removes nothing";
    EXPECT_EQ(store.taken(), 0u);
}

TEST_F(PatchCommandsTest, ChannelsGoByTheSelectionAndLeaveTheCaptureSetsAndTheRowAboveSelected) {
    for (int n = 1; n <= 8; ++n) channel(n);
    auto set = std::make_shared<CaptureSet>();
    auto entry = std::make_shared<TargetChannels>();
    // Holds channel numbers, not pointers, so removed channels have to be taken out by number: 2
    // and 3 go, 1 and 7 stay.
    entry->setChannels({1, 2, 3, 7});
    set->setTargets({entry});
    console().setCaptureSets({set});
    showPatch();
    select(PatchTable::channels, {1, 2});
    alerts.answer("Remove");
    // Row 5 is channel 6, which has to survive: for channels the selected rows are removed,
    // whatever was clicked.
    controller->deleteRows(PatchTable::channels, 5);  // a clicked row outside the selection
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 4, 5, 6, 7, 8}));
    EXPECT_EQ(entry->channels(), (std::vector<std::int64_t>{1, 7}));
    // One above the clicked row 5, as a plain row number in the shortened list, where channel 7
    // now stands.
    EXPECT_EQ(view.selected[PatchTable::channels], Rows{4});
    EXPECT_EQ(userLines().back(), "[Action] Remove Channels indexes 1, 2");

    select(PatchTable::channels, {0, 1});
    alerts.answer("Remove");
    // Without a clicked row the selection decides. Channels 1 and 4 go from the top, and there is
    // no row above them to select.
    controller->deleteRows(PatchTable::channels, std::nullopt);
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{5, 6, 7, 8}));
    EXPECT_EQ(view.selected[PatchTable::channels], Rows{0}) << "the top row while rows remain";

    // A clicked fixture row outside the selection is removed alone.
    fixture("A", 1);
    fixture("B", 1);
    showPatch();
    select(PatchTable::fixtures, {0});
    alerts.answer("Remove");
    // Unlike channels, fixtures go by the click: B on row 1 is removed and the selected A stays.
    controller->deleteRows(PatchTable::fixtures, 1);
    ASSERT_EQ(console().fixtures().size(), 1u);
    EXPECT_EQ(console().fixtures()[0]->label(), "A");
}

TEST_F(PatchCommandsTest, WhatTheQuestionAskedAboutIsFoundAgainAfterIt) {
    auto one = channel(1);
    auto two = channel(2);
    channel(3);
    showPatch();
    select(PatchTable::channels, {0, 1});
    // Runs while the question is up, and its lookup of row 2 happens then, giving channel 3.
    // Channel 2 moves from row 1 to row 0.
    modal.meanwhile = [&] { console().setChannels({two, console().channels()[2]}); };  // channel 1 goes elsewhere
    alerts.answer("Remove");
    controller->deleteRows(PatchTable::channels, std::nullopt);
    // Removing by the old rows 0 and 1 would have taken channel 3 too. The controller has to hold
    // on to the channels it asked about and skip those already gone.
    EXPECT_EQ(numbers(), std::vector<std::int64_t>{3});
    EXPECT_EQ(userLines().back(), "[Action] Remove Channels indexes 0") << "the row channel 2 stood at then";
    (void)one;
}

TEST_F(PatchCommandsTest, CopyWritesTheIdentifiersOfTheActedOnRows) {
    auto first = channel(1);
    auto second = channel(2);
    showPatch();
    // Something to lose, so that an empty copy which cleared the pasteboard would be noticed.
    pasteboard.setString("earlier");
    controller->copyRows(PatchTable::channels, std::nullopt);
    EXPECT_EQ(pasteboard.string(), "earlier") << "nothing acted on: untouched";
    select(PatchTable::channels, {0, 1});
    controller->copyRows(PatchTable::channels, std::nullopt);
    // Identifiers in row order, joined by commas. Since they name objects and hold no data, a
    // later paste has to look them up in the show.
    EXPECT_EQ(pasteboard.string(), first->identifier().toString() + "," + second->identifier().toString());
    controller->copyRows(PatchTable::channels, 1);
    EXPECT_EQ(pasteboard.string(), first->identifier().toString() + "," + second->identifier().toString())
        << "a clicked row inside the selection copies the selection";
    EXPECT_EQ(userLines().back(), "[Button] Copy Channels");
}

TEST_F(PatchCommandsTest, PastedFixturesAndChannelsAreDuplicatesOfWhatStillExists) {
    auto wash = fixture("Wash", 4, {parameter("Dim", 0)});
    auto gone = fixture("Gone", 4);
    showPatch();
    // Wash is listed twice and Gone will no longer exist, so each paste has one fixture to
    // duplicate.
    pasteboard.writeIdentifiers(std::vector<Uuid>{wash->identifier(), gone->identifier(), wash->identifier()});
    console().setFixtures({wash});
    showPatch();
    controller->paste(PatchTable::fixtures);
    // The pasteboard is not used up by a paste. The second copy has to step past "Wash (1)" to
    // find a free label.
    controller->paste(PatchTable::fixtures);
    std::vector<std::string> labels;
    for (const auto& fixture : console().fixtures()) labels.push_back(fixture->label());
    EXPECT_THAT(labels, ElementsAre("Wash", "Wash (1)", "Wash (2)"));
    EXPECT_EQ(view.selected[PatchTable::fixtures], Rows{2});

    auto three = channel(3, wash, 1, 1);
    auto five = channel(5, wash, 1, 9);
    channel(120);
    showPatch();
    // The last identifier belongs to no object and is passed over; the other two still paste.
    pasteboard.writeIdentifiers(std::vector<Uuid>{five->identifier(), three->identifier(), Uuid::generate()});
    controller->paste(PatchTable::channels);
    // New numbers continue from the highest, 120, and do not fill the gap at 4.
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{3, 5, 120, 121, 122}));
    const auto copyOfThree = console().channels()[3];
    // A copy refers to the same fixture object but starts with universe and address 0, so it does
    // not share its original's output.
    EXPECT_EQ(copyOfThree->fixture(), wash);
    EXPECT_EQ(copyOfThree->universe(), 0);
    EXPECT_EQ(copyOfThree->address(), 0);
    EXPECT_EQ(console().channels()[4]->fixture(), wash);
    EXPECT_EQ(view.selected[PatchTable::channels], (Rows{3, 4}));
    ASSERT_EQ(network.channelInfoRequests.size(), 1u);
    EXPECT_EQ(network.channelInfoRequests[0].size(), 2u);

    // Past the largest number the paste is refused.
    channel(999'999'999);
    // The next number would be 1000000000, past the limit. The count of 6 below is the five
    // channels from before plus this one, so no part of the paste was kept.
    showPatch();
    controller->paste(PatchTable::channels);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Too many channels"});
    EXPECT_EQ(numbers().size(), 6u);
    // The refused paste is logged as well, since it had something to paste.
    EXPECT_THAT(userLines(), ElementsAre("[Button] Paste Fixtures", "[Button] Paste Fixtures", "[Button] Paste Channels",
                                         "[Button] Paste Channels"));

    pasteboard.writeIdentifiers(std::vector<Uuid>{Uuid::generate()});
    controller->paste(PatchTable::channels);
    EXPECT_EQ(userLines().size(), 4u) << "nothing left to paste: not even a log line";
}

TEST_F(PatchCommandsTest, PastedParametersTakeFreeSlotsOfTheirWidthOrTheWholePasteIsTakenBack) {
    auto a = parameter("A", 0);
    auto b = parameter("B", 1);
    auto c = parameter("C", 2);
    auto wide = parameter("W", 0, true);
    auto source = fixture("Source", 8, {a, b, c, wide});
    // X and Y leave slots 1 and 3 free. They are not neighbours, so they hold two 8-bit parameters
    // but not one 16-bit parameter.
    auto target = fixture("Target", 4, {parameter("X", 0), parameter("Y", 2)});
    showPatch();
    select(PatchTable::fixtures, {1});  // Target
    // The refused cases come first and have to leave Target as it was, because the last case
    // counts on finding both slots free. There A takes slot 1 and B slot 3.
    const struct {
        const char* name;
        std::vector<std::shared_ptr<Parameter>> pasted;
        std::vector<std::int64_t> offsets;  // none: taken back
    } cases[] = {
        {"three into two free slots", {a, b, c}, {}},
        {"16-bit where no two slots are free", {wide}, {}},
        {"two into two", {a, b}, {0, 1, 2, 3}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        alerts.shown.clear();
        std::vector<Uuid> identifiers;
        for (const auto& parameter : row.pasted) identifiers.push_back(parameter->identifier());
        pasteboard.writeIdentifiers(identifiers);
        // With the fixtures table focused and no fixture copied, the parameters paste.
        controller->paste(PatchTable::fixtures);
        std::vector<std::int64_t> offsets;
        for (const auto& parameter : target->parameters()) offsets.push_back(parameter->offset());
        if (row.offsets.empty()) {
            EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Footprint too small"});
            EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 2}));
            // The paste is undone before anything is written, so a refusal costs no save.
            EXPECT_EQ(store.taken(), 0u);
        } else {
            EXPECT_TRUE(alerts.shown.empty());
            EXPECT_EQ(offsets, row.offsets);
            // Rows follow the offsets, so the parameters at slots 1 and 3 are also on rows 1 and
            // 3.
            EXPECT_EQ(view.selected[PatchTable::parameters], (Rows{1, 3}));
            EXPECT_EQ(store.taken(), 1u);
        }
    }
    std::vector<std::string> labels;
    for (const auto& parameter : target->parameters()) labels.push_back(parameter->label());
    // Pasted parameters keep their labels, and the list stays in slot order instead of having them
    // at its end.
    EXPECT_THAT(labels, ElementsAre("X", "A", "Y", "B"));
}

}  // namespace
}  // namespace pelomar
