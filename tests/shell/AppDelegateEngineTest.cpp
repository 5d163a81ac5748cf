// The quit on the real engine: the application delegate, the show commands, the main window's
// controller and the engine share one main queue on a thread of its own, as they share the
// event loop in the program, and the engine runs on its own queues. Only the platform's
// terminate request is the test's: it asks the delegate again, as the platform does, and
// counts a granted one where the program would end.
#include "shell/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/Display.h"
#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowArchive.h"
#include "sacn_service/hub/HubSocket.h"
#include "shell/EngineNetworkControl.h"
#include "shell/ShowFileCommands.h"
#include "shell/main_window/LoadingSheet.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/MainWindowFakes.h"
#include "shell/ports/Pasteboard.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"
#include "support/PrimaryLink.h"
#include "support/ShellFakes.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kBackupAddress = "127.0.0.1";
constexpr const char* kPrimaryAddress = "127.0.0.2";
constexpr const char* kShowName = "Gala";

template <typename Done>
bool waitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The show a file or the primary brings: it starts output by itself and has no conversions.
void makeOtherShow(Settings& show) { show.setAutoStart(true); }

// The primary's link on its own loopback address sends the show a primary brings.
struct Primary {
    Primary() {
        Settings show;
        makeOtherShow(show);
        show.setShowFileDirectory("/primary/shows");  // a folder this machine lacks
        show.setShowFileName(kShowName);
        link.sendShow(show);
    }
    bool confirmed() const { return link.confirmed().has_value(); }
    test::PrimaryLink link{kPrimaryAddress, kBackupAddress};
};

// The program, put together as the application puts it together, on a fresh storage folder.
class Program {
public:
    Program(RunningMode mode, bool autoStart) {
        System::setUserDataFolder(data.path());
        dispatch::setMainQueue(&main);
        device.setRunningMode(mode);
        device.setBackupIP(kPrimaryAddress);
        device.setDelayNetworkStart(false);
        show.setAutoStart(autoStart);
        show.setConversions({std::make_shared<Conversion>(false)});
        engine->setQuit([this] { delegate.quit(); });
        control.setShowReceiver([this](std::shared_ptr<Settings> received, const std::string& directory,
                                       const std::string& name) { commands.receiveShow(std::move(received), directory, name); });
        delegate.attach({
            .network = control,
            .showFiles = commands,
            .pasteboard = pasteboard,
            .alerts = alerts,
            .panels = panels,
            .documents = documents,
            .storageFolder = {},
            .diagnosticsSources = {},
            .showAbout = {},
        });
    }
    ~Program() {
        Log::shared().setDelegate({});
        engine->shutdown();  // the link stops too, freeing its ports
        reader.sync([] {});
        // Lines added meanwhile hand themselves to this main queue: it must outlive them.
        Log::shared().waitForAddedLines();
        main.sync([] {});
        dispatch::setMainQueue(nullptr);
        System::setUserDataFolder(std::nullopt);
    }

    // The window's first load starts networking, and output when the show says so.
    void launch() {
        onMain([this] { controller->viewDidLoad(); });
        ASSERT_TRUE(waitUntil([this] {
            return control.networkStarted() && !control.networkStarting() && control.converting() == autoStart();
        }));
    }
    // A terminate request as the menu's Quit or SIGTERM makes it; on the main queue.
    void quit() {
        ASSERT_TRUE(main.isCurrent());
        EXPECT_EQ(delegate.applicationShouldTerminate(), TerminateReply::terminateCancel);
    }
    void quitOnMain() { main.async([this] { quit(); }); }
    void onMain(const std::function<void()>& work) { main.sync(work); }
    bool autoStart() { return main.sync([this] { return show.autoStart(); }); }
    std::size_t conversions() { return main.sync([this] { return show.conversions().size(); }); }

    fs::path writeShowFile() {
        const fs::path folder = data / "Shows";
        fs::create_directories(folder);
        Settings saved;
        makeOtherShow(saved);
        EXPECT_TRUE(replaceFile(folder / (std::string(kShowName) + ".pmf"), archiveShow(saved)));
        return folder;
    }

    // What the log file says from the first terminate request on.
    std::vector<std::string> sinceQuit() const {
        const std::vector<std::string> messages = log.messages();
        auto at = std::find(messages.begin(), messages.end(), "[System] Quit Pelomar");
        return {at, messages.end()};
    }

