/*
 * Drives the application delegate through launch, quitting, the show commands, debug logging, the
 * log archive and the feature flags, with no window or real network behind it. The fixture builds
 * the delegate from launch hooks that record their calls, then attaches fakes for the rest, so a
 * test calls a command and reads what the fakes kept. Work posted to the main queue waits until a
 * test drains it, which lets a test look at the state on both sides of a queued request. The wall
 * clock is a plain value in the fixture, so dated file names are known in advance.
 */
#include "shell/AppDelegate.h"

#include <thread>

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "app/General/Log.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::RecordingDocumentOpener;
using NetworkStop = test::RecordingNetwork::Stop;

// Lines arrive while the test drains the main queue, so they are added on the test's own thread
// and the vector needs no lock.
struct RecordingConsole : LogDelegate {
    void logAdded(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// The members are set up before the constructor's body runs, so `delegate` already has its launch
// hooks when `attach` hands it the services. The hooks capture `this` and write to the counters
// above them; as `delegate` is declared last, it is destroyed before anything its hooks touch.
class AppDelegateTest : public test::ShellFixture {
protected:
    AppDelegateTest() {
        // The diagnostics sources below name this folder, so it is made before a test can ask for
        // an archive.
        fs::create_directories(storageFolder() / "Logs");
        delegate.attach({
            .network = network,
            .showFiles = commands,
            .pasteboard = pasteboard,
            .alerts = alerts,
            .panels = panels,
            .documents = documents,
            .storageFolder = [this] { return std::optional<fs::path>(storageFolder()); },
            .diagnosticsSources =
                [this] {
                    // The last field comes back in the archive's file name, which
                    // SaveLogsWritesTheArchiveIntoTheChosenFolder checks as
                    // "PelomarLogsStandalone-...".
                    return DiagnosticsSources{storageFolder() / "Logs", workingCopy(), std::nullopt, std::nullopt,
                                              "Standalone"};
                },
            .showAbout = [this] { ++aboutShown; },
            .now = [this] { return now; },
        });
    }

    // The console lines of the shared log front-end reach the main queue from its own queue.
    std::vector<std::string> consoleLines(std::size_t expected) {
        // One drain can come too early, because the log's own queue is not drained by hand. The
        // loop therefore drains and yields until enough lines are in, measured in real time and
        // not on the fixture's manual clock. After ten seconds it returns what it has, so a caller
        // must check the count before it indexes the result.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (console->lines.size() < expected && std::chrono::steady_clock::now() < deadline) {
            main.drain();
            std::this_thread::yield();
        }
        return console->lines;
    }

    // The launch hooks append here as they run, so a single comparison checks both which hooks
    // were called and in what order.
    std::vector<std::string> calls;
    int terminateRequests = 0;
    int aboutShown = 0;
    RecordingDocumentOpener documents;
    std::shared_ptr<RecordingConsole> console = std::make_shared<RecordingConsole>();
    AppDelegate delegate{{
        .makeLogger = [this] { calls.push_back("logger"); },
        .device = [this]() -> Device& {
            // The hook hands out the fixture's own device, so whatever a test sets on `device`
            // beforehand is what the delegate finds as the loaded one.
            calls.push_back("device");
            return device;
        },
        .applyAppearance = [this](Device::Appearance appearance) {
            calls.push_back("appearance " + std::to_string(static_cast<int>(appearance)));
        },
        .terminate = [this] { ++terminateRequests; },
        .main = &main,
    }};
};

TEST_F(AppDelegateTest, LaunchMakesTheLoggerThenLoadsTheDeviceThenAppliesItsAppearance) {
    // Set before the launch, so that a launch which skipped the loaded device would show. The hook
    // records the enumerator as a number, and dark is 1.
    device.setAppearance(Device::Appearance::dark);
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(calls, (std::vector<std::string>{"logger", "device", "appearance 1"}));
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(AppDelegateTest, TheFirstQuitIsCancelledAndEndsOutputTheSecondIsGranted) {
    // The first request is refused and asks the network to stop with the shutdown completion. From
    // then on the delegate counts as ready, so the second request is granted although the network
    // has reported nothing back.
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::terminateCancel);
    EXPECT_TRUE(delegate.readyToTerminate());
    EXPECT_EQ(network.stops, (std::vector<NetworkStop>{{CompletionAction::shutdown, false, false}}));
    EXPECT_FALSE(pasteboard.string());
    // Quit twice quickly: granted at once, without waiting for the engine.
    EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::terminateNow);
    EXPECT_EQ(network.stops.size(), 1u);
    // The messages are counted and not looked up with `logged`, which would also pass if the
    // second request had written the line again.
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] Quit Pelomar"), 1);
}

