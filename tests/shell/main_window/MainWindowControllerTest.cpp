/*
 * Runs the main window's controller against recording doubles of the view, network, router and
 * alerts, with real files in a storage folder and a manual clock. The tests call it as the window,
 * the engine or remote control would, then compare what reached the doubles. View, router and
 * network write into one shared transcript, so the order of calls across them can be checked too.
 * Some calls act at once and others only when the main queue turns, so a runFor placed before an
 * expectation, or left out, is part of what is tested.
 */
#include "shell/main_window/MainWindowController.h"

#include <thread>

#include <gtest/gtest.h>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Console.h"
#include "model/OutputSystem.h"
#include "model/ShowArchive.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/AboutInfo.h"
#include "shell/main_window/MainWindowFakes.h"
#include "shell/ports/NamedColors.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;
using Transcript = std::vector<std::string>;

class MainWindowControllerTest : public test::ShellFixture {
protected:
    MainWindowControllerTest() {
        // The launch has to find networking stopped, or there would be no start to record.
        network.started = false;
        Log::shared().setDelegate({});
        view.transcript = &transcript;
        router.transcript = &transcript;
        network.transcript = &transcript;
    }
    // The log belongs to the whole process and outlives the fixture, so its delegate is cleared
    // again here and the next test does not begin with this one's.
    ~MainWindowControllerTest() override { Log::shared().setDelegate({}); }

    void runFor(std::chrono::milliseconds time) { dispatch::runFor(clock, {&main}, time); }
    // What was recorded since the last call.
    Transcript take() {
        // Swapping empties the transcript in place. The doubles hold a pointer to that member, so
        // it has to stay the same object.
        Transcript taken;
        taken.swap(transcript);
        return taken;
    }
    std::vector<std::uint8_t> workingCopyBytes() const {
        const std::string bytes = readFile(workingCopy());
        return {bytes.begin(), bytes.end()};
    }
    // viewDidLoad leaves part of the launch on the main queue. Running for 0 ms carries that out
    // without moving the clock, so delayed steps stay pending.
    void launch() {
        controller->viewDidLoad();
        runFor(0ms);
    }

    Transcript transcript;
    LoadingSheets sheets{network};
    test::RecordingView view{sheets, network, main};
    test::RecordingRouter router{device};
    int quits = 0;
    // Settings passed as loaded are captured by value in the show service and so live as long as
    // the controller; without them the controller works on the fixture's show. One network double
    // serves both the network and the backup port.
    std::shared_ptr<MainWindowController> makeController(ConsolePatchDelegate* patch = nullptr,
                                                         std::shared_ptr<Settings> loaded = nullptr) {
        return std::make_shared<MainWindowController>(MainWindowController::Services{
            .view = view,
            .network = network,
            .backup = network,
            .device = device,
            .show = [this, loaded]() -> Settings& { return loaded ? *loaded : show; },
            .storage = storage,
            .display = display,
            .main = main,
            .alerts = alerts,
            .router = router,
            .quit = [this] { ++quits; },
            .patch = patch,
        });
    }
    // Declared last because makeController hands out references to the members above; it is also
    // destroyed before them.
    std::shared_ptr<MainWindowController> controller = makeController();
};

TEST_F(MainWindowControllerTest, TheFirstLoadWritesTheFilesAndShowsStartingUntilTheQueueIsFree) {
    // An unreadable working copy is replaced by the show the load fell back to.
    fs::create_directories(storageFolder());
    writeFile(workingCopy(), "damaged");
    controller->viewDidLoad();
    // Nothing has turned the queue yet, so all that is checked up to the next runFor happens
    // inside viewDidLoad itself: files, view state and listeners are in place before networking is
    // started.
    EXPECT_EQ(view.statuses, std::vector<std::string>{"Starting..."});
    EXPECT_EQ(view.statusColors, std::vector<std::string>{"PMGold"});
    EXPECT_TRUE(unarchiveShow(workingCopyBytes()));
    EXPECT_TRUE(fs::exists(storageFolder() / "Device.dat"));
    EXPECT_TRUE(fs::exists(storageFolder() / "Shutdown.scpt"));
    EXPECT_TRUE(logged("[System] Loaded 0 Conversions"));
    EXPECT_EQ(view.logConsoleVisible, true);
    EXPECT_EQ(view.displayMode, Device::DisplayMode::edit);
    EXPECT_EQ(view.consoleConnected, false);
    EXPECT_EQ(view.toolsPaneVisible, false);
    EXPECT_EQ(view.searchClears, 1);
    EXPECT_EQ(view.summary, "Conversions: Total 0 | Active 0 | Selected 0");
    EXPECT_EQ(view.coordinateSummary, "Coordinates: Total 0");
    EXPECT_EQ(network.delegate().get(), controller.get());
    ASSERT_EQ(network.consoleListeners.size(), 1u);
    EXPECT_EQ(network.consoleListeners[0].lock().get(), controller.get());
    EXPECT_FALSE(network.started);

    runFor(0ms);
    EXPECT_EQ(view.statuses.back(), "Standalone | Master | Stopped");
    EXPECT_EQ(view.showFileName, "(untitled)");
    EXPECT_EQ(view.outputRunning, false);
}

