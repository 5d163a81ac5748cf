/*
 * Checks the titles, unit labels and formatted values of input cards as plain function calls, then
 * runs whole input cache viewers over one shared set of caches. In the viewer tests an update
 * writes into a cache, a tick asks each controller for a display refresh, and draining the main
 * queue by hand lets the resulting redraws reach a recording view. That view reads the first card
 * back from its controller, so a test can compare both the number of redraws and what was drawn.
 * Viewers of one test share the device, the show and the caches, and are detached from their views
 * before the fixture goes.
 */
#include "shell/monitoring/InputCacheViewController.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using T = InputSystemType;

// The comma expression drops the call's result and yields true, which lets the call run as part of
// static initialisation, before main starts the tests.
const bool kAdded = (addInputShowClasses(), true);

Input input(std::optional<std::string> world, std::string identifier, std::optional<std::string> systemName,
            std::optional<std::string> name, std::vector<double> values = {}) {
    Input made{std::move(world), std::move(identifier), std::move(systemName), std::move(name), {}};
    // Variables are numbered from one, as text: {1200.0, 0.5} becomes variable "1" with 1200 and
    // variable "2" with 0.5.
    for (std::size_t i = 0; i < values.size(); ++i) made.variables.push_back({std::to_string(i + 1), values[i]});
    return made;
}

// A show with user input system 1001 "Revolve A" and, first among its sACN systems, one whose
// variable 3 is "Lift"; a later sACN system is never searched.
std::unique_ptr<Settings> labelledShow() {
    auto show = std::make_unique<Settings>();
    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    revolve->setIdentifier(1001);
    revolve->setLabel("Revolve A");
    show->setUserInputSystems({revolve});
    auto lift = std::make_shared<InputSystemVariable_SACN>();
    lift->setIdentifier(3);
    lift->setLabel("Lift");
    auto first = std::make_shared<InputSystem_SACN>();
    first->setVariables({lift});
    auto hidden = std::make_shared<InputSystemVariable_SACN>();
    hidden->setIdentifier(4);
    hidden->setLabel("Hidden");
    auto later = std::make_shared<InputSystem_SACN>();
    later->setVariables({hidden});
    // The order matters: identifier 4 exists only in the second system, so the title case for sAcn
    // input "4" keeps the bare number only while that system comes later.
    show->setInputSystems({first, later});
    return show;
}

