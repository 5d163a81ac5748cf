/*
 * Drives the output cache viewer against either of two sACN engines running on fakes. Conversions
 * feed values into output caches, the engine supplies universes and slot values, and a display
 * tick followed by a drain of the main queue turns changes into reloads on a recording view. The
 * tests count those reloads and read rows, slots and headers back through the controller. Two
 * tests outside the fixture cover the message table's text and icons, and values fed from another
 * thread while ticks run.
 */
#include "shell/monitoring/OutputCacheViewController.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "engine/outputs/OutputCaches.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "sacn_service/EngineTestSupport.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// Enabled and without integer output unless a test changes it, so a plain value keeps its
// fraction: 100 goes out as "100.0". The output text holds the place of the value as %@.
std::shared_ptr<Conversion> outputConversion(OutputSystemType type, std::string output, std::string label = "Spot") {
    auto made = std::make_shared<Conversion>(false);
    made->setOutputSystemType(type);
    made->setOutput(std::move(output));
    made->setEnabled(true);
    made->setIntegerOutput(false);
    made->setLabel(std::move(label));
    return made;
}

std::shared_ptr<OutputSystem> system(OutputSystemType type) {
    auto made = std::make_shared<OutputSystem>();
    made->setType(type);
    return made;
}

// What the controller told its window. The window answers a row selection as the table does:
// with a selection change.
struct RecordingOutputView : OutputCacheView, MonitoringWindowView {
    std::shared_ptr<OutputCacheViewController> controller;
    int keptReloads = 0;     // the tick's message reloads
    int plainReloads = 0;    // after a cache selection
    int universeReloads = 0;
    int gridRedraws = 0;
    int closes = 0;
    std::vector<MonitoringRow> shownMessages;

    // Tells the two kinds of reload apart by whether the selection is kept, and takes the rows at
    // that moment, so the tests see what the table would have shown then.
    void reloadOutputs(bool keepSelection) override {
        ++(keepSelection ? keptReloads : plainReloads);
        shownMessages = controller->messageRows();
    }
    void reloadUniverses() override { ++universeReloads; }
    void redrawAddresses() override { ++gridRedraws; }
    void selectCacheRow(std::size_t row) override { controller->cacheSelectionChanged(row); }
    void closeWithoutForgetting() override { ++closes; }
};

// One sACN engine on fakes: the hub or the package-based service.
struct EngineUnderTest {
    // Exactly one of the two harnesses is created, and the helpers below rely on that. Output is
    // started and activated here, so a test can drive slots at once.
    explicit EngineUnderTest(bool hub) {
        if (hub)
            hub_ = std::make_unique<testing::HubHarness>();
        else
            service_ = std::make_unique<testing::ServiceHarness>();
        engine().startOutput(SACNOutputSettings{.sourceName = "Pelomar"});
        engine().setActiveOutput(true);
        settle();
    }
    // The cast gives both arms of the conditional a common type; the hub and the service are
    // different classes behind the same interface.
    SACNEngine& engine() { return hub_ ? static_cast<SACNEngine&>(*hub_->hub) : *service_->service; }
    // Lets the fake environment handle what is pending without moving time forward. Needed after
    // each change to an engine before its effect is checked.
    void settle() {
        if (hub_)
            hub_->environment.runFor(0ms);
        else
            service_->environment.runFor(0ms);
    }
    // Makes the slot active before writing to it. Addresses count from one, so address 5 is read
    // back as slot(4).
    void drive(std::uint16_t universe, std::int64_t address, double value) {
        engine().setOutputSlotsActive(universe, address, false, true);
        engine().writeOutputValue(universe, address, value, false);
        settle();
    }

    std::unique_ptr<testing::HubHarness> hub_;
    std::unique_ptr<testing::ServiceHarness> service_;
};