TEST_F(AppDelegateTest, QuitHandsTheRequestToTheMainQueue) {
    // The call comes from another thread, and joining it makes sure the request is posted before
    // the check. The counter is still 0 because posting runs nothing; the drain does.
    std::thread([this] { delegate.quit(); }).join();
    EXPECT_EQ(terminateRequests, 0);
    main.drain();
    EXPECT_EQ(terminateRequests, 1);
}

TEST_F(AppDelegateTest, AQuitEndsOnlyWhenTheEngineReportsOutputHasEnded) {
    // The engine ends output on its own queues and calls its quit handler afterwards.
    test::RecordingNetwork runtime;
    bool quitLoggedBeforeStop = false;
    // The log is read inside the stop itself, so the flag tells whether the quit line was written
    // before output was asked to end, and not just at some time during the test.
    runtime.onStop = [&](CompletionAction completion) {
        const auto messages = logMessages();
        quitLoggedBeforeStop = std::find(messages.begin(), messages.end(), "[System] Quit Pelomar") != messages.end();
        // Posted and not run at once, so the checks after the first request still find no
        // terminate request. The block holds `runtime` by reference, so the queue has to be
        // drained before the test returns.
        main.async([this, &runtime, completion] {
            runtime.started = false;
            if (completion == CompletionAction::shutdown) delegate.quit();
        });
    };
    // The second delegate and its commands both get `runtime`, so the stop is recorded there and
    // the fixture's `network` stays out of it.
    ShowFileCommands showFiles({.show = [this]() -> Settings& { return show; }, .device = device, .storage = storage,
                                .network = runtime, .backup = runtime, .alerts = alerts, .panels = panels,
                                .pasteboard = pasteboard, .display = display, .now = [this] { return now; }});
    AppDelegate app({.makeLogger = [] {}, .device = [this]() -> Device& { return device; }, .applyAppearance = {},
                     .terminate = [&] {
                         if (app.applicationShouldTerminate() == TerminateReply::terminateNow) ++terminateRequests;
                     },
                     .main = &main});
    app.attach({.network = runtime, .showFiles = showFiles, .pasteboard = pasteboard, .alerts = alerts,
                .panels = panels, .documents = documents, .storageFolder = {}, .diagnosticsSources = {},
                .showAbout = {}});
    EXPECT_EQ(app.applicationShouldTerminate(), TerminateReply::terminateCancel);
    EXPECT_EQ(runtime.stops, (std::vector<NetworkStop>{{CompletionAction::shutdown, false, false}}));
    EXPECT_TRUE(quitLoggedBeforeStop);
    EXPECT_EQ(terminateRequests, 0);
    main.drain();
    EXPECT_EQ(terminateRequests, 1);
}

TEST_F(AppDelegateTest, QuittingSavesADatedCopyQuietlyOnlyWhenAShowFileIsKnown) {
    fs::create_directories(data / "Shows");
    device.setSaveVersionOnExit(true);
    device.setShowFileDirectory((data / "Shows").string());
    // Called directly and three times over: each call decides anew whether to save a copy. It
    // takes the setting, a folder and a name; this call lacks the name, and the last one has the
    // setting off.
    delegate.prepareToTerminate();  // no name yet: nothing written
    EXPECT_TRUE(fs::is_empty(data / "Shows"));

    device.setShowFileName("Show");
    delegate.prepareToTerminate();
    EXPECT_TRUE(fs::exists(data / "Shows" / "Show 2024-01-31 12-30-45.pmf"));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(panels.requests.empty());

    device.setSaveVersionOnExit(false);
    // Another name, because "Show 2024-01-31 12-30-45.pmf" exists by now and could not tell
    // whether this call wrote anything.
    device.setShowFileName("Other");
    delegate.prepareToTerminate();
    EXPECT_FALSE(fs::exists(data / "Shows" / "Other 2024-01-31 12-30-45.pmf"));
}

