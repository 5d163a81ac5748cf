/*
 * Checks how the controller makes, removes and links conversions for selected channels, and how it
 * edits physical data. Each test builds a patch, loads it with showPatch(), selects rows, scripts
 * the alert's answer and then calls the controller. New and removed conversions are checked in the
 * lists handed to the recording window, links on the conversions themselves. The number of saves
 * is checked too, because some commands save by themselves and creation leaves that to the window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "model/Conversion3D.h"
#include "model/OutputSystemType.h"
#include "model/RotationScheme.h"
#include "shell/ports/TableCellRoles.h"
#include "shell/console/ParameterSelectorModel.h"
#include "shell/console/PatchCommandsFixture.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using List = std::vector<std::shared_ptr<Conversion>>;

class ConversionCommandsTest : public test::PatchCommandsFixture {
protected:
    std::vector<std::string> labels(const List& conversions) {
        std::vector<std::string> out;
        for (const auto& conversion : conversions) out.push_back(conversion->label());
        return out;
    }
    // Another name for the base's window pointer, not a copy of it. The base is constructed first,
    // so the reference has something to bind to.
    std::shared_ptr<test::RecordingPatch>& handed = window;
};

TEST_F(ConversionCommandsTest, CreateMakesOneConversionPerParameterAtTheChannelsAddressPlusItsOffset) {
    // The gap between offsets 1 and 16 shows that addresses come from the offset and not from the
    // parameter's place in the list.
    auto spot = fixture("Spot", 20, {parameter("Dim", 0), parameter("Zoom", 1), parameter("Iris", 16)});
    channel(1, spot, 1, 101);
    channel(2);  // no fixture: skipped
    // Comes back below as an exit time of 0.5, that is 500 / 1000, on each conversion made.
    console().setSneakTime(500);
    showPatch();

    // Without a selection there is no question to answer, just the alert, so no answer is
    // scripted.
    controller->createConversionsForChannels(ChannelConversionKind::array);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"No channels selected"});
    EXPECT_TRUE(handed->made.empty());

    select(PatchTable::channels, {0, 1});
    alerts.answer("Cancel");
    controller->createConversionsForChannels(ChannelConversionKind::array);
    // The question counts the selected rows, so it says 2 although channel 2 has no fixture and
    // will yield nothing.
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to create new conversions for all parameters of the 2 selected channel(s)?");
    EXPECT_TRUE(handed->calls.empty());

    alerts.answer("Create");
    controller->createConversionsForChannels(ChannelConversionKind::array);
    ASSERT_EQ(handed->made.size(), 3u);
    EXPECT_THAT(labels(handed->made), ElementsAre("1 - Dim", "1 - Zoom", "1 - Iris"));
    std::vector<std::int64_t> addresses;
    for (const auto& conversion : handed->made) {
        addresses.push_back(conversion->outputAddress());
        EXPECT_EQ(conversion->outputUniverse(), 1);
        EXPECT_EQ(conversion->conversionType(), ConversionType::array);
        EXPECT_EQ(conversion->exitTime(), 0.5);
    }
    // The channel's address 101 plus offsets 0, 1 and 16.
    EXPECT_THAT(addresses, ElementsAre(101, 102, 117));
    EXPECT_TRUE(handed->shadows.empty());
    EXPECT_EQ(store.taken(), 0u) << "the main window saves what it adds";
}

TEST_F(ConversionCommandsTest, RemovalFindsEachPrimaryOnceThroughItsOwnOrItsShadowsChannel) {
    auto spot = fixture("Spot", 4, {parameter("Pan", 0), parameter("Tilt", 1)});
    auto one = channel(1, spot, 1, 1);
    auto two = channel(2, spot, 1, 5);
    auto three = channel(3, spot, 1, 9);
    // Gives a primary on channel 1 with Pan and its shadow on channel 2 with Tilt. Only the
    // primary may turn up in the removal list.
    auto [pairOne, shadowOne] = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, one,
                                                             spot->parameters()[0], two, spot->parameters()[1], 0, "");
    pairOne->setChannel(nullptr);  // reached only through its shadow's channel
    auto onThree = linked(three, spot->parameters()[0]);
    // linked() has already appended onThree to the show. Setting the whole list puts it there
    // once, together with the pair.
    show.setConversions({pairOne, shadowOne, onThree});
    showPatch();
    // Rows 0 and 1 together must give the pair once. Row 0 alone gives an empty list, since the
    // primary no longer points to channel 1, and row 1 alone reaches the primary through the
    // shadow.
    const struct {
        std::vector<std::size_t> rows;
        List found;
    } cases[] = {
        {{0, 1}, {pairOne}},
        {{1}, {pairOne}},
        {{0}, {}},
        {{2}, {onThree}},
    };
    for (const auto& row : cases) {
        select(PatchTable::channels, row.rows);
        alerts.answer("Remove");
        controller->removeConversionsForChannels();
        EXPECT_EQ(handed->removed, row.found);
        // The expected count stays 1 on every pass, so taken() has to report the saves since it
        // was last asked, not a running total.
        EXPECT_EQ(store.taken(), 1u) << "saved after the question, found or not";
    }
}

TEST_F(ConversionCommandsTest, LinkMatchesUnlinkedArrayAndMapConversionsByOutput) {
    // Being 16-bit at offset 2, it is matched by a 16-bit conversion at address 10 + 2 = 12.
    auto wide = parameter("Pan", 2, true);
    auto spot = fixture("Spot", 8, {parameter("Dim", 0), wide});
    auto one = channel(1, spot, 1, 10);
    auto twin = channel(2, spot, 1, 10);  // the same address: the later channel wins
    auto elsewhere = channel(3, spot, 2, 10);
    // Set to the type the conversions below get, so that universe, address and width alone decide
    // the matches.
    for (const auto& on : console().channels()) on->setOutputSystemType(OutputSystemType::sAcn);
    auto make = [this](ConversionType type, std::int64_t universe, std::int64_t address, bool bit16) {
        auto conversion = Conversion::make(type, false, 0);
        conversion->setOutputSystemType(OutputSystemType::sAcn);
        conversion->setOutputUniverse(universe);
        conversion->setOutputAddress(address);
        conversion->setBit16(bit16);
        auto list = show.conversions();
        list.push_back(conversion);
        show.setConversions(list);
        return conversion;
    };
    // Six conversions, two of which link. dim fits at 10 + 0 and pan at 10 + 2 with the same
    // width. narrowPan has pan's address but not its width, aimed is of a type that is not linked
    // this way, taken already has a parameter, and no channel is in universe 3.
    auto dim = make(ConversionType::map, 1, 10, false);
    auto pan = make(ConversionType::arrayIntensity, 1, 12, true);
    auto narrowPan = make(ConversionType::array, 1, 12, false);
    auto aimed = make(ConversionType::sourceTargetDistance, 1, 10, false);
    auto taken = make(ConversionType::array, 1, 10, false);
    taken->setParameter(wide);  // one link is enough to exclude it
    auto otherUniverse = make(ConversionType::array, 3, 10, false);
    showPatch();
    select(PatchTable::channels, {0, 1, 2});
    alerts.answer("Link");
    controller->linkConversionsToChannels();
    EXPECT_EQ(dim->channel(), twin);
    EXPECT_EQ(dim->parameter(), spot->parameters()[0]);
    EXPECT_EQ(pan->channel(), twin);
    EXPECT_EQ(pan->parameter(), wide);
    for (const auto& unlinked : {narrowPan, aimed, otherUniverse}) EXPECT_EQ(unlinked->channel(), nullptr);
    EXPECT_EQ(taken->channel(), nullptr);
    EXPECT_THAT(handed->conversions, ::testing::UnorderedElementsAre(dim, pan)) << "each linked one once";
    EXPECT_EQ(store.taken(), 1u);
    (void)one;
    (void)elsewhere;
}

TEST_F(ConversionCommandsTest, TheSelectorDefaultsToPanAndTiltOnceAndCreatesPairsThenDistances) {
    // Its labels hold both words once, so the defaults are plain here. Wash has two labels with
    // pan and none with tilt, and Bare has no parameters, which covers the fallbacks.
    auto spot = fixture("Spot", 8,
                        {parameter("Intensity", 0), parameter("Pan", 1), parameter("Tilt", 2), parameter("Zoom", 3)});
    auto wash = fixture("Wash", 8, {parameter("Pan Fine", 0), parameter("Pan", 1)});
    auto bare = fixture("Bare", 1);
    channel(1, wash);
    channel(2, spot);
    channel(3, spot);
    channel(4, bare);
    console().setSneakTime(500);
    showPatch();
    select(PatchTable::channels, {0, 1, 2, 3});
    alerts.answer("Create");
    controller->createConversionsForChannels(ChannelConversionKind::panTiltDistance);
    ASSERT_NE(view.selector, nullptr);
    ParameterSelectorModel& selector = *view.selector;
    QAbstractItemModelTester tester(&selector, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Four channels give three rows because channels 2 and 3 share Spot; a choice made in that row
    // counts for both.
    ASSERT_EQ(selector.rows().size(), 3u);
    EXPECT_EQ(selector.rows()[0].fixture, wash) << "in the order the channels first use them";
    EXPECT_EQ(selector.rows()[0].pan->label(), "Pan Fine") << "the first label holding pan";
    EXPECT_EQ(selector.rows()[0].tilt->label(), "Pan Fine") << "none holds tilt: the first";
    EXPECT_EQ(selector.rows()[1].pan->label(), "Pan");
    EXPECT_EQ(selector.rows()[1].tilt->label(), "Tilt");
    // With no parameters there is nothing to choose, so the row stays but its pan is null.
    EXPECT_EQ(selector.rows()[2].pan, nullptr);

    // A choice stays when its cell is made again.
    const QModelIndex washTilt = selector.index(0, static_cast<int>(SelectorColumn::tilt));
    // The value set is an index into the fixture's parameters: 1 is Wash's "Pan".
    ASSERT_TRUE(selector.setData(washTilt, 1));
    // Called only for its effect: if making the cell applied the defaults again, the tilt would
    // fall back to "Pan Fine".
    selector.cell(0, static_cast<int>(SelectorColumn::tilt));
    EXPECT_EQ(selector.rows()[0].tilt->label(), "Pan");
    EXPECT_EQ(selector.data(washTilt, kTableCellSelectedRole).toLongLong(), 1);

    controller->createFromSelector(selector);
    // Channel by channel, the pair comes first and then a distance for each parameter the pair did
    // not use. Wash has none left over, Spot has Intensity and Zoom, and channel 4 yields nothing:
    // 3 pairs and 4 distances.
    EXPECT_THAT(labels(handed->made),
                ElementsAre("1 - Pan Fine/Pan", "2 - Pan/Tilt", "2 - Intensity", "2 - Zoom", "3 - Pan/Tilt",
                            "3 - Intensity", "3 - Zoom"));
    ASSERT_EQ(handed->shadows.size(), 3u) << "one per pair";
    EXPECT_EQ(handed->made[0]->conversionType(), ConversionType::sourceTargetPanTilt);
    EXPECT_EQ(handed->made[2]->conversionType(), ConversionType::sourceTargetDistance);
    EXPECT_EQ(handed->made[0]->exitTime(), 0.5);
}

TEST_F(ConversionCommandsTest, ThePhysicalDataTakesRelativeFiniteEntriesAndTellsAndSaves) {
    auto spot = fixture("Spot", 4);
    spot->setHangToFocus({10, 0, 0});
    auto one = channel(1, spot);
    one->setPose({1, 2, 3, 0, 0, 0});
    showPatch();
    select(PatchTable::channels, {0});
    controller->openPhysicalData(PatchTable::channels, 0);
    const auto channelData = view.physicalData;
    ASSERT_NE(channelData, nullptr);
    controller->openPhysicalData(PatchTable::fixtures, 0);
    const auto fixtureData = view.physicalData;
    EXPECT_EQ(view.selected[PatchTable::fixtures], std::vector<std::size_t>{0});
    // Set after both editors are open, so the count of change lines below covers the entries
    // alone.
    markLog();
    // A doubled sign works on the current value: "++10" on 3 gives 13, "--2.5" on 10 gives 7.5. An
    // entry that is not finite keeps the old value: "nan", "1e400", which is beyond a double, and
    // "1e39", which is beyond a float's largest value of about 3.4e38. The last row asks the
    // channel's editor for a fixture field and gets empty text.
    const struct {
        std::shared_ptr<PhysicalDataEditor> editor;
        PhysicalComponent component;
        const char* text;
        const char* shown;
    } cases[] = {
        {channelData, PhysicalComponent::positionZ, "++10", "13"},
        {fixtureData, PhysicalComponent::hangToFocusX, "--2.5", "7.5"},
        {channelData, PhysicalComponent::rotationY, "nan", "0"},
        {channelData, PhysicalComponent::positionX, "1e400", "1"},
        {fixtureData, PhysicalComponent::hangToFocusY, "1e39", "0"},
        {fixtureData, PhysicalComponent::hangToFocusZ, "0.1", "0.1"},
        {channelData, PhysicalComponent::hangToFocusZ, "5", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.editor->commit(row.component, row.text), row.shown);
    }
    EXPECT_EQ(one->pose(), (Pose{1, 2, 13, 0, 0, 0}));
    EXPECT_EQ(spot->hangToFocus(), (HangToFocus{7.5f, 0, 0.1f}));
    // Seven entries, less the one for the wrong object. The six split evenly, three to the channel
    // and three to the fixture, which the two counts below rely on.
    EXPECT_EQ(store.taken(), 6u) << "a kept value is saved too; the other object's field is not";
    EXPECT_EQ(std::count(handed->calls.begin(), handed->calls.end(), "channels"), 3);
    EXPECT_EQ(std::count(handed->calls.begin(), handed->calls.end(), "fixturePhysicalData"), 3);
    EXPECT_EQ(changeLines().size(), 6u);

    channelData->chooseRotationScheme(5);
    EXPECT_EQ(one->rotationScheme(), RotationScheme::zyx);
    EXPECT_EQ(channelData->rotationSchemeIndex(), 5u);
    // Opening an editor logs a button line; neither the entries nor the rotation scheme add one.
    EXPECT_THAT(userLines(), ElementsAre("[Button] Channel Physical Data", "[Button] Fixture Physical Data"));
}

}  // namespace
}  // namespace pelomar