class OutputCacheViewer : public ::testing::TestWithParam<const char*> {
protected:
    OutputCacheViewer()
        : caches({system(OutputSystemType::osc), system(OutputSystemType::udp)}, {osc, udp},
                 [](std::string label) -> std::unique_ptr<dispatch::Queue> {
                     return std::make_unique<dispatch::ManualQueue>(std::move(label));
                 },
                 [] {}) {
        System::setUserDataFolder(data.path());
        // Set before the controller learns of the view, because the view's callbacks use this
        // pointer unchecked.
        view.controller = controller;
        controller->setCacheView(&view);
        controller->setView(&view);
    }
    // Draining here runs leftover work while the view and the engine still exist, since members
    // are destroyed only after this body.
    ~OutputCacheViewer() override {
        main.drain();
        System::setUserDataFolder(std::nullopt);
    }

    // The caches and the wanted type are handed over before the window appears; appearing then
    // selects the cache and uses the type up.
    void open(std::optional<OutputSystemType> select) {
        controller->prepareOpening(&caches, select);
        controller->viewDidAppear();
    }
    void tick(bool full = false) {
        controller->displayRefresh(full, false);
        main.drain();
    }
    // Takes a zero-based slot and finds its cell in a grid 32 wide: slot 511 lies in column 31 of
    // row 15. The result is empty while no universe is selected.
    std::optional<GridText> slot(std::size_t index) { return controller->textForCell(index % 32, index / 32, grid); }

    test::TemporaryFolder data;
    test::LogFolderFixture log;
    dispatch::ManualQueue main{"main"};
    Device device;
    // Read through a callback each time, so a test can switch it without rebuilding the
    // controller.
    bool converting = false;
    // The order of these members matters: the engine and the conversions must exist before the
    // caches and the controller that are built from them.
    EngineUnderTest sacn{std::string(GetParam()) == "hub"};
    std::shared_ptr<Conversion> osc = outputConversion(OutputSystemType::osc, "/a/b=%@", "Wash");
    std::shared_ptr<Conversion> udp = outputConversion(OutputSystemType::udp, "level=%@", "Lift");
    OutputCaches caches;
    std::shared_ptr<OutputCacheViewController> controller = OutputCacheViewController::make(
        {.device = device, .main = main, .sacn = sacn.engine(), .converting = [this] { return converting; }});
    RecordingOutputView view;
    GridTextViewController grid;
};

// Ticks as the display runs them: the messages reload only when the selected cache took in
// values or on a full refresh, the universes only when their list changed, the grid every tick.
TEST_P(OutputCacheViewer, TicksReloadOnlyWhatChanged) {
    sacn.engine().addSourceUniverses(std::vector<std::uint16_t>{3, 2});
    sacn.settle();
    open(OutputSystemType::udp);
    EXPECT_FALSE(controller->selectedOutputSystemType()) << "consumed once on screen";
    ASSERT_EQ(controller->selectedOutputCache(), caches.caches()[1]);
    // The selection made by the opening causes this one reload without a kept selection; the ticks
    // add only to the other counter.
    EXPECT_EQ(view.plainReloads, 1);

    tick();  // a new cache has values nobody drew yet
    EXPECT_EQ(view.keptReloads, 1);
    EXPECT_EQ(view.universeReloads, 0) << "the opener stored the same list";
    EXPECT_EQ(view.gridRedraws, 1);
    tick();
    EXPECT_EQ(view.keptReloads, 1);
    EXPECT_EQ(view.gridRedraws, 2);

    caches.feed({{osc, 1.0}});  // not the selected cache
    tick();
    EXPECT_EQ(view.keptReloads, 1);
    caches.feed({{udp, 4.0}});
    tick();
    EXPECT_EQ(view.keptReloads, 2);
    EXPECT_EQ(view.shownMessages.at(0).at(1).text, "level4.0");
    tick(true);
    EXPECT_EQ(view.keptReloads, 3);
    tick();
    EXPECT_EQ(view.keptReloads, 3);
    // Six ticks so far, whether or not anything had changed.
    EXPECT_EQ(view.gridRedraws, 6);

    // Values that arrive after a tick took the flag, before its reload ran, are not lost.
    caches.feed({{udp, 5.0}});
    // Only the refresh runs here; its reload stays queued on main. The value 6.0 then arrives in
    // between and must mark the cache as changed again, so the drain gives the fourth reload and
    // the next tick the fifth.
    controller->displayRefresh(false, false);
    caches.feed({{udp, 6.0}});
    main.drain();
    tick();
    EXPECT_EQ(view.keptReloads, 5);
    EXPECT_EQ(view.shownMessages.at(0).at(1).text, "level6.0");
}