TEST_F(AppDelegateTest, TheShowCommandsWaitForASteadyEngine) {
    struct State {
        std::string_view what;
        bool started;
        bool starting;
        bool loading;
    };
    // Each state breaks one condition by itself: the second counts as started but is still
    // starting, and the third has finished starting but has a sheet loading.
    for (const State& state : {State{"networking not started", false, false, false},
                               State{"networking still starting", true, true, false},
                               State{"loading sheet", true, false, true}}) {
        SCOPED_TRACE(state.what);
        network.started = state.started;
        network.starting = state.starting;
        network.loading = state.loading;
        delegate.newDocument();
        delegate.openDocument();
        delegate.saveDocument();
        delegate.saveDocumentAs();
        delegate.transferSettingsToBackup();
        delegate.saveLogs();
        EXPECT_TRUE(alerts.shown.empty());
        EXPECT_TRUE(panels.requests.empty());
    }
    // The other three always act.
    delegate.about();
    EXPECT_EQ(aboutShown, 1);
    delegate.openFeatureFlags();
    EXPECT_EQ(documents.defaultOpens.size(), 1u);

    network.started = true;
    network.starting = false;
    network.loading = false;
    // With all three conditions met, the same command gets as far as its question. Nobody answers
    // it, which counts as a cancel, so no new show is made.
    delegate.newDocument();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Are you sure?"});

    // Nor while the program quits.
    delegate.prepareToTerminate();
    delegate.newDocument();
    delegate.openDocument();
    delegate.transferSettingsToBackup();
    // The one alert is the question from before the quit; a command that still acted would have
    // added another.
    EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(AppDelegateTest, SaveTellsTheWindowTheShowFileChanged) {
    struct Window : test::SilentWindow {
        void showFileInfoChanged() override { ++changes; }
        int changes = 0;
    };
    auto window = std::make_shared<Window>();
    // The window is reached as the network's delegate, so that is where it is set; the test keeps
    // its own pointer to read the counter.
    network.setDelegate(window);
    fs::create_directories(data / "Shows");
    device.setShowFileDirectory((data / "Shows").string());
    device.setShowFileName("Show");
    // Folder and name are both known, so this save needs no prompt.
    delegate.saveDocument();
    EXPECT_EQ(window->changes, 1);
    delegate.saveDocumentAs();  // cancelled at the prompt, still refreshed
    EXPECT_EQ(window->changes, 2);
}

TEST_F(AppDelegateTest, DebugLoggingTogglesAndSaysSoInTheConsoleOnly) {
    Log::shared().setDelegate(console);
    // The return value is the new state: true when the call has switched debug logging on.
    EXPECT_TRUE(delegate.debugLoggingStartStop());
    EXPECT_TRUE(network.debug);
    EXPECT_FALSE(delegate.debugLoggingStartStop());
    EXPECT_FALSE(network.debug);
    const auto lines = consoleLines(2);
    // The log is shared by the whole process. The console is detached before the first ASSERT,
    // which could leave the test early with the console still attached for the tests that follow.
    Log::shared().setDelegate({});
    ASSERT_EQ(lines.size(), 2u);
    // The search begins at the closing bracket of whatever precedes the category, so that leading
    // part of the line is left open.
    EXPECT_NE(lines[0].find("] [Debug] Debug Logging Enabled. This mode provides additional logging, and should not be "
                            "used during performances.\n"),
              std::string::npos);
    EXPECT_NE(lines[1].find("] [Debug] Debug Logging Disabled\n"), std::string::npos);
    for (const std::string& message : logMessages()) EXPECT_EQ(message.find("Debug Logging"), std::string::npos);
}

TEST_F(AppDelegateTest, SaveLogsWritesTheArchiveIntoTheChosenFolder) {
    fs::create_directories(data / "Chosen");
    test::writeFile(storageFolder() / "Logs" / "PelomarLog1.log", "a line\n");
    // The panel takes one scripted entry for each request: the first call gets the cancel, the
    // second the folder. Both ask, which is why two requests are expected below.
    panels.script.push_back(std::nullopt);  // cancelled
    delegate.saveLogs();
    panels.script.push_back(data / "Chosen");
    delegate.saveLogs();
    EXPECT_EQ(panels.requests, (std::vector<PanelRequest>{selectDirectoryPanelRequest(), selectDirectoryPanelRequest()}));
    EXPECT_TRUE(fs::exists(data / "Chosen" / "PelomarLogsStandalone-2024-01-31-12-30-45.zip"));
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(AppDelegateTest, ASaveLogsThatFailsSaysSo) {
    // This folder is never made, which is what makes writing the archive fail.
    panels.script.push_back(data / "Gone");
    delegate.saveLogs();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Could not save logs");
    EXPECT_NE(alerts.shown[0].text.find("could not be written"), std::string::npos);
    const auto messages = logMessages();
    // Just the start of the message is compared, so the reason that follows it may vary.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.starts_with("[File] [Error] The diagnostics archive could not be saved");
    }));
}

TEST_F(AppDelegateTest, TheFeatureFlagsOpenInATextEditorOrElseTheDefaultApplication) {
    const fs::path flags = storageFolder() / "Features.json";
    documents.hasTextEditor = true;
    delegate.openFeatureFlags();
    EXPECT_EQ(documents.editorOpens, std::vector<fs::path>{flags});
    EXPECT_TRUE(documents.defaultOpens.empty());
    documents.hasTextEditor = false;
    delegate.openFeatureFlags();
    EXPECT_EQ(documents.defaultOpens, std::vector<fs::path>{flags});
    EXPECT_TRUE(alerts.shown.empty());

    // With neither an editor nor a default application nothing can be opened, so the alert has to
    // carry the full path of the file.
    documents.hasDefaultApplication = false;  // no desktop launcher installed
    delegate.openFeatureFlags();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Could not open the feature flags");
    EXPECT_NE(alerts.shown[0].text.find(flags.string()), std::string::npos) << "names the file";
}

}  // namespace
}  // namespace pelomar