// The launch step on the recorded port calls, at each moment of virtual time.
TEST_F(MainWindowControllerTest, TheLaunchSequence) {
    // The time counts from viewDidLoad, and the calls are those recorded since the step before, so
    // an empty list states that nothing happened in between.
    struct Step {
        std::chrono::milliseconds at;
        Transcript calls;
    };
    struct Case {
        std::string name;
        bool delayNetworkStart;
        bool autoStart;
        std::vector<std::int64_t> reopen;  // empty: reopenDisplaysAtLaunch off
        std::vector<Step> steps;
    };
    const Transcript started{"startNetworking", "input indicators", "output indicators"};
    // Takes its first list by value, so the shared start sequence is left unchanged for the other
    // cases.
    auto with = [](Transcript calls, const Transcript& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    // With the delay on, only the sheet appears at 0 ms, nothing more has happened at 5999 ms, and
    // the start falls on 6000 ms exactly. The reopen list {2, 0, 2, 7} gives output, input,
    // output: 2 opens the output window, 0 the input window, a repeated number opens again and 7
    // opens nothing.
    const Case kCases[] = {
        {"no delay", false, false, {}, {{0ms, started}}},
        {"delay 6 s with the sheet",
         true,
         false,
         {},
         {{0ms, {"present networking sheet"}}, {5999ms, {}}, {6000ms, started}}},
        {"autoStart", false, true, {}, {{0ms, with(started, {"startOutput"})}}},
        {"reopening",
         false,
         false,
         {2, 0, 2, 7},
         {{0ms, with(started, {"output (reopened)", "input (reopened)", "output (reopened)"})}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        device.setDelayNetworkStart(c.delayNetworkStart);
        device.setReopenDisplaysAtLaunch(!c.reopen.empty());
        device.setMonitoringDisplays(c.reopen);
        show.setAutoStart(c.autoStart);
        // Each case needs a controller that has not launched yet, since the launch step runs once.
        // The network double is shared, so the output an earlier case may have started is switched
        // off and its records are dropped.
        auto fresh = makeController();
        network.output = false;
        take();
        fresh->viewDidLoad();
        auto elapsed = 0ms;
        for (const Step& step : c.steps) {
            // Steps hold absolute times while runFor takes a span: for 0, 5999 and 6000 ms the
            // clock moves by 0, 5999 and 1 ms.
            runFor(step.at - elapsed);
            elapsed = step.at;
            EXPECT_EQ(take(), step.calls) << "at " << step.at.count() << " ms";
        }
        EXPECT_EQ(view.outputRunning, c.autoStart) << "the Start/Stop tint";
        EXPECT_TRUE(view.shownSheets().empty());
        EXPECT_FALSE(network.loading);
        // Goes past the six-second delay, so a launch step left on the clock by mistake would show
        // up here.
        runFor(7s);
        EXPECT_TRUE(take().empty()) << "the launch step runs once";
        main.drain();
    }
}

// The window goes on while the engine's loops make their first passes; output commands that
// come meanwhile, from the window or from remote control, wait, then run in order after the
// show's own start of output, each deciding on the state it finds then.
TEST_F(MainWindowControllerTest, OutputCommandsWaitForTheNetworkingStart) {
    show.setAutoStart(true);
    network.output = false;
    // Keeps networking in its starting state until finishStart, which opens the gap in which the
    // commands below arrive.
    network.holdStart = true;
    device.setReopenDisplaysAtLaunch(true);
    device.setMonitoringDisplays({2});
    controller->viewDidLoad();
    runFor(0ms);
    EXPECT_EQ(take(), (Transcript{"startNetworking", "input indicators", "output indicators"}));
    controller->toggleConversion();
    controller->startOutputIfStopped();
    runFor(0ms);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(view.outputRunning, false);

    network.finishStart();
    runFor(0ms);
    // The show's own start comes first and the window is reopened. The toggle then finds output
    // running and stops it, recorded as "stopNetworking", and startOutputIfStopped finds it
    // stopped and starts it again. Had the toggle decided when it was pressed, with output still
    // off, it would have asked for a start.
    EXPECT_EQ(take(), (Transcript{"startOutput", "output (reopened)", "stopNetworking", "startOutput"}));
    EXPECT_EQ(view.outputRunning, true);
    controller->toggleConversion();
    EXPECT_EQ(take(), (Transcript{"stopNetworking"})) << "once started, at once";
}

TEST_F(MainWindowControllerTest, AfterAShowIsOpenedNetworkingStartsAgainAtOnceWithoutTheNetworkingSheet) {
    device.setDelayNetworkStart(true);
    controller->viewDidLoad();
    runFor(6s);
    ASSERT_EQ(network.networkStarts, 1);
    // Networking is marked as stopped so that a second start can be recorded. The delay is still
    // switched on, so the start expected at 0 ms below shows that a reload skips both the wait and
    // its sheet.
    network.started = false;
    take();

    show.setAutoStart(true);  // what the opened show brought
    view.selectedConversions = 1;  // a row of the show before
    controller->presentOpeningSheet();
    controller->settingsReloaded();
    runFor(0ms);
    EXPECT_EQ(take(), (Transcript{"present opening sheet", "startNetworking", "input indicators", "output indicators",
                                  "startOutput"}));
    EXPECT_TRUE(view.shownSheets().empty()) << "the opening sheet closed";
    EXPECT_EQ(view.outlineReloads, (std::vector<Outline>{Outline::edit, Outline::show, Outline::active}));
    EXPECT_EQ(view.summary, "Conversions: Total 0 | Active 0 | Selected 0") << "counted after the outlines reloaded";
    // The working copy is read back from disk: a reload also has to write the opened show there,
    // or the next start would load the one before.
    auto written = unarchiveShow(workingCopyBytes());
    ASSERT_TRUE(written);
    EXPECT_TRUE((*written)->autoStart());
}

TEST_F(MainWindowControllerTest, TheUnsavedMarkOutlivesARestartUntilTheShowIsSavedToItsFile) {
    // Saved to its file: the file holds the working copy's bytes.
    show.setAutoStart(true);
    // Writes the working copy without marking a change. The named file is then made as a
    // byte-for-byte copy of it, the state right after a save.
    storage.save(show, false);
    const fs::path folder = data / "Shows";
    fs::create_directories(folder);
    fs::copy_file(workingCopy(), folder / "Gala.pmf");
    device.setShowFileDirectory(folder.string());
    device.setShowFileName("Gala");
    // Each start loads the storage folder afresh, as a new process does.
    auto start = [this] {
        std::shared_ptr<Settings> loaded = storage.load();
        auto started = makeController(nullptr, loaded);
        started->viewDidLoad();
        runFor(0ms);
        return std::pair{started, loaded};
    };
    {
        // Each start has a scope of its own, so its controller and settings are gone before the
        // next one loads, as after a process has ended.
        auto [first, loaded] = start();
        EXPECT_FALSE(loaded->needsSave());
        EXPECT_EQ(view.showFileName, "Gala");
    }
    {
        auto [second, loaded] = start();  // reads what the first start wrote back
        EXPECT_FALSE(loaded->needsSave()) << "the launch's own rewrite is no change";
        loaded->setAutoStart(false);
        storage.save(*loaded, true);  // an edit, then the program ends
    }
    {
        auto [third, loaded] = start();
        EXPECT_TRUE(loaded->needsSave());
        EXPECT_EQ(view.showFileName, "Gala*");
    }
    fs::copy_file(workingCopy(), folder / "Gala.pmf", fs::copy_options::overwrite_existing);  // saved again
    // No controller was told about this save; only the named file changed and equals the working
    // copy again. The mark a start shows therefore has to follow from the files and not from what
    // an earlier process remembered.
    auto [fourth, loaded] = start();
    EXPECT_FALSE(loaded->needsSave());
    EXPECT_EQ(view.showFileName, "Gala");
}

TEST_F(MainWindowControllerTest, ReopenedMonitoringWindowsDoNotListThemselvesAgain) {
    device.setReopenDisplaysAtLaunch(true);
    device.setMonitoringDisplays({2, 0, 2, 7});
    launch();
    EXPECT_EQ(router.opened, (std::vector<std::string>{"output (reopened)", "input (reopened)", "output (reopened)"}));
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Output Monitoring"), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Output Monitoring System"), 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Input Monitoring System"), 1);

    // The next launch, after a show was opened, finds the same list.
    controller->settingsReloaded();
    runFor(0ms);
    // A window opened by a button adds itself to this list. If reopened ones did so too, the four
    // entries would be seven after one launch, and every launch would open more windows.
    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{2, 0, 2, 7}));
    EXPECT_EQ(router.opened.size(), 6u);
}