// The universes come sorted whatever order the engine keeps; the selection stays on its row
// when the list changes, and the grid shows that row's universe.
TEST_P(OutputCacheViewer, UniverseChangeKeepsTheSelectedRow) {
    sacn.engine().addSourceUniverses(std::vector<std::uint16_t>{3, 2});
    sacn.settle();
    open(std::nullopt);
    sacn.drive(3, 5, 200);
    sacn.drive(2, 7, 90);
    // Sorted, the list is 2, 3, so row 1 is universe 3, where address 5 was driven to 200.
    controller->universeSelectionChanged(1);
    EXPECT_EQ(controller->selectedUniverse(), 3);
    tick();
    EXPECT_EQ(slot(4)->text, "200");

    // Universe 1 sorts to the front and pushes the others down by one. The selection is held by
    // row number, so it now stands on a different universe.
    sacn.engine().addSourceUniverses(std::vector<std::uint16_t>{1});
    sacn.settle();
    tick();
    EXPECT_EQ(view.universeReloads, 1);
    const std::vector<MonitoringRow> rows = controller->universeRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].text + rows[1][0].text + rows[2][0].text, "123");
    EXPECT_EQ(controller->selectedUniverse(), 2) << "row 1 is universe 2 now";
    // Universe 2 was driven at address 7 only, which tells it apart from universe 3 in the same
    // grid.
    EXPECT_EQ(slot(4)->text, "0");
    EXPECT_EQ(slot(6)->text, "90");
    tick();
    EXPECT_EQ(view.universeReloads, 1);

    controller->universeSelectionChanged(std::nullopt);
    EXPECT_FALSE(slot(6)) << "no universe: headers only";
    tick();
    EXPECT_FALSE(slot(6));
    // Row headers do not depend on a selected universe.
    EXPECT_EQ(controller->headerForRow(0, grid)->text, "001 - 032");
}

// The opening hands the window the universes ascending whichever engine keeps them, and with
// networking stopped (no caches) the window opens on empty tables.
TEST_P(OutputCacheViewer, OpeningSortsTheUniversesAndCopesWithoutCaches) {
    // Chosen to tell numeric from textual order: sorted as text, 10 would come before 2.
    sacn.engine().addSourceUniverses(std::vector<std::uint16_t>{10, 1, 2});
    sacn.settle();
    // Null stands for having no caches at all. The wanted type is kept until the window appears.
    controller->prepareOpening(nullptr, OutputSystemType::udp);
    EXPECT_EQ(controller->selectedOutputSystemType(), OutputSystemType::udp);
    controller->viewDidAppear();
    tick(true);
    const std::vector<MonitoringRow> rows = controller->universeRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].text + "," + rows[1][0].text + "," + rows[2][0].text, "1,2,10");
    EXPECT_EQ(view.universeReloads, 0) << "the tick finds the list it was given";
    EXPECT_TRUE(controller->cacheRows().empty());
    EXPECT_TRUE(controller->messageRows().empty());
    EXPECT_FALSE(controller->selectedOutputCache()) << "no cache of the type to select";

    // Reopened once networking runs again: the caches are there and the type's is selected.
    controller->prepareOpening(&caches, OutputSystemType::udp);
    // A second appearance on the same controller has to pick up the new caches and the type given
    // again.
    controller->viewDidAppear();
    main.drain();
    EXPECT_EQ(controller->cacheRows().size(), 2u);
    EXPECT_EQ(controller->selectedOutputCache(), caches.caches().at(1));
}