// The table pins three separate rules: which types put the world before the identifier (psn1 gives
// "1 / 7", psn2 just "7"), how the toggles build the bracket, and which types take a label from
// the show instead. A label lookup that finds nothing, such as user input 1002 or the non-numeric
// "x3", falls back to the identifier.
TEST(InputCards, TitlesFollowTheTogglesAndTheShowsLabels) {
    const auto show = labelledShow();
    struct Case {
        Input input;
        T type;
        bool system;
        bool name;
        const char* title;
    };
    // With both toggles on, a missing name removes the whole bracket, while a missing system name
    // is shown as two question marks. The backslash in "12 (?\?)" keeps a compiler that honours
    // trigraphs from turning the question marks and the closing bracket into a square bracket.
    const Case cases[] = {
        {input("1", "7", "Tracker", std::nullopt), T::psn1, true, true, "1 / 7"},
        {input("1", "7", "Tracker", std::nullopt), T::psn1, true, false, "1 / 7 (Tracker)"},
        {input("1", "7", "Tracker", std::nullopt), T::psn1, false, false, "1 / 7"},
        {input("2", "9", std::nullopt, std::nullopt), T::stageTech, false, false, "2 / 9"},
        {input(std::nullopt, "9", std::nullopt, std::nullopt), T::stageTech, false, false, "9"},
        {input("1", "7", std::nullopt, std::nullopt), T::psn2, false, false, "7"},
        {input(std::nullopt, "12", std::nullopt, "Actor"), T::otp, true, true, "12 (??:Actor)"},
        {input(std::nullopt, "12", std::nullopt, "Actor"), T::otp, false, true, "12 (Actor)"},
        {input(std::nullopt, "12", std::nullopt, "Actor"), T::otp, true, false, "12 (?\?)"},
        {input(std::nullopt, "12", "Sys", "Actor"), T::otp, true, true, "12 (Sys:Actor)"},
        {input(std::nullopt, "1001", "Sys", "Named"), T::user, true, true, "Revolve A"},
        {input(std::nullopt, "1002", std::nullopt, std::nullopt), T::user, false, false, "1002"},
        {input(std::nullopt, "3", std::nullopt, std::nullopt), T::sAcn, false, false, "Lift"},
        {input(std::nullopt, "x3", std::nullopt, std::nullopt), T::sAcn, false, false, "x3"},
        {input(std::nullopt, "4", std::nullopt, std::nullopt), T::sAcn, false, false, "4"},
        {input(std::nullopt, "3", std::nullopt, std::nullopt), T::osc, false, false, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(inputCardTitle(c.input, c.type, {c.system, c.name}, *show), c.title);
    }
}

TEST(InputCards, LabelsCarryTheTypesUnits) {
    const struct {
        T type;
        const char* position;
        const char* rotation;
    } cases[] = {
        {T::stageTech, "Position (mm / mdeg)", "Rotation"},
        {T::psn1, "Position (m)", "Rotation"},
        {T::psn2, "Position (m)", "Rotation (\xCB\x9A)"},
        {T::mardeck, "Position (mm / \xCB\x9A)", "Rotation"},
        {T::otp, "Position (mm)", "Rotation (\xCB\x9A)"},
        {T::foy, "Position", "Rotation"},
        {T::sAcn, "Position", "Rotation"},
        {T::user, "Position", "Rotation"},
        {T::none, "Position", "Rotation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(displayName(c.type));
        // The comparison is byte for byte, so the escaped character in the expected text has to be
        // exactly the one the labels use, not a lookalike.
        EXPECT_EQ(inputCardLabels(c.type), (InputCardLabels{c.position, c.rotation}));
    }
}

TEST(InputCards, ValuesAreFormattedAndMissingOnesEmpty) {
    Settings show;
    const GridTextViewItem two = inputCard(input(std::nullopt, "1", std::nullopt, std::nullopt, {1200.0, 0.5}),
                                           T::otp, {}, show);
    EXPECT_EQ(two.xPos, "1200");
    EXPECT_EQ(two.yPos, "0.500");
    // The joined text is empty only if each of the four fields is, so one check covers every value
    // after the second.
    EXPECT_EQ(two.zPos + two.xRot + two.yRot + two.zRot, "");
    EXPECT_EQ(two.posTitle, "Position (mm)");
    EXPECT_FALSE(two.zone);
    const GridTextViewItem seven =
        inputCard(input(std::nullopt, "1", std::nullopt, std::nullopt, {1, 2, -3.25, 4, 5, 6, 7}), T::psn2, {}, show);
    EXPECT_EQ(seven.zPos, "-3.250");
    EXPECT_EQ(seven.zRot, "6") << "only the first six values are shown";
}

// What the controller told its window; a row selection answers as the table does.
struct RecordingInputView : InputCacheView, MonitoringWindowView {
    // Not owned. It has to be set before the view is handed to the controller, because the
    // callbacks below use it without a null check.
    InputCacheViewController* controller = nullptr;
    int redraws = 0;
    int emptied = 0;
    int closes = 0;
    // Empty until the controller first reports, so a test can tell "was told false" from "was
    // never told".
    std::optional<bool> getNamesEnabled;
    std::vector<std::string> drawnX;  // the first card's x, per redraw
    GridTextViewController grid;

    // Reads the card back through the controller, as a real grid would while drawing. Each redraw
    // adds one entry to the list, an empty text if there is no card, so the list stays in step
    // with the redraw count.
    void redrawCards(bool emptySelection) override {
        ++redraws;
        if (emptySelection) ++emptied;
        auto item = controller->numberOfItems(grid) > 0 ? controller->itemAt(0, grid) : std::nullopt;
        drawnX.push_back(item ? item->xPos : "");
    }
    // Calls straight back into the controller, so a selection made during the opening has taken
    // effect by the time the controller's call returns.
    void selectCacheRow(std::size_t row) override { controller->cacheSelectionChanged(row); }
    void setGetNamesEnabled(bool enabled) override { getNamesEnabled = enabled; }
    void closeWithoutForgetting() override { ++closes; }
};

class InputCacheViewer : public ::testing::Test {
protected:
    InputCacheViewer() {
        // Redirects storage to the temporary folder, so settings written by one test neither touch
        // the user's own nor reach the next test.
        System::setUserDataFolder(data.path());
        viewers.reserve(8);  // open() hands out references into the list
        auto psn = std::make_shared<InputSystem>();
        psn->setType(T::psn2);
        // These two identifiers are the basis of the name request test, which expects them to lead
        // to device models 0 and 1.
        otp->setInterfaceIdentifiers({0, 2});
        show.setInputSystems({psn, otp});
        // The caches are built from the same system objects the show holds, so a change a test
        // makes to the OTP system is seen through both.
        caches = std::make_shared<InputCaches>(std::vector<std::shared_ptr<InputSystem>>{psn, otp},
                                               std::vector<std::shared_ptr<UserInputSystem>>{},
                                               InputCaches::serialQueues());
    }
    // The order matters: views are detached first, then work still queued on main runs while the
    // members it may use are alive, and only then is the storage folder released.
    ~InputCacheViewer() override {
        for (auto& viewer : viewers) viewer.first->setCacheView(nullptr);
        main.drain();
        System::setUserDataFolder(std::nullopt);
    }

    // Looks the row up by type, so the tests do not depend on the order in which the caches are
    // kept. ADD_FAILURE does not leave the function, hence the fallback row 0 after the recorded
    // failure.
    std::size_t row(T type) const {
        for (std::size_t i = 0; i < caches->caches().size(); ++i) {
            if (caches->caches()[i]->inputSystemType() == type) return i;
        }
        ADD_FAILURE() << "no cache";
        return 0;
    }
    // A viewer opened on the caches, showing the type's cache.
    std::pair<std::shared_ptr<InputCacheViewController>, std::unique_ptr<RecordingInputView>>& open(
        std::optional<T> select) {
        auto controller = InputCacheViewController::make({.device = device,
                                                          .main = main,
                                                          .show = [this]() -> Settings& { return show; },
                                                          .requestNames = [this](std::size_t model) {
                                                              // Stands in for the real request: it records the
                                                              // model's index and reports success, so tests can
                                                              // compare exactly which models were asked and in
                                                              // what order.
                                                              requested.push_back(model);
                                                              return true;
                                                          }});
        auto view = std::make_unique<RecordingInputView>();
        view->controller = controller.get();
        controller->setCacheView(view.get());
        controller->setView(view.get());
        // The caches and the wanted type are in place before the view loads and appears, since the
        // opening uses the type up to pick a cache.
        controller->setInternalInputCaches(caches);
        controller->setSelectedInputSystemType(select);
        controller->viewDidLoad(display);
        controller->viewDidAppear();
        // Tests keep this reference while opening more viewers. A ninth viewer would exceed the
        // reserved capacity, move the list and leave earlier references dangling.
        return viewers.emplace_back(std::move(controller), std::move(view));
    }
    // The identifier is the same every time, so the first card, whose x the recording view notes,
    // is the one that changes.
    void update(double x) {
        caches->cache(T::psn2)->update(std::nullopt, "1", std::nullopt, std::nullopt, {x, 0, 0});
    }
    // One display tick for all viewers. The refresh queues its work on main, so redraw counts are
    // final only after the drain. The second argument, false here, is the one that reports an
    // opened show.
    void tick(bool full = false) {
        for (auto& viewer : viewers) viewer.first->displayRefresh(full, false);
        main.drain();
    }

    test::TemporaryFolder data;
    test::LogFolderFixture log;
    dispatch::ManualQueue main{"main"};
    dispatch::ManualQueue displayQueue{"display"};
    Display display{displayQueue, displayQueue};
    Device device;
    Settings show;
    std::shared_ptr<InputSystem_OTP> otp = std::make_shared<InputSystem_OTP>();
    std::shared_ptr<InputCaches> caches;
    std::vector<std::size_t> requested;
    // Declared last and therefore destroyed first: the controllers hold callbacks that reach the
    // show and the request list through this fixture.
    std::vector<std::pair<std::shared_ptr<InputCacheViewController>, std::unique_ptr<RecordingInputView>>> viewers;
};

TEST_F(InputCacheViewer, OpensOnTheCacheOfTheTypeAndForgetsTheType) {
    auto& [controller, view] = open(T::psn2);
    EXPECT_EQ(controller->selectedInputCache(), caches->cache(T::psn2));
    EXPECT_FALSE(controller->selectedInputSystemType());
    EXPECT_EQ(view->getNamesEnabled, false);
    EXPECT_EQ(view->emptied, 1);

    // Without a matching cache nothing is selected, yet the type is still used up, so a later
    // opening does not inherit it.
    auto& [other, otherView] = open(T::mardeck);  // no such cache
    EXPECT_EQ(other->selectedInputCache(), nullptr);
    EXPECT_FALSE(other->selectedInputSystemType());
    const auto rows = other->cacheRows();
    ASSERT_EQ(rows.size(), caches->caches().size());
    EXPECT_EQ(rows[row(T::otp)][0].text, displayName(T::otp));
    // Asking for names is enabled by an OTP selection and disabled again once the selection is
    // cleared.
    other->cacheSelectionChanged(row(T::otp));
    EXPECT_EQ(otherView->getNamesEnabled, true);
    other->cacheSelectionChanged(std::nullopt);
    EXPECT_EQ(otherView->getNamesEnabled, false);
}

// Each viewer has its own key: both redraw once after an update, neither without one.
TEST_F(InputCacheViewer, TwoViewersEachRedrawOncePerUpdate) {
    auto& first = *open(T::psn2).second;
    auto& second = *open(T::psn2).second;
    tick();  // the opening draw of what the cache holds
    // Zeroed after the opening draw, so that from here on the count equals the number of rounds.
    first.redraws = second.redraws = 0;
    for (int round = 1; round <= 5; ++round) {
        update(round);
        tick();
        // The second tick follows no update and must add nothing. It would also show up a viewer
        // whose refresh used up the change meant for the other one.
        tick();
        EXPECT_EQ(first.redraws, round);
        EXPECT_EQ(second.redraws, round);
        EXPECT_EQ(first.drawnX.back(), std::to_string(round));
    }
    // Five rounds left the count at 5; the full refresh brings it to 6 although no value changed.
    tick(true);
    EXPECT_EQ(first.redraws, 6) << "a full refresh redraws";
    EXPECT_EQ(second.redraws, 6);
    caches->cache(T::otp)->update(std::nullopt, "5", std::nullopt, std::nullopt, {1});
    tick();
    EXPECT_EQ(first.redraws, 6) << "another cache changed";
}

// Updates from several threads while the ticks run: a viewer redraws at most once a tick,
// and after the last update each has drawn the final values.
TEST_F(InputCacheViewer, UpdatesUnderStressAreNeverLost) {
    std::vector<RecordingInputView*> views{open(T::psn2).second.get(), open(T::psn2).second.get()};
    for (RecordingInputView* view : views) view->redraws = 0;  // the opening draw
    // Writer 0 sends 0 to 19999 and writer 1 sends 20000 to 39999. The last argument is true for
    // every 64th update, so both of its settings are mixed under load.
    constexpr int kUpdates = 20000;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([this, w] {
            for (int i = 0; i < kUpdates; ++i)
                caches->cache(T::psn2)->enqueueUpdate(std::nullopt, "1", std::nullopt, std::nullopt,
                                                      {static_cast<double>(w * kUpdates + i)}, i % 64 == 0);
        });
    }
    std::thread finisher([&] {
        for (auto& writer : writers) writer.join();
        // Queued only after both writers have been joined, which makes 777 the last update
        // whatever way the threads interleaved.
        caches->cache(T::psn2)->enqueueUpdate(std::nullopt, "1", std::nullopt, std::nullopt, {777}, true);
        // Set after the last update is queued. Leaving the loop therefore means it was queued, not
        // that it was drawn, which is why ticks follow the join.
        done = true;
    });
    int ticks = 0;
    while (!done) {
        tick();
        ++ticks;
        for (RecordingInputView* view : views) EXPECT_LE(view->redraws, ticks);
    }
    finisher.join();
    tick();
    tick();
    for (RecordingInputView* view : views) {
        ASSERT_FALSE(view->drawnX.empty());
        EXPECT_EQ(view->drawnX.back(), "777") << "the last update was drawn";
        // The bound grows by the two ticks run after the loop, each of which may redraw once.
        EXPECT_LE(view->redraws, ticks + 2);
    }
    const int before = views[0]->redraws;
    tick();
    EXPECT_EQ(views[0]->redraws, before) << "nothing changed since";
}

TEST_F(InputCacheViewer, TogglesAreStoredAndLoggedTogether) {
    auto& [controller, view] = open(T::psn2);
    const int redraws = view->redraws;
    controller->changeDisplayedOptions(true, false);
    EXPECT_EQ(view->redraws, redraws + 1);
    // Log lines are added asynchronously, so the test waits for them before it reads the messages.
    Log::shared().waitForAddedLines();
    const auto messages = log.messages();
    // Fatal on purpose: with fewer than two messages the unsigned index size() - 2 below would
    // wrap around.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "[Settings] [Device] ShowInputSystemInfo : \"true\"");
    EXPECT_EQ(messages.back(), "[Settings] [Device] ShowInputInputInfo : \"false\"");
    // Loads a fresh device from the temporary folder, which proves that the toggles were written
    // out and not just changed in memory.
    const auto stored = Device::load();
    EXPECT_TRUE(stored->showInputSystemInfo());
    EXPECT_FALSE(stored->showInputInputInfo());
    EXPECT_TRUE(controller->showSystemInfo());

    // A new viewer starts with the stored toggles.
    device.setShowInputInputInfo(true);
    // The toggle was last stored as false and has just been set to true on the device, so seeing
    // true shows that a new viewer takes its start values from there.
    EXPECT_TRUE(open(std::nullopt).first->showInputInfo());
}

// One request per device interface the OTP input uses, and only with an OTP cache shown.
TEST_F(InputCacheViewer, NameRequestGoesToTheModelsOfTheOTPInterfaces) {
    auto& [controller, view] = open(T::psn2);
    controller->getNames();
    EXPECT_TRUE(requested.empty()) << "not an OTP cache";
    controller->cacheSelectionChanged(row(T::otp));
    controller->getNames();
    // Interface identifiers 0 and 2 turn into models 0 and 1: the request carries a model's index,
    // not the interface identifier.
    EXPECT_EQ(requested, (std::vector<std::size_t>{0, 1}));
    requested.clear();
    otp->setInterfaceIdentifiers({42});
    controller->getNames();
    EXPECT_TRUE(requested.empty()) << "no device interface matches";
}

TEST_F(InputCacheViewer, OpenedShowClosesWithoutRedrawing) {
    auto& [controller, view] = open(T::psn2);
    const int redraws = view->redraws;
    // Leaves a change waiting. Together with the full refresh requested next there are two reasons
    // to redraw, and the opened show has to override both.
    update(9);
    controller->displayRefresh(true, true);
    main.drain();
    EXPECT_EQ(view->closes, 1);
    EXPECT_EQ(view->redraws, redraws);
}

}  // namespace
}  // namespace pelomar