TEST_F(MainWindowControllerTest, TheStatusLineOverEveryModeBackupStateAndOutput) {
    struct Case {
        RunningMode mode;
        BackupState state;
        std::string text;  // without the output part
        std::string color;
        std::string background;
    };
    // The backup state sets the color and the mode the first word. A primary or standalone machine
    // reads Master in every state, while a backup reads Waiting when initialising, Tracking when
    // alive and Master otherwise. Failover turns the background red on a primary or standalone
    // machine and adds "No Backup"; on a backup it turns the text red and leaves the background
    // clear.
    const Case kCases[] = {
        {RunningMode::primary, BackupState::none, "Primary | Master", "AccentColor", "clear"},
        {RunningMode::primary, BackupState::initialising, "Primary | Master", "PMGold", "clear"},
        {RunningMode::primary, BackupState::alive, "Primary | Master", "PMGreen", "clear"},
        {RunningMode::primary, BackupState::failover, "Primary | Master | No Backup", "PMGreen", "PMBackgroundRed"},
        {RunningMode::backup, BackupState::none, "Backup | Master", "AccentColor", "clear"},
        {RunningMode::backup, BackupState::initialising, "Backup | Waiting", "PMGold", "clear"},
        {RunningMode::backup, BackupState::alive, "Backup | Tracking", "PMGreen", "clear"},
        {RunningMode::backup, BackupState::failover, "Backup | Master", "PMRed", "clear"},
        {RunningMode::single, BackupState::none, "Standalone | Master", "AccentColor", "clear"},
        {RunningMode::single, BackupState::initialising, "Standalone | Master", "PMGold", "clear"},
        {RunningMode::single, BackupState::alive, "Standalone | Master", "PMGreen", "clear"},
        {RunningMode::single, BackupState::failover, "Standalone | Master | No Backup", "PMGreen", "PMBackgroundRed"},
    };
    for (bool converting : {false, true}) {
        // The callback carries only mode and state. Whether output runs is read from the network,
        // so it is set there before the calls.
        network.output = converting;
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.text + (converting ? " converting" : ""));
            controller->networkStatusChanged(c.mode, c.state);
            runFor(0ms);
            EXPECT_EQ(view.statuses.back(), c.text + (converting ? " | Started" : " | Stopped"));
            EXPECT_EQ(view.statusColors.back(), c.color);
            EXPECT_EQ(view.statusBackgrounds.back(), c.background);
        }
    }
    // A link that refuses a sender while its partner is not heard says so after its state.
    network.notHeard = true;
    controller->networkStatusChanged(RunningMode::backup, BackupState::initialising);
    runFor(0ms);
    // The extra part stands between the state and the output part. Output still counts as started
    // from the last round of the loop above.
    EXPECT_EQ(view.statuses.back(), "Backup | Waiting | Partner Not Heard | Started");
    EXPECT_EQ(view.statusColors.back(), "PMGold");
}

TEST_F(MainWindowControllerTest, CallbacksFromAnyThreadRunOnTheMainQueueInCallOrder) {
    const BackupState states[] = {BackupState::none, BackupState::initialising, BackupState::alive,
                                  BackupState::failover};
    std::thread engine([&] {
        for (int i = 0; i < 200; ++i) {
            controller->networkStatusChanged(RunningMode::backup, states[i % 4]);
            if (i == 100) controller->showFileInfoChanged();
        }
    });
    // After the join all calls have been made and the main queue has not turned, so a status found
    // here could only have been drawn on the engine's thread.
    engine.join();
    EXPECT_TRUE(view.statuses.empty()) << "nothing is drawn off the main queue";
    runFor(0ms);
    // Calls are not merged: 200 of them give 200 statuses in call order, entry 6 for instance with
    // states[2]. The file line asked for halfway through arrives without taking the place of one.
    ASSERT_EQ(view.statuses.size(), 200u);
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_EQ(view.statuses[i], statusLine(RunningMode::backup, states[i % 4], false).text);
    }
    EXPECT_EQ(view.showFileName, "(untitled)");
}