// Driven slots in the label colour, the others greyed; 16 rows of 32.
TEST_P(OutputCacheViewer, SlotColoursShowWhichSlotsAreDriven) {
    sacn.engine().addSourceUniverses(std::vector<std::uint16_t>{9});
    sacn.drive(9, 5, 200);
    // The last address of a universe, read back as slot 511 in the last row.
    sacn.drive(9, 512, 17);
    open(std::nullopt);
    tick();
    // Selected after the tick, so the slots are read without another refresh in between.
    controller->universeSelectionChanged(0);
    const GridText driven = *slot(4);
    const GridText idle = *slot(5);
    EXPECT_EQ(driven.text, "200");
    EXPECT_EQ(driven.color.system, SystemColor::label);
    EXPECT_EQ(idle.text, "0");
    EXPECT_EQ(idle.color.system, SystemColor::disabledControlText);
    EXPECT_EQ(slot(511)->text, "17");
    EXPECT_EQ(controller->headerForRow(15, grid)->text, "481 - 512");
    EXPECT_EQ(controller->headerForRow(15, grid)->color.system, SystemColor::label);
    // 16 rows of 32 make 512 cells, one for each slot of a universe.
    EXPECT_EQ(controller->numberOfRows(grid) * controller->numberOfColumns(grid), 512u);
}

TEST_P(OutputCacheViewer, OpenedShowClosesTheWindowAndDoesNothingElse) {
    open(OutputSystemType::osc);
    controller->displayRefresh(true, true);
    main.drain();
    EXPECT_EQ(view.closes, 1);
    // Both arguments of the refresh were true, so closing has to win over a full refresh. The
    // reload caused by the opening selection is left out of the sum, since it came before.
    EXPECT_EQ(view.keptReloads + view.universeReloads + view.gridRedraws, 0);
}

// Every test of the fixture runs once per engine. The name is compared as a string in the fixture,
// because the parameter is only a character pointer.
INSTANTIATE_TEST_SUITE_P(BothEngines, OutputCacheViewer, ::testing::Values("hub", "service"));

// The message table: the label, the message as it goes out and the type icon tinted by state.
TEST(OutputCacheViewerMessages, TextAndIconPerMessage) {
    test::TemporaryFolder data;
    test::LogFolderFixture log;
    dispatch::ManualQueue main{"main"};
    Device device;
    testing::HubHarness hub;
    bool converting = false;
    auto half = outputConversion(OutputSystemType::osc, "/a/b=%@", "Half");
    auto whole = outputConversion(OutputSystemType::osc, "/w=%@", "Whole");
    auto cut = outputConversion(OutputSystemType::osc, "/i=%@", "Cut");
    // With integer output, 127.6 is expected as "127" in the message.
    cut->setIntegerOutput(true);
    cut->setConversionType(ConversionType::mapIntensity);
    auto nan = outputConversion(OutputSystemType::osc, "/n=%@", "NaN");
    nan->setIntegerOutput(true);
    nan->setConversionType(ConversionType::sourceTargetDistance);
    // The disabled conversion should be red in both states, while its not-a-number value still
    // shows as "nan" despite integer output.
    nan->setEnabled(false);
    auto text = outputConversion(OutputSystemType::udp, "/go=%@", "Text");
    OutputCaches caches({system(OutputSystemType::osc), system(OutputSystemType::udp)}, {half, whole, cut, nan, text},
                        [](std::string label) -> std::unique_ptr<dispatch::Queue> {
                            return std::make_unique<dispatch::ManualQueue>(std::move(label));
                        },
                        [] {});
    caches.feed({{half, 0.5}, {whole, 100}, {cut, 127.6}, {nan, std::numeric_limits<double>::quiet_NaN()}, {text, 3}});
    auto controller = OutputCacheViewController::make(
        {.device = device, .main = main, .sacn = *hub.hub, .converting = [&converting] { return converting; }});
    // Sets the caches directly and skips the opening, so no cache is selected until the test does
    // it.
    controller->setInternalOutputCaches(caches.caches());

    const auto cacheRows = controller->cacheRows();
    ASSERT_EQ(cacheRows.size(), 2u);
    EXPECT_EQ(cacheRows[0][0].text, "OSC");
    EXPECT_EQ(cacheRows[1][0].text, "UDP");
    EXPECT_TRUE(controller->messageRows().empty()) << "no cache selected";

    controller->cacheSelectionChanged(0);
    struct Row {
        const char* label;
        const char* output;
        const char* image;
        const char* toolTip;
        const char* stopped;
        const char* running;
    };
    // Four rows for five conversions: the UDP one belongs to the other cache. Enabled conversions
    // change from gold to green while converting, the disabled one does not.
    const Row expected[] = {
        {"Half", "/a/b=0.5", "Array", "Array", "PMGold", "PMGreen"},
        {"Whole", "/w=100.0", "Array", "Array", "PMGold", "PMGreen"},
        {"Cut", "/i=127", "MapIntensity", "Map Intensity", "PMGold", "PMGreen"},
        {"NaN", "/n=nan", "SourceTarget", "3D Distance", "PMRed", "PMRed"},
    };
    // The flag is captured by reference, so the same controller answers for both states and only
    // the icon's colour may differ.
    for (bool running : {false, true}) {
        converting = running;
        const auto rows = controller->messageRows();
        ASSERT_EQ(rows.size(), std::size(expected));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i].label);
            ASSERT_EQ(rows[i].size(), 3u);
            EXPECT_EQ(rows[i][0].text, expected[i].label);
            EXPECT_EQ(rows[i][1].text, expected[i].output);
            EXPECT_EQ(rows[i][2].image, expected[i].image);
            EXPECT_EQ(rows[i][2].toolTip, expected[i].toolTip);
            EXPECT_EQ(rows[i][2].stateColour, running ? expected[i].running : expected[i].stopped);
        }
    }
    controller->cacheSelectionChanged(1);
    const auto udpRows = controller->messageRows();
    ASSERT_EQ(udpRows.size(), 1u);
    EXPECT_EQ(udpRows[0][1].text, "/go3.0") << "a UDP message shows exactly what is sent";
    main.drain();
}