    test::TemporaryFolder data;
    test::LogFolderFixture log;
    dispatch::SerialQueue main{"main"};
    dispatch::SerialQueue reader{"show reader"};
    dispatch::SerialQueue displayQueue{"display"};
    dispatch::SerialQueue displayDelegates{"display delegates"};
    Display display{displayQueue, displayDelegates};
    Device device;
    SettingsStorage storage{[] { return System::applicationSupportDirectory(); }};
    Settings show;
    Pasteboard pasteboard{"test"};
    test::ScriptedAlerts alerts;
    test::ScriptedPanels panels;
    test::RecordingDocumentOpener documents;
    UdpHubSocketFactory sockets;
    // On queues of its own, which go with it, as the program's link.
    std::shared_ptr<BackupSenderReceiver> link = test::linkOnOwnQueues("backup.", main, kBackupAddress, true);
    std::unique_ptr<Network> engine = [this] {
        dispatch::Clock& clock = dispatch::SystemClock::shared();
        auto services = test::engineServices(show, device, display, main, clock, test::hubOn(clock, sockets));
        services.storage = &storage;
        services.backup = link;
        return std::make_unique<Network>(std::move(services));
    }();
    EngineNetworkControl control{*engine, device};
    ShowFileCommands commands{{
        .show = [this]() -> Settings& { return show; },
        .device = device,
        .storage = storage,
        .network = control,
        .backup = control,
        .alerts = alerts,
        .panels = panels,
        .pasteboard = pasteboard,
        .display = display,
        .reader = &reader,
        .main = &main,
    }};
    // Counted where the program's event loop would end.
    std::atomic<int> terminated{0};
    AppDelegate delegate{{
        .makeLogger = [] {},
        .device = [this]() -> Device& { return device; },
        .applyAppearance = {},
        .terminate =
            [this] {
                if (delegate.applicationShouldTerminate() == TerminateReply::terminateNow) ++terminated;
            },
        .main = &main,
    }};
    LoadingSheets sheets{control};
    test::RecordingView view{sheets, control, main};
    test::RecordingRouter router{device};
    std::shared_ptr<MainWindowController> controller = std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = view,
        .network = control,
        .backup = control,
        .device = device,
        .show = [this]() -> Settings& { return show; },
        .storage = storage,
        .display = display,
        .main = main,
        .alerts = alerts,
        .router = router,
        .quit = [this] { delegate.quit(); },
    });
};

struct Stage {
    std::string_view name;
    RunningMode mode;
    bool autoStart;  // of the show running when the stage begins
    // Brings the program to the stage and asks for the quit there.
    std::function<void(Program&)> run;
    // A show would be applied, or made new, in the quit's place.
    bool replacesShow;
    // The show arrives only after the quit: the device does not name it either.
    bool arrivesAfterQuit;
};

void launchThen(Program& p, const std::function<void()>& work) {
    p.launch();
    if (!::testing::Test::HasFatalFailure()) work();
}

// The show commands run on the main queue; their stop returns before the engine has stopped.
void newShowThen(Program& p, bool quitInTheSameTask) {
    p.alerts.answer("Continue");
    p.onMain([&] {
        p.commands.newShow();
        if (quitInTheSameTask) p.quit();
    });
}

void openShowThen(Program& p, bool quitInTheSameTask) {
    const fs::path folder = p.writeShowFile();
    p.onMain([&] {
        p.commands.openShowFile(kShowName, folder.string());
        if (quitInTheSameTask) p.quit();
    });
}

// Quits once networking is down and the completion waits its second.
void quitInTheTeardownSecond(Program& p) {
    ASSERT_TRUE(waitUntil([&] { return !p.control.networkStarted(); }));
    p.quitOnMain();
}