TEST_F(MainWindowControllerTest, TheIndicatorStripsShowEnabledSystemsTintedByState) {
    auto input = [](InputSystemType type, bool enabled) {
        auto system = std::make_shared<InputSystem>();
        system->setType(type);
        system->setEnabled(enabled);
        return system;
    };
    // Only the two psn2 systems get an indicator. foy is disabled, and osc and user get no input
    // button although they are enabled.
    show.setInputSystems({input(InputSystemType::psn2, true), input(InputSystemType::osc, true),
                          input(InputSystemType::foy, false), input(InputSystemType::psn2, true),
                          input(InputSystemType::user, true)});
    auto outputs = show.outputSystems();
    // The outputs of a fresh show are reached by position below, so a different number has to stop
    // the test here.
    ASSERT_EQ(outputs.size(), 3u);
    outputs[0]->setEnabled(true);   // OSC
    outputs[1]->setEnabled(false);  // UDP
    outputs[2]->setEnabled(true);   // sACN
    network.systemsStarted = true;
    launch();
    // The members are label, tag, started and active. Systems of one type share a tag, here 5, and
    // a tag is no position: sACN is the second output button but has tag 2.
    const std::vector<Indicator> inputs{{"PSN2", 5, true, false}, {"PSN2", 5, true, false}};
    EXPECT_EQ(view.indicators[IndicatorStrip::input], inputs);
    const std::vector<Indicator> outs{{"OSC", 0, true, false}, {"sACN", 2, true, false}};
    EXPECT_EQ(view.indicators[IndicatorStrip::output], outs);

    // Two identical "receiving" calls give one log line; only the first button of a tag follows.
    controller->inputSystemReceivingChanged(InputSystemType::psn2, true);
    controller->inputSystemReceivingChanged(InputSystemType::psn2, true);
    controller->inputSystemReceivingChanged(InputSystemType::prg, true);  // no button: nothing
    runFor(0ms);
    EXPECT_TRUE(view.indicators[IndicatorStrip::input][0].active);
    EXPECT_FALSE(view.indicators[IndicatorStrip::input][1].active);
    // Three calls made one update: the repeated call changes nothing and prg has no button to
    // change.
    EXPECT_EQ(view.indicatorUpdates, 1);
    controller->inputSystemReceivingChanged(InputSystemType::psn2, false);
    runFor(0ms);
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[Network] Input System PosiStageNet 2 began receiving data"),
              1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[Network] Input System PosiStageNet 2 stopped receiving data"),
              1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.starts_with("[Network] ") && m.find("PRG") != std::string::npos;
                            }),
              0);

    // The state callback sets the active member and the started callback the started member, so
    // each can change without the other. udp is disabled and so has no button.
    controller->outputSystemStateChanged(OutputSystemType::sAcn, true);
    controller->outputSystemStartedChanged(OutputSystemType::osc, false);
    controller->outputSystemStateChanged(OutputSystemType::udp, true);  // no button
    runFor(0ms);
    EXPECT_EQ(view.indicators[IndicatorStrip::output], (std::vector<Indicator>{{"OSC", 0, false, false},
                                                                               {"sACN", 2, true, true}}));

    struct Tint {
        bool started;
        bool active;
        bool interfaceMissing;
        std::string color;
    };
    // Started decides first: a system that is not started is red whatever else holds. A started
    // one is gold until it is active and then green, but a missing interface keeps it gold even
    // while active.
    const Tint kTints[] = {{false, false, false, "PMRed"}, {false, true, false, "PMRed"},
                           {true, false, false, "PMGold"}, {true, true, false, "PMGreen"},
                           {false, true, true, "PMRed"},   {true, true, true, "PMGold"}};
    for (const Tint& t : kTints) {
        EXPECT_EQ(indicatorColor({"X", 0, t.started, t.active, t.interfaceMissing}).name, t.color)
            << t.started << t.active << t.interfaceMissing;
    }
    // A system on a missing interface is marked when the strips are built.
    network.interfacesMissing = true;
    controller->inputSystemsChanged();
    controller->outputSystemsChanged();
    runFor(0ms);
    EXPECT_TRUE(view.indicators[IndicatorStrip::input].at(0).interfaceMissing);
    EXPECT_TRUE(view.indicators[IndicatorStrip::output].at(0).interfaceMissing);

    // A press opens the monitoring window with that system, and the window lists itself.
    controller->showOutputCachesAndSelect(1);
    EXPECT_EQ(router.opened.back(), "output");
    EXPECT_EQ(device.monitoringDisplays(), std::vector<std::int64_t>{2});
}

TEST_F(MainWindowControllerTest, TheDeskSyncMenuOpensEitherWindowThroughTheRouter) {
    controller->showDeskSyncArray();
    controller->showDeskSyncMap();
    EXPECT_EQ(router.opened, (std::vector<std::string>{"desk sync array", "desk sync map"}));
    // Unlike the monitoring windows, these two do not enter themselves in the list of windows to
    // reopen.
    EXPECT_TRUE(device.monitoringDisplays().empty());
    EXPECT_TRUE(logged("[User] [Button] Desk Sync Array"));
    EXPECT_TRUE(logged("[User] [Button] Desk Sync Map"));
}

TEST_F(MainWindowControllerTest, EachButtonWritesItsOwnUserLines) {
    launch();
    struct Case {
        const char* button;
        std::function<void()> press;
        Transcript lines;
    };
    const Case cases[] = {
        {"input monitoring", [this] { controller->showInputCaches(); },
         {"[User] [Button] Input Monitoring", "[User] [Button] Input Monitoring System"}},
        {"output monitoring", [this] { controller->showOutputCaches(); },
         {"[User] [Button] Output Monitoring", "[User] [Button] Output Monitoring System"}},
        {"desk sync array", [this] { controller->showDeskSyncArray(); }, {"[User] [Button] Desk Sync Array"}},
        {"desk sync map", [this] { controller->showDeskSyncMap(); }, {"[User] [Button] Desk Sync Map"}},
        {"network", [this] { controller->showNetworkMenu(); }, {"[User] [Button] Network"}},
    };
    for (const Case& c : cases) {
        // The log keeps growing through the test, launch lines included, so only the lines after
        // this count belong to the press.
        const std::size_t before = logMessages().size();
        c.press();
        const auto messages = logMessages();
        EXPECT_EQ(Transcript(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()), c.lines)
            << c.button;
    }
}