// Values fed from another thread while the ticks run, on the caches' own threads: the last
// value is always reloaded, and a tick reloads at most once.
TEST(OutputCacheViewerStress, ValuesFedWhileTicking) {
    test::TemporaryFolder data;
    test::LogFolderFixture log;
    dispatch::ManualQueue main{"main"};
    Device device;
    testing::HubHarness hub;
    auto udp = outputConversion(OutputSystemType::udp, "/v=%@");
    // Unlike the fixture's manual queues, these run by themselves, so values arrive while the
    // ticks are running.
    OutputCaches caches({system(OutputSystemType::udp)}, {udp}, OutputCaches::serialQueues(), [] {});
    auto controller = OutputCacheViewController::make(
        {.device = device, .main = main, .sacn = *hub.hub, .converting = [] { return false; }});
    RecordingOutputView view;
    view.controller = controller;
    controller->setCacheView(&view);
    controller->setInternalOutputCaches(caches.caches());
    controller->cacheSelectionChanged(0);

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; i < 20000; ++i) caches.feed({{udp, static_cast<double>(i)}});
        // Lies outside the 0 to 19999 range of the loop, so it cannot be mistaken for an earlier
        // value.
        caches.feed({{udp, 123456.0}});
        // Set after the last feed, so the loop may end before that value has been reloaded; the
        // ticks after the join pick it up.
        done = true;
    });
    int ticks = 0;
    while (!done) {
        controller->displayRefresh(false, false);
        main.drain();
        ++ticks;
        // The number of ticks rises before the check, which allows one reload per tick and no
        // more.
        EXPECT_LE(view.keptReloads, ticks);
    }
    feeder.join();
    for (int i = 0; i < 2; ++i) {
        controller->displayRefresh(false, false);
        main.drain();
    }
    ASSERT_FALSE(view.shownMessages.empty());
    EXPECT_EQ(view.shownMessages[0][1].text, "/v123456.0");
    // The view is declared after the controller and is destroyed before it, so the controller's
    // pointer to it is cleared first.
    controller->setCacheView(nullptr);
}

}  // namespace
}  // namespace pelomar