const Stage kStages[] = {
    {"launch, before networking starts", RunningMode::single, true,
     [](Program& p) {
         p.onMain([&] {
             p.controller->viewDidLoad();
             p.quit();
         });
     },
     false, false},
    {"networking start, caches made, inputs and outputs not yet", RunningMode::single, true,
     [](Program& p) {
         p.onMain([&] {
             p.control.startNetworkingThen({}, [&] { ADD_FAILURE() << "the start went on after the quit"; });
             p.quit();
         });
     },
     false, false},
    {"networking start, inputs and outputs up, the loops' first passes under way", RunningMode::single, true,
     [](Program& p) {
         p.onMain([&] {
             p.control.startNetworkingThen([&] { p.quit(); }, [&] { ADD_FAILURE() << "the start went on after the quit"; });
         });
     },
     false, false},
    {"output start, its streams just begun", RunningMode::single, false,
     [](Program& p) {
         launchThen(p, [&] {
             p.onMain([&] {
                 p.control.startOutput();
                 p.quit();
             });
         });
     },
     false, false},
    {"output end, its streams terminating", RunningMode::single, true,
     [](Program& p) {
         launchThen(p, [&] {
             p.onMain([&] {
                 p.control.stopNetworking(CompletionAction::indicator, false);
                 p.quit();
             });
         });
     },
     false, false},
    {"networking stop for a new show, the streams terminating", RunningMode::single, true,
     [](Program& p) { launchThen(p, [&] { newShowThen(p, true); }); }, true, false},
    {"networking stop for a new show, in the teardown second", RunningMode::single, false,
     [](Program& p) {
         launchThen(p, [&] {
             newShowThen(p, false);
             quitInTheTeardownSecond(p);
         });
     },
     true, false},
    {"show open, the file still being read", RunningMode::single, false,
     [](Program& p) { launchThen(p, [&] { openShowThen(p, true); }); }, true, true},
    {"show open, in the teardown second", RunningMode::single, true,
     [](Program& p) {
         launchThen(p, [&] {
             openShowThen(p, false);
             quitInTheTeardownSecond(p);
         });
     },
     true, false},
    {"show receipt, in the second before it is applied", RunningMode::backup, false,
     [](Program& p) {
         launchThen(p, [&] {
             Primary primary;
             ASSERT_TRUE(waitUntil([&] { return primary.confirmed(); }));
             p.quitOnMain();
         });
     },
     true, true},
    {"show apply, in the teardown second", RunningMode::backup, false,
     [](Program& p) {
         launchThen(p, [&] {
             Primary primary;
             ASSERT_TRUE(waitUntil([&] { return p.device.showFileName() == kShowName; }));
             quitInTheTeardownSecond(p);
         });
     },
     true, false},
    {"show applied, networking starting again", RunningMode::backup, false,
     [](Program& p) {
         launchThen(p, [&] {
             Primary primary;
             // The window's start follows on the main queue.
             ASSERT_TRUE(waitUntil([&] { return p.conversions() == 0; }));
             p.quitOnMain();
         });
     },
     false, false},
    {"show applied, networking started again and output on", RunningMode::backup, false,
     [](Program& p) {
         launchThen(p, [&] {
             Primary primary;
             ASSERT_TRUE(waitUntil([&] { return p.conversions() == 0 && p.control.converting(); }));
             p.quitOnMain();
         });
     },
     false, false},
};

// Whatever runs when the quit comes, the program's termination completes, once, and nothing
// takes the quit's place: networking and output do not start again and the show stays the
// one that ran. The quit is on the main queue, where the menu and the signal handler put it.
TEST(AppDelegateEngine, AQuitAtAnyStageOfTheEngineEndsTheProgram) {
    for (const Stage& stage : kStages) {
        SCOPED_TRACE(stage.name);
        Program program(stage.mode, stage.autoStart);
        stage.run(program);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(waitUntil([&] { return program.terminated.load() > 0; })) << "the program never ended";
        // A completion or a start held back would come within the engine's second after teardown.
        std::this_thread::sleep_for(Network::kCompletionDelay + 500ms);
        program.onMain([] {});
        EXPECT_EQ(program.terminated.load(), 1);
        const std::vector<std::string> since = program.sinceQuit();
        ASSERT_FALSE(since.empty());
        for (const char* line : {"[Network] Starting Networking", "[Network] Start Output"})
            EXPECT_EQ(std::count(since.begin(), since.end(), line), 0) << line;
        if (stage.replacesShow) {
            EXPECT_EQ(program.conversions(), 1u) << "the show was replaced after the quit";
        }
        if (stage.arrivesAfterQuit) {
            EXPECT_EQ(program.device.showFileName(), "");
        }
    }
}

}  // namespace
}  // namespace pelomar