// The smoothing popover tells the window at once; only that row's smoothing cells redraw.
TEST_F(MainWindowControllerTest, ASmoothingChangeRedrawsThatConversionsSmoothingCells) {
    launch();
    view.cellReloads.clear();
    controller->smoothingChanged(std::make_shared<Conversion>(false));
    using Reload = test::RecordingView::CellReload;
    // There is no runFor before this: the redraw happens within the call. The number is how many
    // conversions a reload names, one here, while the tests of whole columns expect 0.
    EXPECT_EQ(view.cellReloads, (std::vector<Reload>{{Outline::edit, 1, {"smoothing"}},
                                                     {Outline::show, 1, {"smoothing"}},
                                                     {Outline::active, 1, {"smoothing"}}}));
}

// The window knows its columns by their raw values; a case name ("activeCoordinate") would
// match no column and redraw nothing.
TEST_F(MainWindowControllerTest, CoordinateAndLogicChangesRedrawTheirWholeColumnsByRawValue) {
    launch();
    using Reload = test::RecordingView::CellReload;
    // Builds the reloads expected for a callback: column by column, and for each column the edit,
    // show and active outlines in turn. The two coordinate columns therefore come to six separate
    // reloads.
    const auto inEveryOutline = [](const std::vector<std::vector<std::string>>& columns) {
        std::vector<Reload> reloads;
        for (const std::vector<std::string>& each : columns)
            for (Outline outline : {Outline::edit, Outline::show, Outline::active}) reloads.push_back({outline, 0, each});
        return reloads;
    };
    const struct {
        const char* name;
        void (MainWindowController::*callback)();
        std::vector<std::vector<std::string>> columns;
    } cases[] = {
        {"coordinates", &MainWindowController::coordinatesChanged, {{"coordinateIdentifier"}, {"runningCoordinate"}}},
        {"logic actions", &MainWindowController::logicActionsChanged, {{"logic"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.cellReloads.clear();
        (controller.get()->*c.callback)();
        EXPECT_TRUE(view.cellReloads.empty()) << "on the main queue, not at the call";
        runFor(0ms);
        EXPECT_EQ(view.cellReloads, inEveryOutline(c.columns));
    }
}

TEST_F(MainWindowControllerTest, ModifiedAddressesRedrawThoseConversionsAddressCells) {
    launch();
    view.cellReloads.clear();
    controller->addressesModified({std::make_shared<Conversion>(false), std::make_shared<Conversion>(false)});
    using Reload = test::RecordingView::CellReload;
    const std::vector<std::string> columns{"controlAddress", "coordinateIdentifierAddress", "outputAddress"};
    // The two conversions and all three address columns share a single reload per outline, rather
    // than one reload for each conversion.
    EXPECT_EQ(view.cellReloads, (std::vector<Reload>{{Outline::edit, 2, columns},
                                                     {Outline::show, 2, columns},
                                                     {Outline::active, 2, columns}}));
}

TEST_F(MainWindowControllerTest, StartStopFlipsOutputAndRedrawsTheStateCells) {
    launch();
    view.cellReloads.clear();
    controller->toggleConversion();
    EXPECT_TRUE(network.output);
    EXPECT_EQ(view.outputRunning, true);
    controller->toggleConversion();
    EXPECT_FALSE(network.output);
    EXPECT_EQ(view.outputRunning, false);
    ASSERT_EQ(network.stops.size(), 1u);
    EXPECT_EQ(network.stops[0], (test::RecordingNetwork::Stop{CompletionAction::indicator, false, false}));
    using Reload = test::RecordingView::CellReload;
    const std::vector<Reload> once{{Outline::edit, 0, {"typeState"}},
                                   {Outline::show, 0, {"typeState"}},
                                   {Outline::active, 0, {"typeState"}}};
    // Starting and stopping each redraw the state cells once in every outline, so two presses give
    // the same three reloads twice.
    std::vector<Reload> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(view.cellReloads, twice);

    // Remote control only acts when it would change something.
    take();
    // Output is already off, so this must not add a stop: the count stays at the one made by the
    // second press.
    controller->stopOutputIfStarted();
    runFor(0ms);
    EXPECT_EQ(network.stops.size(), 1u);
    // Both calls wait on the queue and look at the output when their turn comes. The second finds
    // it running, so one start is recorded.
    controller->startOutputIfStopped();
    controller->startOutputIfStopped();
    runFor(0ms);
    EXPECT_TRUE(network.output);
    EXPECT_EQ(take(), (Transcript{"startOutput"}));

    controller->transmitActiveZoneActions(true);
    controller->transmitActiveZoneActions(false);
    EXPECT_EQ(network.zonePasses, (std::vector<bool>{true, false}));
}

TEST_F(MainWindowControllerTest, TheLogConsoleTrimsByTheLengthOfEachNewLine) {
    struct Case {
        std::string name;
        bool debug;
        std::size_t before;  // characters in the console
        std::size_t line;    // characters of the new line
        std::size_t after;
    };
    // The console holds 5,000 characters, or 20,000 while debug logging is on. A line that would
    // go over the limit pushes out as many characters as it brings: 4980 + 20 just fits, while
    // 4990 + 20 is over, loses 20 and stays at 4990. Switching debug off does not cut a long
    // console down to the lower limit at once; it only stops growing.
    const Case kCases[] = {
        {"just under 5,000", false, 4980, 19, 4999},
        {"exactly at 5,000", false, 4980, 20, 5000},
        {"over 5,000", false, 4990, 20, 4990},
        {"just under 20,000", true, 19980, 19, 19999},
        {"exactly at 20,000", true, 19980, 20, 20000},
        {"over 20,000", true, 19990, 20, 19990},
        {"debug switched off while long", false, 20000, 20, 20000},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new controller goes with the emptied console, so no length from the case before can
        // play into the trimming.
        auto fresh = makeController();
        view.log.clear();
        network.debug = true;  // the console filled while debug logging was on
        // Fills the console with lines of up to 100 characters including the line break. For 4980
        // that is 49 full lines and one of 80.
        for (std::size_t left = c.before; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, 100);
            fresh->logAdded(std::string(n - 1, 'x') + "\n");
            left -= n;
        }
        runFor(0ms);
        ASSERT_EQ(view.log.size(), c.before);
        network.debug = c.debug;
        fresh->logAdded(std::string(c.line - 1, 'n') + "\n");
        runFor(0ms);
        EXPECT_EQ(view.log.size(), c.after);
        EXPECT_TRUE(view.log.ends_with(std::string(c.line - 1, 'n') + "\n"));
        if (c.after < c.before + c.line) {
            // The cut need not fall on a line boundary: exactly the line's length went.
            EXPECT_EQ(view.log.find('\n'), 99 - c.line);
        }
    }
}

TEST_F(MainWindowControllerTest, ABurstOfLinesIsAppendedOnceInOrder) {
    for (int i = 0; i < 1000; ++i) controller->logAdded("line " + std::to_string(i) + "\n");
    EXPECT_EQ(view.logAppends, 0);
    runFor(0ms);
    EXPECT_EQ(view.logAppends, 1);
    // Trimmed as if appended one by one: the console stays at the limit or just under it.
    EXPECT_LE(view.log.size(), MainWindowController::kLogLimit);
    EXPECT_GT(view.log.size(), MainWindowController::kLogLimit - 10);
    EXPECT_TRUE(view.log.ends_with("line 998\nline 999\n"));
    controller->logAdded("next\n");
    runFor(0ms);
    EXPECT_EQ(view.logAppends, 2);
}

TEST_F(MainWindowControllerTest, TheLogConsoleCountsCharactersNotBytes) {
    // Fills the console exactly to its limit in characters. Counted in bytes it would already be
    // one over, and part of this first line would be cut.
    const std::string line = std::string(4999, 'x') + "\xc3\xa9";  // 5000 characters, 5001 bytes
    controller->logAdded(line);
    runFor(0ms);
    controller->logAdded("\xc3\xa9");
    runFor(0ms);
    // One character dropped: the first "x".
    EXPECT_EQ(view.log.size(), 5002u);
}

TEST_F(MainWindowControllerTest, TheShowFileLineShowsTheNameWithoutItsDate) {
    struct Case {
        std::string storedName;
        bool needsSave;
        std::string name;
        std::string date;
    };
    // A date and time at the end of the stored name are split off and the time is shown with
    // colons. The star for unsaved changes goes on the name, before the date. A name that is
    // nothing but a date stays whole, since cutting it would leave no name to show.
    const Case kCases[] = {
        {"", false, "(untitled)", ""},
        {"", true, "(untitled)*", ""},
        {"Gala 2024-01-31 12-30-45", false, "Gala", " 2024-01-31 12:30:45"},
        {"Gala 2024-01-31 12-30-45", true, "Gala*", " 2024-01-31 12:30:45"},
        {"2024-01-31 12-30-45", false, "2024-01-31 12-30-45", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.storedName);
        EXPECT_EQ(showFileLine(c.storedName, c.needsSave), std::make_pair(c.name, c.date));
    }

    // A change of the show marks the line at once.
    launch();
    device.setShowFileName("Gala 2024-01-31 12-30-45");
    // Saving with true marks the show as changed. The window is not called here; the save itself
    // has to bring about the new line once the queue turns.
    storage.save(show, true);
    runFor(0ms);
    EXPECT_EQ(view.showFileName, "Gala*");
    EXPECT_EQ(view.showFileDate, " 2024-01-31 12:30:45");
}

TEST_F(MainWindowControllerTest, AChangeThatCouldNotBeWrittenKeepsTheUnsavedMarkAndSaysSo) {
    launch();
    ASSERT_EQ(view.showFileName, "(untitled)");
    // The working copy's place is taken by a folder: the write fails.
    fs::remove(workingCopy());
    // A folder now stands where the file should go. It has a folder inside, so a plain remove
    // cannot clear it away either.
    fs::create_directories(workingCopy() / "blocked");
    controller->changeOutputAtLaunch();
    runFor(0ms);
    EXPECT_EQ(view.showFileName, "(untitled)*");
    const auto messages = logMessages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.starts_with("[File] [Error] The show could not be saved");
                            }));

    // Without any storage folder at all the change stays unsaved too.
    show.setNeedsSave(false);
    fs::remove_all(storageFolder());
    // With a file at the folder's path, the storage folder cannot be created again, so the write
    // has nowhere to go.
    writeFile(storageFolder(), "a file where the folder belongs");
    controller->changeOutputAtLaunch();
    runFor(0ms);
    EXPECT_EQ(view.showFileName, "(untitled)*");
}

