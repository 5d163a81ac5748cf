/*
 * Drives the array and map window models of desk sync through captures with fakes in place of the
 * console, the view and the clock. The fixture hands those fakes to a model, loads it with a
 * recording view, then plays operator and console: it announces selected conversions, presses
 * points, and changes the link or the capture sets. Results are read from the last state shown,
 * from the transcript that the desk and level fakes share, and from saves, alerts and log lines.
 * Queued work runs on manual queues, so a test has to call settle before it looks at anything the
 * model does later.
 */
#include "shell/desk_sync/DeskSyncWindowModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "shell/desk_sync/CaptureSetsFixture.h"
#include "shell/desk_sync/DeskSyncFakes.h"

namespace pelomar {
namespace {

using test::listedConversion;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = ConsoleConnectionStatus;

// Keeps the latest state alone, so an expectation sees what was shown last and not the steps
// before it. Closings are counted, which tells one close from two.
struct RecordingDeskView final : DeskSyncView {
    void showState(const DeskSyncState& shown) override { state = shown; }
    void closeWindow() override { ++closes; }
    DeskSyncState state;
    int closes = 0;
};

class DeskSyncWindowModelTest : public test::CaptureSetsFixture {
protected:
    // The show is passed as a function that returns a reference, so the model asks for it when
    // needed. Designated initialisers must stay in the order in which the fields of Services are
    // declared.
    DeskSyncWindowModel::Services services() {
        return {.show = [this]() -> Settings& { return show; },
                .store = store,
                .runStore = runStore,
                .alerts = alerts,
                .network = network,
                .commands = desk,
                .levels = levels,
                .main = main,
                .queue = queue};
    }
    // Builds the model and loads it as its window would, then settles so that work queued while
    // loading is done before the test acts. The view is a fixture member and outlives the test
    // body that holds the model.
    template <typename Model>
    std::shared_ptr<Model> open() {
        auto model = Model::make(services());
        model->viewDidLoad(&view, display, selection);
        settle();
        return model;
    }
    // Runs the queues for the given span of fake time. The default of 0 advances no time and
    // serves for work that is already due, while captures need thousands of milliseconds.
    void settle(long ms = 0) {
        dispatch::runFor(clock, {&main, &queue, &selectionQueue, &displayDelegates}, std::chrono::milliseconds(ms));
    }
    void select(std::vector<std::shared_ptr<Conversion>> conversions) {
        selection.notify(std::move(conversions));
        settle();
    }
    // Collects the indexes of the enabled points among the 27 of the grid. Points 0 to 8 make up
    // the XZ plane, and the points along Y lie 9 apart: 0, 9 and 18.
    std::vector<int> enabledButtons() const {
        std::vector<int> points;
        for (int i = 0; i < 27; ++i)
            if (view.state.grid[static_cast<std::size_t>(i)].enabled) points.push_back(i);
        return points;
    }
    // An array set of kind Preset over channels 5 and 6 with the given dimensions.
    std::shared_ptr<CaptureSet> arraySet(const std::string& label, Dimensions dimensions) {
        auto set = addSet(ConversionTypeGroup::array, label, CaptureSetTarget::all);
        set->setDimensions(dimensions);
        // All 27 entries are filled whatever the dimensions, so a twoXZ set holds entries beyond
        // the 9 points its grid enables. The text counts from one: entry 0 reads "1".
        for (int i = 0; i < 27; ++i) setEntry(*set, static_cast<std::size_t>(i), std::to_string(i + 1), {5, 6});
        return set;
    }