TEST_F(MainWindowControllerTest, TheToggles) {
    launch();
    controller->showHideLogs();
    EXPECT_FALSE(device.showLogConsole());
    EXPECT_EQ(view.logConsoleVisible, false);
    EXPECT_FALSE(storedDevice()->showLogConsole());
    controller->showHideLogs();
    EXPECT_TRUE(device.showLogConsole());
    EXPECT_EQ(view.logConsoleVisible, true);
    EXPECT_TRUE(storedDevice()->showLogConsole());

    controller->changeOutputAtLaunch();
    // This flag belongs to the show and not to the device, so it marks the show as unsaved and has
    // to turn up in the working copy.
    EXPECT_TRUE(show.autoStart());
    EXPECT_TRUE(show.needsSave());
    EXPECT_FALSE(network.output) << "the flag acts at the next launch only";
    auto written = unarchiveShow(workingCopyBytes());
    ASSERT_TRUE(written);
    EXPECT_TRUE((*written)->autoStart());
    const auto messages = logMessages();
    const std::vector<std::string> expected{"[Settings] [Device] ShowLogConsole : \"false\"",
                                            "[Settings] [Device] ShowLogConsole : \"true\"",
                                            "[Settings] [General] AutoStart : \"true\""};
    std::vector<std::string> settings;
    for (const auto& m : messages) {
        // Every show made or read writes the creation lines of its default input systems.
        if (m.starts_with("[Settings] ") && !m.starts_with("[Settings] [InputSystem] ")) settings.push_back(m);
    }
    EXPECT_EQ(settings, expected);
}

TEST_F(MainWindowControllerTest, TheConsoleToggleAsksOnlyBeforeASyncingConnection) {
    struct Case {
        std::string name;
        ConsoleConnectionStatus status;
        bool subscribe;
        std::string answer;  // empty: no alert expected
        std::vector<std::optional<ConnectOnDemand>> syncs;
        int disconnects;
    };
    // The alert comes only when the console is disconnected and the show subscribes to changes. A
    // console in either other status is disconnected without a question, whatever the subscription
    // says. In the expected calls nullopt is a connection made without a sync, while an empty list
    // means that no connection was made.
    const Case kCases[] = {
        {"plain connect", ConsoleConnectionStatus::disconnected, false, "", {std::nullopt}, 0},
        {"syncing connect", ConsoleConnectionStatus::disconnected, true, "Connect", {ConnectOnDemand::initialSync}, 0},
        {"cancelled", ConsoleConnectionStatus::disconnected, true, "Cancel", {}, 0},
        {"connected", ConsoleConnectionStatus::connected, true, "", {}, 1},
        {"receiving", ConsoleConnectionStatus::receiving, false, "", {}, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        network.consoleStatus = c.status;
        network.consoleSyncs.clear();
        network.consoleDisconnects = 0;
        alerts.shown.clear();
        show.console()->setSubscribeForChanges(c.subscribe);
        // The answer has to be ready before the press, since the results are checked right after
        // it.
        if (!c.answer.empty()) alerts.answer(c.answer);
        controller->connectDisconnectConsole();
        EXPECT_EQ(alerts.titles(), c.answer.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"Connect and sync with console"});
        EXPECT_EQ(network.consoleSyncs, c.syncs);
        EXPECT_EQ(network.consoleDisconnects, c.disconnects);
    }

    // These callbacks reach the view at once, and receiving counts as connected too.
    controller->consoleConnectionStatusChanged(ConsoleConnectionStatus::receiving);
    EXPECT_EQ(view.consoleConnected, true);
    controller->consoleConnectionStatusChanged(ConsoleConnectionStatus::disconnected);
    EXPECT_EQ(view.consoleConnected, false);
}

TEST_F(MainWindowControllerTest, TheBackupMasterAlertOnAVirtualClock) {
    launch();
    for (int i = 0; i < 5; ++i) controller->backupMasterDetected();
    // The alert opens only when the queue turns, so the answer can still be laid down after the
    // five detections.
    alerts.answer("Reset Backup");
    runFor(0ms);
    EXPECT_EQ(alerts.shown.size(), 1u) << "five detections, one alert";
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Reset Backup", "Quit Primary", "Ignore"}));
    EXPECT_EQ(alerts.shown[0].title, "Backup Master detected!");
    EXPECT_EQ(network.resetRequests, 1);
    EXPECT_TRUE(logged("[Network] Backup as Master - Requesting Backup Master becomes tracking Backup again"));

    // 4999 ms and then 1 ms bracket the pause after a reset: a detection just inside the five
    // seconds shows nothing, one at exactly five seconds shows the alert again.
    runFor(4999ms);
    controller->backupMasterDetected();
    runFor(0ms);
    EXPECT_EQ(alerts.shown.size(), 1u) << "none within 5 s of Reset";
    runFor(1ms);
    alerts.answer("Ignore");
    controller->backupMasterDetected();
    runFor(0ms);
    EXPECT_EQ(alerts.shown.size(), 2u) << "again after 5 s";

    for (int i = 0; i < 3; ++i) {
        // Ten seconds is longer than the pause after a reset, so the silence here is the work of
        // Ignore and not of that timer.
        runFor(10s);
        controller->backupMasterDetected();
        runFor(0ms);
    }
    EXPECT_EQ(alerts.shown.size(), 2u) << "never again after Ignore";
    // The flag still reads true although the alert has been answered: Ignore leaves it set.
    EXPECT_TRUE(controller->backupMasterAlertVisible());
    EXPECT_EQ(quits, 0);
}

TEST_F(MainWindowControllerTest, QuitPrimaryQuits) {
    alerts.answer("Quit Primary");
    controller->backupMasterDetected();
    runFor(0ms);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(logged("[Network] Backup as Master - Requesting Quit Primary"));
}

TEST_F(MainWindowControllerTest, TheTransferStatusGoesToTheSheetCurrentHalfASecondLater) {
    launch();
    // The first status opens the sheet when the queue turns; the second is held for half a second,
    // so the sheet keeps its opening text until 500 ms have passed.
    controller->updateTransferSheet(FileTransferStatus::preparing);
    controller->updateTransferSheet(FileTransferStatus::connected);
    runFor(0ms);
    auto shown = view.shownSheets();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->type, SheetType::transferring);
    EXPECT_EQ(shown[0]->view.text, "Preparing transfer...");
    runFor(499ms);
    EXPECT_EQ(shown[0]->view.text, "Preparing transfer...");
    runFor(1ms);
    EXPECT_EQ(shown[0]->view.text, "Connected to backup...");

    // A status is shown on the sheet that is up when it is due, not the one that was. The
    // transfer that begins takes the place of the one before, which never ended, and of its
    // sheet.
    controller->updateTransferSheet(FileTransferStatus::authenticated);
    runFor(0ms);
    controller->updateTransferSheet(FileTransferStatus::preparing);
    runFor(500ms);
    ASSERT_EQ(view.presented.size(), 2u);
    EXPECT_TRUE(view.presented[0]->view.closed);
    EXPECT_EQ(view.presented[0]->view.text, "Connected to backup...");
    shown = view.shownSheets();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->view.text, "Authenticated with backup...");

    // With no sheet by then, the status is dropped.
    auto last = shown[0]->controller;
    // On a primary a finished transfer unlocks the sheet, so the close below is accepted. A backup
    // would keep its buttons locked and wait for its timer.
    network.mode = RunningMode::primary;
    last->showTransferStatus(FileTransferStatus::transferComplete);
    last->close();
    last.reset();
    controller->updateTransferSheet(FileTransferStatus::transferStarted);
    runFor(500ms);
    // The view's record outlives its closed sheet, so it can still be read: the late status has
    // not overwritten its last text.
    EXPECT_EQ(shown[0]->view.text, "Transfer complete");
}