    dispatch::ManualQueue queue{"com.brenholt.Pelomar.deskSyncQueue", clock};
    dispatch::ManualQueue selectionQueue{"selection", clock};
    // Takes the queue above it in its constructor, and members are built in declaration order, so
    // selectionQueue must stay declared first.
    ConversionSelection selection{selectionQueue};
    // Shared by the desk and level fakes, so commands and reads land in one list in the order they
    // happen. It must be declared before both, since each takes it when built.
    test::Transcript transcript;
    test::RecordingDesk desk{clock, transcript};
    test::TableLevels levels{clock, transcript};
    test::CountingShowStore runStore;
    RecordingDeskView view;
};

TEST_F(DeskSyncWindowModelTest, ListsOnlyAddressedConversionsOfItsTypes) {
    // Address 9998 is listed and 9999 is not, and universe 0 keeps a conversion out even with a
    // usable address. The last row has a good address but a type that belongs to neither variant.
    struct Case {
        ConversionType type;
        std::int64_t universe;
        std::int64_t address;
        bool array;
        bool map;
    } cases[] = {
        {ConversionType::array, 1, 9998, true, false},
        {ConversionType::arrayIntensity, 1, 1, true, false},
        {ConversionType::array, 1, 9999, false, false},
        {ConversionType::array, 0, 10, false, false},
        {ConversionType::mapIntensity, 2, 20, false, true},
        {ConversionType::map, 0, 20, false, false},
        {ConversionType::sourceTargetPanTilt, 1, 1, false, false},
    };
    for (const Case& row : cases) {
        const auto conversion = listedConversion(row.type, 1, row.universe, row.address, Dimensions::oneX);
        EXPECT_EQ(DeskSyncWindowModel::isListed(DeskSyncVariant::array, *conversion), row.array);
        EXPECT_EQ(DeskSyncWindowModel::isListed(DeskSyncVariant::map, *conversion), row.map);
    }
}

TEST_F(DeskSyncWindowModelTest, TheGridFollowsTheListedDimensionsAndOneDimensionSetGetsSets) {
    console().setAutoCapture(true);
    const auto set = arraySet("Front", Dimensions::twoXZ);
    // An empty label is offered as "No Label" further down. The set after this one has other
    // dimensions and must stay out of the list.
    arraySet("", Dimensions::twoXZ);
    arraySet("Other grid", Dimensions::oneY);
    const auto model = open<DeskSyncArrayModel>();
    // Nothing is selected yet, so no point is enabled, and the title says Manual although auto
    // capture is already on.
    EXPECT_THAT(enabledButtons(), IsEmpty());
    EXPECT_EQ(view.state.title, "sACN Capture Array [Manual]");
    EXPECT_THAT(view.state.setTitles, ElementsAre("No valid sets"));

    const auto a = listedConversion(ConversionType::array, 5, 1, 10, Dimensions::twoXZ);
    const auto b = listedConversion(ConversionType::array, 6, 1, 12, Dimensions::twoXZ);
    const auto c = listedConversion(ConversionType::arrayIntensity, 5, 1, 14, Dimensions::twoXZ);
    select({a, b, c});
    EXPECT_THAT(enabledButtons(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_THAT(view.state.setTitles, ElementsAre("Front", "No Label"));
    EXPECT_EQ(view.state.title, "sACN Capture Array [Auto]");
    EXPECT_TRUE(view.state.captureAllEnabled);
    EXPECT_EQ(model->conversionsModel().rowCount(), 3);

    // The fourth conversion brings a second kind of dimensions. The grid becomes the union, 0 to 8
    // plus 9 and 18, but no single set fits both kinds, so none is offered and Capture All is
    // disabled.
    select({a, b, c, listedConversion(ConversionType::array, 5, 1, 16, Dimensions::oneY)});
    EXPECT_THAT(enabledButtons(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 18));
    EXPECT_THAT(view.state.setTitles, ElementsAre("No valid sets"));
    EXPECT_FALSE(view.state.captureAllEnabled);

    // A channel no set names.
    select({listedConversion(ConversionType::array, 9, 1, 10, Dimensions::twoXZ)});
    EXPECT_THAT(view.state.setTitles, ElementsAre("No valid sets"));
    // Listing and filtering leave the set itself whole, with all 27 targets.
    EXPECT_EQ(set->targets().size(), 27u);
}

TEST_F(DeskSyncWindowModelTest, TheChosenSetStaysChosenByItsIdentifier) {
    const auto first = arraySet("First", Dimensions::oneX);
    const auto second = arraySet("Second", Dimensions::oneX);
    const auto model = open<DeskSyncArrayModel>();
    select({listedConversion(ConversionType::array, 5, 1, 10, Dimensions::oneX)});
    // Index 1 is "Second" at this moment. The choice has to follow that set and not the number.
    model->selectSet(1);
    // A new set goes in front, which moves "Second" from index 1 to index 2. The selected index
    // must move with it.
    console().setCaptureSets({arraySet("Third", Dimensions::oneX), first, second});
    model->consoleConnectionModelUpdated();
    settle();
    EXPECT_THAT(view.state.setTitles, ElementsAre("Third", "First", "Second"));
    EXPECT_EQ(view.state.selectedSet, 2u);
    // The chosen set is gone now, so the selection falls back to the first one offered.
    console().setCaptureSets({first});
    model->consoleConnectionModelUpdated();
    settle();
    EXPECT_EQ(view.state.selectedSet, 0u);
    // A pop-up index past the offered sets names no set.
    EXPECT_EQ(model->runner().offeredSet(4), nullptr);
}

TEST_F(DeskSyncWindowModelTest, TheSneakFieldStoresWholeMillisecondsWithinAMinute) {
    const auto model = open<DeskSyncArrayModel>();
    // The rows build on each other, so their order matters: " 2" is refused and leaves the 750
    // stored by the row before. "75" is held to 60000 and "-3" to 0. Fractions of a millisecond
    // are cut off, not rounded: "0.0015" is 1.5 ms and stores 1, and "0.0005" stores 0.
    struct Case {
        const char* typed;
        std::int64_t stored;
        const char* shown;
    } cases[] = {
        {"0.75", 750, "0.75"},  {" 2", 750, "0.75"},  {"75", 60000, "60.0"}, {"-3", 0, "0.0"},
        {"0.0015", 1, "0.001"}, {"0.0005", 0, "0.0"}, {"abc", 0, "0.0"},     {"2.5", 2500, "2.5"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.typed);
        model->commitSneakTime(row.typed);
        EXPECT_EQ(console().sneakTime(), row.stored);
        EXPECT_EQ(view.state.sneakTime, row.shown);
    }
    // One store per commit, counting those that left the value as it was.
    EXPECT_EQ(store.taken(), std::size(cases));
}

TEST_F(DeskSyncWindowModelTest, ADrivenCaptureAsksForTheLinkFirst) {
    console().setAutoCapture(true);
    arraySet("Front", Dimensions::oneX);
    const auto model = open<DeskSyncArrayModel>();
    select({listedConversion(ConversionType::array, 5, 1, 10, Dimensions::oneX)});

    network.consoleStatus = Status::disconnected;
    // The answer is set before the press because the alert comes up during the call. Cancel asks
    // for no link, so the single sync request checked below belongs to the Connect answer.
    alerts.answer("Cancel");
    model->syncPoint(1);
    alerts.answer("Connect");
    console().setSubscribeForChanges(true);
    model->beginAutoCapture();
    EXPECT_THAT(alerts.titles(), ElementsAre("Connect to console", "Connect to console"));
    EXPECT_THAT(network.consoleSyncs, ElementsAre(ConnectOnDemand::initialSync));
    // Long enough for a capture to run if one had been started, which makes the empty transcript
    // mean something.
    settle(5000);
    EXPECT_THAT(transcript, IsEmpty());  // no capture until the operator presses again

    network.consoleStatus = Status::connected;
    network.consoleSyncs.clear();
    model->syncPoint(1);  // subscribed: no sync request before the capture
    EXPECT_THAT(network.consoleSyncs, IsEmpty());
    // Lets the first capture finish before the next press, since a press during a run is refused.
    settle(5000);
    console().setSubscribeForChanges(false);
    model->syncPoint(1);
    // Without a subscription the capture asks for a sync first, and the request carries no value,
    // unlike the initialSync sent on connecting.
    EXPECT_THAT(network.consoleSyncs, ElementsAre(std::nullopt));
    settle(5000);
    // One save for each of the two captures that ran. The presses that ended in an alert saved
    // nothing.
    EXPECT_EQ(runStore.taken(), 2u);

    // Without auto capture a single press reads what the console outputs now.
    console().setAutoCapture(false);
    network.consoleStatus = Status::disconnected;
    transcript.clear();
    model->syncPoint(0);
    settle(10);
    // Still the two alerts from earlier: the press raises none although the link is down.
    EXPECT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(transcript.size(), 2u);  // Live, then the read
}

TEST_F(DeskSyncWindowModelTest, ARunDisablesEveryButtonAndStopNeedsNeitherLinkNorSet) {
    console().setAutoCapture(true);
    network.consoleStatus = Status::connected;
    console().setSubscribeForChanges(true);
    arraySet("Front", Dimensions::twoXZ);
    const auto model = open<DeskSyncArrayModel>();
    select({listedConversion(ConversionType::array, 5, 1, 10, Dimensions::twoXZ)});

    model->beginAutoCapture();
    // Stops early within the first of the nine points that twoXZ enables, hence the "1/9" below.
    settle(100);
    EXPECT_EQ(view.state.captureAllTitle, "Stop");
    EXPECT_FALSE(view.state.closable);
    EXPECT_FALSE(view.state.setsEnabled);
    EXPECT_THAT(enabledButtons(), IsEmpty());
    EXPECT_EQ(view.state.progressText, "1/9: Beginning capture");

    model->syncPoint(20);  // refused
    select({});            // ignored while running
    EXPECT_EQ(model->conversionsModel().rowCount(), 1);

    // Takes away both the link and the sets, the two things that starting a run depends on. The
    // next press must still act as Stop, without an alert or a sync request.
    network.consoleStatus = Status::disconnected;
    console().setCaptureSets({});
    model->consoleConnectionModelUpdated();
    settle();
    model->beginAutoCapture();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_THAT(network.consoleSyncs, IsEmpty());
    EXPECT_EQ(view.state.captureAllTitle, "Capture All");
    EXPECT_FALSE(view.state.captureAllEnabled);
    // Stop does not drop the point in progress. Point 0 still completes and is saved once, while
    // point 1 is never captured. The buttons come back because they follow the selected
    // conversions, even with no sets left.
    settle(5000);
    EXPECT_TRUE(view.state.closable);
    EXPECT_THAT(enabledButtons(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_TRUE(view.state.grid[0].captured);
    EXPECT_FALSE(view.state.grid[1].captured);
    EXPECT_EQ(runStore.taken(), 1u);
    model->resetSyncStatus();
    EXPECT_FALSE(view.state.grid[0].captured);
}

TEST_F(DeskSyncWindowModelTest, OpeningAShowMidRunReleasesAndClosesTheWindow) {
    console().setAutoCapture(true);
    network.consoleStatus = Status::connected;
    console().setSubscribeForChanges(true);
    arraySet("Front", Dimensions::oneX);
    const auto model = open<DeskSyncArrayModel>();
    const auto conversion = listedConversion(ConversionType::array, 5, 1, 10, Dimensions::oneX);
    select({conversion});
    model->beginAutoCapture();
    // Far enough in for the run to be holding the channel, so that there is something to release.
    settle(2500);
    model->displayRefresh(false, true);
    settle(10000);
    EXPECT_EQ(view.closes, 1);
    // The release is the last thing sent to the desk. Nothing is saved and corner 1 keeps its
    // zero, so the abandoned run leaves no value from later points behind.
    EXPECT_EQ(transcript.back().second, "Release 5 over 0.5");
    EXPECT_TRUE(runStore.saves.empty());
    EXPECT_EQ(conversion->outputCorner(1), 0);
}

TEST_F(DeskSyncWindowModelTest, MapRowsShowTheSharedInputsAndOnlyTheLongerConversionTakesRowThree) {
    console().setAutoCapture(false);
    const auto model = open<DeskSyncMapModel>();
    auto& rows = model->mapPointsModel();
    // Attached before any rows exist, so it watches them arrive. A Fatal tester aborts the test
    // run if the model announces a change wrongly.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester conversionsTester(&model->conversionsModel(),
                                               QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto shorter = listedConversion(ConversionType::map, 5, 1, 10, Dimensions::oneX);
    auto longer = listedConversion(ConversionType::map, 6, 1, 12, Dimensions::oneX);
    // Two points against four: the table takes the longer count and has four rows. Row 0 has input
    // 0 in both, row 1 has 1.5 against 2 and shows a dash, and row 3 exists in the longer one
    // alone and shows a dash too.
    test::giveMapPoints(*shorter, {0, 1.5});
    test::giveMapPoints(*longer, {0, 2, 3, 4});
    select({shorter, longer});
    EXPECT_EQ(view.state.title, "sACN Capture Map [Manual]");
    ASSERT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(rows.inputText(0, MapPointColumn::inputX), "0");
    EXPECT_EQ(rows.inputText(1, MapPointColumn::inputX), "-");
    EXPECT_EQ(rows.inputText(3, MapPointColumn::inputX), "-");
    EXPECT_EQ(rows.inputText(3, MapPointColumn::inputY), "-");
    // The key begins with universe 1 and address 12, those of the longer conversion, so the 99 can
    // reach no other one.
    levels.levels[{1, 12, false}] = 99;
    model->syncPoint(3);
    settle(10);
    EXPECT_EQ((*longer->mapPoints())[3]->output(), 99);
    EXPECT_TRUE(rows.captured(3));
    const auto& shown = model->conversionsModel();
    // Row 0 is the shorter conversion. It has no point 3 and takes no part in the capture, so its
    // value stays "Pending".
    EXPECT_EQ(shown.data(shown.index(0, static_cast<int>(DeskSyncColumn::newValue))).toString(), "Pending");
    EXPECT_EQ(shown.data(shown.index(1, static_cast<int>(DeskSyncColumn::newValue))).toString(), "99");
    EXPECT_EQ(shown.data(shown.index(1, static_cast<int>(DeskSyncColumn::address))).toString(), "1/12");
    settle(1000);
    // The captured value is shown for a while only: after another second the column is back to
    // "Pending", though the point keeps its output.
    EXPECT_EQ(shown.data(shown.index(1, static_cast<int>(DeskSyncColumn::newValue))).toString(), "Pending");
    EXPECT_THAT(newLines(), testing::Contains("[User] [Button] Capture sACN (Map)"));

    // Both conversions now have 1.5 in their first point, so the shared input is shown again, this
    // time with a value other than zero.
    test::giveMapPoints(*shorter, {1.5, 1.5});
    test::giveMapPoints(*longer, {1.5});
    select({shorter, longer});
    EXPECT_EQ(rows.inputText(0, MapPointColumn::inputX), "1.5");
}

}  // namespace
}  // namespace pelomar