// A backup keeps only the newest connection, and the ones it drops never report an end.
TEST_F(MainWindowControllerTest, TransfersBegunOneAfterAnotherLeaveOneSheet) {
    launch();
    for (int i = 0; i < 300; ++i) {
        controller->updateTransferSheet(FileTransferStatus::preparing);
        // The clock stands still, so all 300 transfers begin at one virtual moment. Neither the
        // sheets on screen nor their count may pile up.
        runFor(0ms);
    }
    EXPECT_EQ(view.shownSheets().size(), 1u);
    EXPECT_EQ(sheets.count(), 1);
}

// Connections to the transfer port as fast as a peer can make them, each failing at once:
// a sheet is made at most twice a second however many come, the last one's status is shown,
// and the backup's sheet closes by itself once they stop.
TEST_F(MainWindowControllerTest, AStormOfTransfersOpensASheetOnlyTwiceASecond) {
    launch();
    network.mode = RunningMode::backup;
    for (int i = 0; i < 4000; ++i) {
        controller->updateTransferSheet(FileTransferStatus::preparing);
        controller->updateTransferSheet(FileTransferStatus::transferFailed);
        runFor(1ms);
    }
    // One sheet at the start and two for each of the four seconds make at most 1 + 4 × 2 = 9, out
    // of 4000 transfers begun.
    EXPECT_LE(view.presented.size(), 9u) << "four seconds";
    EXPECT_GE(view.presented.size(), 4u) << "a transfer after the delay still gets a sheet of its own";
    ASSERT_EQ(view.shownSheets().size(), 1u);
    // Lets the last status come due; the closing delay of a backup is run out only after that.
    runFor(500ms);
    EXPECT_EQ(view.shownSheets()[0]->view.text, "Transfer Failed");
    runFor(LoadingSheetController::kBackupCloseDelay);
    EXPECT_TRUE(view.shownSheets().empty());
    EXPECT_EQ(sheets.count(), 0);
}

TEST_F(MainWindowControllerTest, LoadingVisibleHoldsExactlyWhileASheetIsShown) {
    device.setDelayNetworkStart(true);
    controller->viewDidLoad();
    runFor(0ms);
    EXPECT_TRUE(network.loading);
    controller->presentOpeningSheet();  // a show is opened while networking waits
    runFor(0ms);
    // The networking and the opening sheet are up together, so the loading flag has to follow how
    // many are shown and must not drop when the first one closes.
    ASSERT_EQ(view.shownSheets().size(), 2u);

    runFor(6s);  // the launch step closes the networking sheet only
    ASSERT_EQ(view.shownSheets().size(), 1u);
    EXPECT_EQ(view.shownSheets()[0]->type, SheetType::opening);
    EXPECT_TRUE(network.loading) << "the opening sheet is still up";

    controller->settingsReloaded();
    runFor(0ms);
    EXPECT_TRUE(view.shownSheets().empty());
    EXPECT_FALSE(network.loading);

    // A reload with no sheet shown does nothing about sheets.
    const std::size_t presented = view.presented.size();
    controller->settingsReloaded();
    runFor(0ms);
    EXPECT_EQ(view.presented.size(), presented);
    EXPECT_FALSE(network.loading);
}

TEST_F(MainWindowControllerTest, ConsolePatchCallbacksReachTheirHandlerOnTheMainQueueInOrder) {
    // Overrides the three callbacks under test and leaves the others to SilentWindow. It is
    // declared before the controller that keeps a pointer to it, and so outlives it.
    struct Patch : test::SilentWindow {
        void channelListChanged() override { calls.push_back("channelList"); }
        void parameterLabelChanged() override { calls.push_back("parameterLabel"); }
        void conversionOutputsChanged(ConversionList list) override {
            calls.push_back("conversionOutputs " + std::to_string(list.size()));
        }
        std::vector<std::string> calls;
    } patch;
    auto withPatch = makeController(&patch);
    withPatch->parameterLabelChanged();
    // Null entries will do, because the list is passed on without a look at its elements; the
    // handler notes only its size.
    withPatch->conversionOutputsChanged({nullptr, nullptr});
    withPatch->channelListChanged();
    EXPECT_TRUE(patch.calls.empty());
    runFor(0ms);
    EXPECT_EQ(patch.calls, (std::vector<std::string>{"parameterLabel", "conversionOutputs 2", "channelList"}));
    // Without a handler they are dropped quietly.
    controller->channelListChanged();
    runFor(0ms);
}

TEST(AboutTexts, ShowTheBuildsVersionAndTheYears) {
    // The year is passed in, so the expected texts do not depend on the day the test runs.
    const AboutTexts texts = aboutTexts(2026);
    EXPECT_EQ(texts.name, "Pelomar\u00AE");
    EXPECT_EQ(texts.version, "Version " PELOMAR_PROJECT_VERSION " Build " PELOMAR_PROJECT_VERSION);
    EXPECT_EQ(texts.copyright, "Copyright \u00A9 2024-2026 Brenholt. All rights reserved.");
    // In the first year the text shows that year alone and not a range from 2024 to 2024.
    EXPECT_EQ(aboutTexts(2024).copyright, "Copyright \u00A9 2024 Brenholt. All rights reserved.");
}

}  // namespace
}  // namespace pelomar
