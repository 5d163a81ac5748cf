/*
 * Builds the program around one engine and one main queue, and takes it down again. The
 * constructor installs the queue and the delegate; launch starts reading the stored show on
 * another queue while it makes the engine, the main window and its controller. When both halves
 * are done, showLoaded makes the editors, settings and tools that need the show and puts the
 * window on screen. Requests to end, whether from the menu, the window or a signal, are put to
 * applicationShouldTerminate, and the event loop ends when one is granted. Destruction stops the
 * engine before the windows go.
 */
#include "ui/PelomarApplication.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSocketNotifier>

#include <csignal>
#include <tuple>

#include "app/Display.h"
#include "app/FeatureFlags.h"
#include "app/FreedMemory.h"
#include "app/General/Log.h"
#include "app/ShutdownRunner.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "app/net/NetworkInterfaces.h"
#include "engine/Network.h"
#include "model/ConversionOutput.h"
#include "model/ConversionSelection.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "shell/AppDelegate.h"
#include "shell/EngineNetworkControl.h"
#include "shell/ShowFileCommands.h"
#include "shell/calibration/NetworkCalibrationEngine.h"
#include "shell/coordinate_editor/CoordinateEditorController.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/logic_editor/LogicActionController.h"
#include "shell/logic_editor/LogicEngine.h"
#include "shell/main_window/LoadingSheet.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/monitoring/NetworkMonitoringEngine.h"
#include "shell/main_window/ToolOpenings.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/Pasteboard.h"
#include "shell/settings/DeviceInterfacesViewController.h"
#include "shell/settings/InputSystemsPane.h"
#include "shell/settings/NetworkInputVariablesEngine.h"
#include "shell/settings/OutputSystemsPane.h"
#include "shell/settings/SettingsEngine.h"
#include "shell/settings/SystemPane.h"
#include "shell/settings/UserInputSystemsPane.h"
#include "ui/Appearance.h"
#include "ui/QtMainQueue.h"
#include "ui/QtPanels.h"
#include "ui/calibration/CalibrationWindows.h"
#include "ui/calibration/ModifyInputExtentsPage.h"
#include "ui/conversion_editors/ConversionEditorWindows.h"
#include "ui/conversion_editors/CreateOffsetVariablePage.h"
#include "ui/conversion_editors/ModifyAddressPage.h"
#include "ui/conversion_editors/ModifyOutputPage.h"
#include "ui/console/ConsoleTabPage.h"
#include "ui/desk_sync/DeskSyncWindows.h"
#include "ui/coordinate_editor/CoordinateEditorPage.h"
#include "ui/logic_editor/LogicEditorPage.h"
#include "ui/main_window/AboutWindow.h"
#include "ui/main_window/MainWindow.h"
#include "ui/main_window/OutlineCommandMenus.h"
#include "ui/monitoring/MonitorViewController.h"
#include "ui/monitoring/MonitoringWindows.h"
#include "ui/settings/DeviceInterfacesWindow.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar {

namespace {

// Read end first, write end second. They are globals because the signal handler is given no
// context; -1 means not open.
int signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
    // The byte's value carries nothing; its arrival wakes the notifier set up in watchSignals. The
    // write end is non-blocking, so a full pipe drops the byte without stalling, and the bytes
    // already waiting still cause the wake-up.
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the pipe.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Passed on as a function, so the services that take it can look up the current show when they
// need it instead of holding the one present at launch.
Settings& currentShow() { return Settings::current(); }

// A granted terminate request ends the event loop whatever is on screen. QCoreApplication::
// quit() would first ask every window to close, and a loading sheet that may not be dismissed
// refuses, which cancels the quit and leaves the program running with output ended. The
// windows are still closed first, while their controllers live: a window destroyed open would
// end its focused field's editing from its base destructor, after its controller has gone.
void endEventLoop() {
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

// Blocking in holdTerminateSignals and unblocking in watchSignals use this one set. A signal added
// here also needs its own sigaction there, and a reset in the destructor.
sigset_t terminateSignals() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    return mask;
}

}  // namespace

// Members are destroyed in reverse order of declaration, so moving one changes which objects are
// still alive when another goes. The unique_ptr members start null: the constructor makes the
// delegate, launch the engine, the stores and the main window, and addCalibration what needs the
// loaded show. Callbacks capture the Impl and read these pointers when they run, which lets a
// callback name an object that is made later.
struct PelomarApplication::Impl {
    QtMainQueue& queue = QtMainQueue::program();
    std::shared_ptr<QtAlertPanel> alerts = std::make_shared<QtAlertPanel>();
    QtFilePanels panels;
    DesktopDocumentOpener documents;
    // Made at launch; everything below that uses it goes before it.
    std::unique_ptr<Network> programEngine;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<EngineNetworkControl> network;
    std::unique_ptr<LoadingSheets> sheets;
    std::unique_ptr<NetworkMonitoringEngine> monitoringEngine;
    std::unique_ptr<MonitoringWindows> router;
    std::unique_ptr<ShowFileCommands> showFiles;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<MainWindowController> controller;
    std::unique_ptr<NetworkCalibrationEngine> calibrationEngine;
    // Every window's saves: on the engine's saver, off the main thread.
    std::unique_ptr<QueuedShowStore> showStore;
    std::unique_ptr<CalibrationWindows> calibration;
    std::unique_ptr<NetworkSettingsEngine> settingsEngine;
    std::unique_ptr<NetworkCoordinateEngine> coordinateEngine;
    std::unique_ptr<NetworkLogicEngine> logicEngine;
    // The editors store a large show often (a held arrow key, each typed cell): once per turn
    // of the main loop.
    std::unique_ptr<CoalescingShowStore> editorStore;
    // The host interface list asks the system on it, off the main thread.
    std::unique_ptr<dispatch::ConcurrentQueue> hostInterfacesQueue;
    std::unique_ptr<NetworkInputVariablesEngine> inputVariablesEngine;
    std::unique_ptr<StorageFactoryReset> factoryReset;
    std::unique_ptr<DeskSyncWindows> deskSync;
    std::unique_ptr<SettingsWindows> settings;
    std::unique_ptr<ToolOpenings> tools;
    std::unique_ptr<ConversionEditorWindows> editors;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    QAction* debugLogging = nullptr;
    // Gives back what a flood left the allocator holding.
    dispatch::SerialQueue memoryQueue{"com.brenholt.Pelomar.memoryReleaseQueue"};
    // Built from memoryQueue, so it must stay declared after it: members are initialised in
    // declaration order.
    FreedMemoryRelease memoryRelease{memoryQueue};
    // Reads the working copy at launch and the show files opened, off the main thread.
    dispatch::SerialQueue showLoadQueue{"com.brenholt.Pelomar.showLoadQueue"};
    // Tasks queued for the window after launch find it gone through this.
    std::shared_ptr<Impl> alive{this, [](Impl*) {}};
    // The window is made and the working copy is in: the show is shown once both are (main thread).
    bool built = false;
    // Whichever of the two flags is set second leads to showLoaded, which is how it runs once:
    // launch checks loaded after setting built, and the load's task checks built after setting
    // loaded.
    bool loaded = false;

    void addMenus(PelomarApplication& application);
    void addCalibration(Network& engine);
    void addConversionEditors(Network& engine);
    void watchSignals(PelomarApplication& application);
    // The rest of the launch, once the working copy is read.
    void showLoaded(Network& engine);
    void perform(void (AppDelegate::*command)()) {
        queue.perform([this, command] { (delegate.get()->*command)(); });
    }
};

void PelomarApplication::holdTerminateSignals() {
    // A new thread inherits its creator's signal mask, so this has to run before other threads
    // start; otherwise one of them could take the signal while the main thread has it blocked. A
    // signal arriving meanwhile stays pending until watchSignals unblocks it.
    const sigset_t mask = terminateSignals();
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
}

PelomarApplication::PelomarApplication() : impl_(std::make_unique<Impl>()) {
    // The main queue and the alert presenter are installed before the delegate is made, so they
    // are in place for its constructor and whatever follows.
    dispatch::setMainQueue(&impl_->queue);
    setAlertPresenter(impl_->alerts);
    // Quitting goes through the terminate decision, not through the last window's closing.
    QApplication::setQuitOnLastWindowClosed(false);
    impl_->delegate = std::make_unique<AppDelegate>(AppDelegate::Launch{
        .makeLogger = {},
        .device = {},
        .applyAppearance = applyAppearance,
        .terminate = [this] { requestTerminate(); },
        .main = &impl_->queue,
    });
}

PelomarApplication::~PelomarApplication() {
    // The notifier exists if the pipe was opened. The default actions come back first, so the
    // handler is no longer there to write to a closed descriptor, or to an unrelated one given the
    // same number. The notifier then goes before the descriptor it watches.
    if (impl_->signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        impl_->signalNotifier.reset();
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    Log::shared().setDelegate({});
    // The saves of the last turn reach the saver, which makes them before the engine stops.
    if (impl_->editorStore) impl_->editorStore->flush();
    // Nothing of the engine runs from here on (its remote control, inputs, outputs, console
    // and backup links, its saves), so none of it meets the show or the windows as they go.
    if (impl_->programEngine) impl_->programEngine->shutdown();
    // The controller may outlive this (others hold it); the window's patch edits go now.
    if (impl_->controller) impl_->controller->setConsolePatch(nullptr);
    // The controller is released first and the window last, since several of the objects between
    // them hold the window, its outline controller or callbacks that use it.
    impl_->controller.reset();
    impl_->router.reset();
    impl_->tools.reset();
    impl_->editors.reset();
    impl_->calibration.reset();
    impl_->settings.reset();
    impl_->window.reset();
    // Flushed after the windows are gone, so lines logged while they are taken down are included.
    // The global hooks are cleared before the queue behind them is shut down.
    flushLog();
    setAlertPresenter(nullptr);
    dispatch::setMainQueue(nullptr);
    impl_->queue.shutDown();
}

AppDelegate& PelomarApplication::delegate() { return *impl_->delegate; }
// Usable after launch has made the window; until then the pointer is null. The same goes for
// network and engine, while the delegate exists from construction.
MainWindow& PelomarApplication::window() { return *impl_->window; }
NetworkControl& PelomarApplication::network() { return *impl_->network; }
Network& PelomarApplication::engine() { return *impl_->programEngine; }

void PelomarApplication::launch() {
    // Capturing this reference captures the Impl itself, so the callbacks below stay valid after
    // launch returns, for as long as the Impl lives.
    Impl& impl = *impl_;
    impl.queue.perform([&impl] { impl.delegate->applicationDidFinishLaunching(); });
    // The working copy is read off the main thread while the window is made; what shows the
    // show waits for it, so the window first shows the show as stored.
    SettingsStorage::shared().startLoad(impl.showLoadQueue, [&main = impl.queue, alive = std::weak_ptr(impl.alive)] {
        // The load reports back through the main queue, so loaded and built are touched on one
        // thread and need no lock.
        main.async([alive] {
            // alive has a deleter that does nothing, so this shared_ptr does not keep the Impl; it
            // merely tells whether it still exists. That is enough as long as the Impl is
            // destroyed on the main thread too.
            const std::shared_ptr<Impl> live = alive.lock();
            if (!live) return;
            live->loaded = true;
            if (live->built) live->showLoaded(*live->programEngine);
        });
    });

    FeatureFlags::shared();  // the engine reads its switch when it is made
    Device& device = Device::shared();
    impl.programEngine = Network::makeForProgram();
    Network& engine = *impl.programEngine;
    engine.setQuit([&impl] { impl.delegate->quit(); });
    // Static storage keeps the runner valid for as long as the engine holds its address, whatever
    // order the members go in.
    static ProcessShutdownRunner shutdownRunner;
    engine.setShutdown([&impl] { impl.delegate->setReadyToTerminate(); }, &shutdownRunner);
    // Saves pass through a chain: editorStore gathers requests within one turn of the main loop
    // and hands them to showStore, which passes them to the engine's saver. Users of showStore
    // skip the gathering step.
    impl.showStore = std::make_unique<QueuedShowStore>(engine.showSaver());
    impl.editorStore = std::make_unique<CoalescingShowStore>(*impl.showStore, impl.queue);
    impl.network = std::make_unique<EngineNetworkControl>(engine, device);
    impl.showFiles = std::make_unique<ShowFileCommands>(ShowFileCommands::Services{
        .show = currentShow,
        .device = device,
        .storage = SettingsStorage::shared(),
        .network = *impl.network,
        .backup = *impl.network,
        .alerts = *impl.alerts,
        .panels = impl.panels,
        .pasteboard = appPasteboard(),
        .display = Display::shared(),
        .finishSaves =
            [&impl, &engine] {
                // The gathered save has to be flushed first, or the latest edit would still be
                // waiting in editorStore when the saver is told to finish.
                impl.editorStore->flush();
                engine.showSaver().finish();
            },
        .reader = &impl.showLoadQueue,
        .main = &impl.queue,
    });
    impl.network->setShowReceiver([&impl](std::shared_ptr<Settings> show, const std::string& directory,
                                          const std::string& name) {
        impl.showFiles->receiveShow(std::move(show), directory, name);
    });

    // The alerts and file panels were made before there was a window, so they get it as parent
    // now. The menus, the signal watch and the connections below need it too, as the place their
    // actions hang or as context object.
    impl.window = std::make_unique<MainWindow>();
    impl.alerts->setParent(impl.window.get());
    impl.panels.setParent(impl.window.get());
    impl.delegate->attach(AppDelegate::Services{
        .network = *impl.network,
        .showFiles = *impl.showFiles,
        .pasteboard = appPasteboard(),
        .alerts = *impl.alerts,
        .panels = impl.panels,
        .documents = impl.documents,
        .storageFolder = System::applicationSupportDirectory,
        .diagnosticsSources = currentDiagnosticsSources,
        .showAbout = [&impl] { AboutWindow::shared(impl.window.get()).present(); },
    });
    impl.addMenus(*this);
    addOutlineCommandMenus(*impl.window->menuBar(), *impl.window,
                           {.show = currentShow,
                            .alerts = *impl.alerts,
                            .device = device,
                            .saveShow = [&impl] { impl.editorStore->save(true); }});
    impl.window->setCloseHandler([this] {
        // The last window closing is a terminate request; the window stays while output ends.
        bool granted = false;
        // This relies on perform having run the work by the time it returns, which is why a local
        // can be captured by reference and read straight after. endEventLoop is called outside it,
        // once that work is over. Returning false from the handler keeps the window open.
        impl_->queue.perform([this, &granted] {
            granted = impl_->delegate->applicationShouldTerminate() == TerminateReply::terminateNow;
        });
        if (granted) endEventLoop();
        return granted;
    });
    impl.watchSignals(*this);

    impl.sheets = std::make_unique<LoadingSheets>(*impl.network);
    impl.monitoringEngine = std::make_unique<NetworkMonitoringEngine>(engine);
    // The desk sync callbacks reach impl.deskSync, which addCalibration makes later, so they may
    // be called only once showLoaded has run.
    impl.router = std::make_unique<MonitoringWindows>(MonitoringWindows::Services{
        .engine = *impl.monitoringEngine,
        .device = device,
        .display = Display::shared(),
        .main = impl.queue,
        .show = currentShow,
        .selectedConversions = [&impl] {
            OutlineController* outlines = impl.window->outlineController();
            return outlines ? outlines->selectedConversions() : ConversionList{};
        },
        .saveShow = [&impl](bool changed) { impl.editorStore->save(changed); },
        .showDeskSyncArray = [&impl] { impl.deskSync->showDeskSyncArray(); },
        .showDeskSyncMap = [&impl] { impl.deskSync->showDeskSyncMap(); },
    });
    impl.window->setSheetServices({*impl.sheets, *impl.network, impl.queue});
    QMenu* windows = impl.window->menuBar()->addMenu("&Window");
    windows->setObjectName("WindowMenu");
    QAction* coordinates = windows->addAction("Coordinate Monitoring");
    coordinates->setObjectName("coordinateCache");
    // The window is the context object, so the connection ends with it and the callback cannot run
    // after it is destroyed.
    QObject::connect(coordinates, &QAction::triggered, impl.window.get(), [&impl] {
        impl.queue.perform([&impl] { impl.router->showCoordinateMonitoring(MonitoringOpening::command); });
    });
    // Beside it, the monitoring windows the indicator strips open, for shows without an indicator.
    for (const auto& [title, name, input] : {std::tuple{"Input Monitoring", "inputCache", true},
                                             std::tuple{"Output Monitoring", "outputCache", false}}) {
        QAction* action = windows->addAction(title);
        action->setObjectName(name);
        // The init-capture copies the flag out of the structured binding, which refers to a tuple
        // that is gone after the loop. The controller is read at click time because it is made
        // further down.
        QObject::connect(action, &QAction::triggered, impl.window.get(), [&impl, input = input] {
            impl.queue.perform([&impl, input] { input ? impl.controller->showInputCaches() : impl.controller->showOutputCaches(); });
        });
    }
    impl.window->setMonitorPresenter([&impl](std::shared_ptr<ConversionMonitor> monitor, QPoint anchor) {
        MonitorViewController::present(std::move(monitor), anchor, impl.window.get());
    });
    // The window, network, alerts and router are dereferenced here, so they must exist by now. The
    // store is passed as a plain pointer and stays owned by the Impl.
    impl.controller = std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = *impl.window,
        .network = *impl.network,
        .backup = *impl.network,
        .device = device,
        .show = currentShow,
        .storage = SettingsStorage::shared(),
        .display = Display::shared(),
        .main = impl.queue,
        .alerts = *impl.alerts,
        .router = *impl.router,
        .quit = [&impl] { impl.delegate->quit(); },
        .store = impl.editorStore.get(),
    });
    impl.window->setController(impl.controller,
                               [&impl](const std::function<void()>& work) { impl.queue.perform(work); });
    impl.window->setOutlineServices(MainWindow::OutlineServices{
        .show = currentShow,
        .network = *impl.network,
        .device = device,
        .saveShow = [&impl] { impl.editorStore->save(true); },
        .publishSelection = [](ConversionList selected) { ConversionSelection::shared().notify(std::move(selected)); },
        .commit = {},
        .alerts = impl.alerts.get(),
        .pasteboard = &appPasteboard(),
        .engine = [&engine] { return &engine.conversionOutputEngine(); },
        .requestFullRefresh = [] { Display::shared().requestFullRefresh(); },
    });
    // Set last, since showLoaded uses the window and the controller. If the load finished first,
    // showLoaded is called here; otherwise the load's own task calls it.
    impl.built = true;
    if (impl.loaded) impl.showLoaded(engine);
}

void PelomarApplication::Impl::showLoaded(Network& engine) {
    // This comes before the window is shown, so the Tools menu, the settings and the tools pages
    // are in place when it first appears. viewDidLoad and the outline reloads follow through the
    // queue, with the stored show already read.
    addCalibration(engine);
    controller->setConsolePatch(window->consolePatch());
    window->show();
    queue.perform([this] {
        controller->viewDidLoad();
        for (Outline outline : {Outline::edit, Outline::show, Outline::active}) window->reloadOutline(outline);
    });
}

void PelomarApplication::requestTerminate() {
    bool granted = false;
    // An answer other than terminateNow leaves the event loop running: the request has been put to
    // the delegate, and this call does nothing more.
    impl_->queue.perform(
        [this, &granted] { granted = impl_->delegate->applicationShouldTerminate() == TerminateReply::terminateNow; });
    if (granted) endEventLoop();
}

void PelomarApplication::Impl::addMenus(PelomarApplication& application) {
    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu("&File");
    // Adds one command entry. The triggered callback captures the Impl pointer and the method
    // pointer by value, so it does not depend on this local helper. An empty key sequence leaves
    // the entry without a shortcut.
    auto add = [this](QMenu* menu, const QString& title, void (AppDelegate::*command)(), QKeySequence keys = {}) {
        QAction* action = menu->addAction(title);
        if (!keys.isEmpty()) action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, window.get(), [this, command] { perform(command); });
        return action;
    };
    add(file, "New", &AppDelegate::newDocument, QKeySequence::New);
    add(file, "Open...", &AppDelegate::openDocument, QKeySequence::Open);
    add(file, "Save", &AppDelegate::saveDocument, QKeySequence::Save);
    add(file, "Save As...", &AppDelegate::saveDocumentAs, QKeySequence::SaveAs);
    add(file, "Send to Backup", &AppDelegate::transferSettingsToBackup);
    file->addSeparator();
    add(file, "Save Logs...", &AppDelegate::saveLogs);
    file->addSeparator();
    // Quit goes to requestTerminate instead of through the helper, because the helper's callback
    // just runs a delegate method, while this one must also end the event loop when the answer is
    // yes.
    QAction* quitAction = file->addAction("Quit Pelomar");
    quitAction->setShortcut(QKeySequence::Quit);
    QObject::connect(quitAction, &QAction::triggered, window.get(), [&application] { application.requestTerminate(); });

    QMenu* pelomar = bar->addMenu("&Pelomar");
    debugLogging = pelomar->addAction("Debug Logging");
    debugLogging->setCheckable(true);
    // A click flips the check mark before this runs, so the mark is then set to what the delegate
    // reports. setChecked does not emit triggered, so the handler does not set itself off again.
    QObject::connect(debugLogging, &QAction::triggered, window.get(), [this] {
        bool on = false;
        queue.perform([this, &on] { on = delegate->debugLoggingStartStop(); });
        debugLogging->setChecked(on);
    });
    add(pelomar, "Feature Flags...", &AppDelegate::openFeatureFlags);
    QAction* settingsAction = pelomar->addAction("Settings...");
    settingsAction->setObjectName("showSettings");
    settingsAction->setShortcut(QKeySequence::Preferences);
    QObject::connect(settingsAction, &QAction::triggered, window.get(),
                     [this] {
                         userInfo("[Button] Settings");
                         // The menu is built in launch but settings is made in addCalibration, so
                         // the pointer is tested. Before that, the choice is logged and nothing
                         // opens.
                         queue.perform([this] { if (settings) settings->showSettings(); });
                     });
    pelomar->addSeparator();
    add(pelomar, "About Pelomar", &AppDelegate::about);
}

void PelomarApplication::Impl::addCalibration(Network& engine) {
    // These engine objects come first because the window services below are given them. The order
    // of the later steps counts too: the input extents page is made by calibration, and the
    // conversion editors use inputVariablesEngine.
    calibrationEngine = std::make_unique<NetworkCalibrationEngine>(engine);
    settingsEngine = std::make_unique<NetworkSettingsEngine>(engine);
    coordinateEngine = std::make_unique<NetworkCoordinateEngine>(engine, Display::shared());
    logicEngine = std::make_unique<NetworkLogicEngine>(engine);
    hostInterfacesQueue = std::make_unique<dispatch::ConcurrentQueue>("com.brenholt.Pelomar.hostInterfacesQueue",
                                                                      dispatch::SystemClock::shared(), 1);
    inputVariablesEngine = std::make_unique<NetworkInputVariablesEngine>(engine, currentShow, Display::shared());
    // Granted at once and asked for on the main queue, as the remote quit does.
    factoryReset = std::make_unique<StorageFactoryReset>(
        SettingsStorage::shared(), [this] { delegate->setReadyToTerminate(); }, [this] { delegate->quit(); });
    deskSync = std::make_unique<DeskSyncWindows>(DeskSyncWindows::Services{.show = currentShow,
                                                                           .store = *editorStore,
                                                                           .alerts = *alerts,
                                                                           .network = *network,
                                                                           .pasteboard = appPasteboard(),
                                                                           .engine = engine,
                                                                           .runStore = *showStore,
                                                                           .main = queue});
    // The make callbacks build a pane or page when they are called, not here. They read the Impl's
    // members at that time, so the stores, engines and window must still be there whenever a pane
    // is made.
    settings = std::make_unique<SettingsWindows>(SettingsWindows::Services{
        .main = queue,
        .display = Display::shared(),
        .makeInputSystemsPane =
            [this] {
                return std::make_unique<InputSystemsPane>(InputSystemsPane::Services{
                    .show = currentShow,
                    .device = Device::shared(),
                    .store = *showStore,
                    .engine = settingsEngine.get(),
                    .variables = inputVariablesEngine.get(),
                    .alerts = alerts.get()});
            },
        .makeOutputSystemsPane =
            [this] {
                return std::make_unique<OutputSystemsPane>(OutputSystemsPane::Services{
                    .show = currentShow, .device = Device::shared(), .store = *showStore, .engine = settingsEngine.get()});
            },
        .makeUserInputSystemsPane =
            [this, &engine] {
                return std::make_unique<UserInputSystemsPane>(UserInputSystemsPane::Services{
                    .show = currentShow,
                    .store = *showStore,
                    .alerts = *alerts,
                    .pasteboard = appPasteboard(),
                    .inputCaches = [&engine] { return engine.inputCaches(); },
                    .requestFullRefresh = [] { Display::shared().requestFullRefresh(); },
                });
            },
        .makeDeviceInterfacesWindow =
            [this] {
                return std::make_unique<DeviceInterfacesWindow>(DeviceInterfacesViewController::Services{
                    .device = Device::shared(),
                    .saveDevice = [] { Device::shared().save(); },
                    .hostList = {.main = queue, .hostQueue = *hostInterfacesQueue, .listHostInterfaces = net::listNetworkInterfaces},
                });
            },
        .makeSystemPane =
            [this] {
                return std::make_unique<SystemPane>(SystemPane::Services{
                    .device = Device::shared(),
                    .engine = settingsEngine.get(),
                    .alerts = *alerts,
                    .reset = *factoryReset,
                    .saveDevice = [] { Device::shared().save(); },
                    .applyAppearance = applyAppearance,
                    .setPresentationOptions = [this](int options) { window->setKioskPresentation(options != 0); },
                });
            },
        .makeCoordinatesPage =
            [this] {
                // The coordinate, logic and console pages get editorStore, so a burst of edits
                // becomes one save per turn. The input, output and user input panes above get
                // showStore, and their saves are not gathered.
                return new CoordinateEditorPage(CoordinateEditorController::make({.show = currentShow,
                                                                                  .store = *editorStore,
                                                                                  .engine = *coordinateEngine,
                                                                                  .alerts = *alerts,
                                                                                  .main = queue}));
            },
        .makeLogicPage =
            [this] {
                return new LogicEditorPage(LogicActionController::make(
                    {.show = currentShow, .store = *editorStore, .engine = *logicEngine, .alerts = *alerts}));
            },
        .makeConsoleTab =
            [this, &engine] {
                auto console = ConsoleTabController::make({
                    .show = currentShow,
                    .store = *editorStore,
                    .alerts = *alerts,
                    .network = *network,
                    .main = queue,
                    .window = [this]() -> std::shared_ptr<ConsolePatchDelegate> { return network->delegate(); },
                    .engine = [&engine] { return &engine.conversionOutputEngine(); },
                });
                auto* page = new ConsoleTabPage(console);
                page->setCaptureSetsOpener([this] { deskSync->showCaptureSets(); });
                return SettingsTabPage{.page = page, .view = console};
            },
        .closeCaptureSets = [this] { deskSync->closeCaptureSets(); },
        .owner = window.get(),
        .ownerStatusLine = window->statusLine(),
    });
    calibration = std::make_unique<CalibrationWindows>(
        CalibrationWindows::Services{.alerts = *alerts, .engine = *calibrationEngine, .store = *showStore, .main = queue});
    // The outline controller is dereferenced here, so the window must have one by now; launch has
    // called setOutlineServices before showLoaded can run.
    tools = std::make_unique<ToolOpenings>(ToolOpenings::Services{
        .outlines = *window->outlineController(),
        .pane = *window,
        .showQuickCalibrationWindow = [this] { calibration->showQuickCalibration(); },
        .announce = [](ConversionList selected) { ConversionSelection::shared().notify(std::move(selected)); },
    });
    window->setToolsPage(ToolsTab::inputExtents, calibration->makeInputExtentsPage([this] { tools->closeToolsPopup(); }));
    addConversionEditors(engine);

    QMenu* menu = window->menuBar()->addMenu("&Tools");
    menu->setObjectName("ToolsMenu");
    QAction* quick = menu->addAction("Quick Calibration...");
    quick->setObjectName("showQuickCalibrationViewController");
    QObject::connect(quick, &QAction::triggered, window.get(), [this] { queue.perform([this] { tools->showQuickCalibration(); }); });
    QAction* extents = menu->addAction("Modify Input Extents...");
    extents->setObjectName("showModifyInputExtentsViewController");
    QObject::connect(extents, &QAction::triggered, window.get(),
                     [this] { queue.perform([this] { tools->showModifyInputExtents(); }); });
    QAction* offsets = menu->addAction("Create Offset Variables...");
    offsets->setObjectName("showCreateOffsetVariablesViewController");
    QObject::connect(offsets, &QAction::triggered, window.get(),
                     [this] { queue.perform([this] { tools->showCreateOffsetVariables(); }); });
    // Each carries the tag of the mode it opens its tool in.
    const std::tuple<const char*, int, bool> tagged[] = {
        {"Modify Control Address...", 1, true},    {"Modify Output Address...", 2, true},
        {"Modify Coordinate Override Address...", 3, true}, {"Modify Output (Offset)...", 21, false},
        {"Modify Output (Absolute)...", 22, false},
    };
    // For example, "Modify Output (Offset)..." has tag 21 and address false, so it calls
    // showModifyOutput(21). The five entries share two object names, and the tag kept as action
    // data tells them apart. Tag and address are copied into the callback because the array ends
    // with this function.
    for (const auto& [title, tag, address] : tagged) {
        QAction* action = menu->addAction(title);
        action->setObjectName(address ? "showModifyAddressViewController" : "showModifyOutputViewController");
        action->setData(tag);
        QObject::connect(action, &QAction::triggered, window.get(), [this, tag = tag, address = address] {
            queue.perform([this, tag, address] { address ? tools->showModifyAddress(tag) : tools->showModifyOutput(tag); });
        });
    }
}

void PelomarApplication::Impl::addConversionEditors(Network& engine) {
    // Callbacks into the controller hold it weakly. The destructor releases the Impl's share
    // before it takes down the editors, so a strong reference here would keep the controller alive
    // past that point. With a weak one, a callback that finds the controller gone does nothing.
    editors = std::make_unique<ConversionEditorWindows>(ConversionEditorWindows::Services{
        .show = currentShow,
        .store = *editorStore,
        .device = Device::shared(),
        .alerts = *alerts,
        .main = queue,
        .engine = [&engine] { return &engine.conversionOutputEngine(); },
        .conversionOutputsChanged =
            [weak = std::weak_ptr<MainWindowController>(controller)](const ConversionList& changed) {
                if (auto owner = weak.lock()) owner->conversionOutputsChanged(changed);
            },
        .conversionStateChanged =
            [weak = std::weak_ptr<MainWindowController>(controller)](const std::shared_ptr<Conversion>& changed) {
                if (auto owner = weak.lock()) owner->conversionStateChanged(changed);
            },
        .refreshConsolePatch = [this] { network->refreshConsolePatch(); }});
    window->setEditorPresenters(
        [this](EditorHandover handover, QPoint anchor) {
            return editors->presentInputOutput(std::move(handover), anchor, window.get());
        },
        [this](std::shared_ptr<Conversion> conversion, QPoint anchor) {
            editors->presentSmoothing(std::move(conversion), anchor, window.get(),
                                      [weak = std::weak_ptr<MainWindowController>(controller)](
                                          const std::shared_ptr<Conversion>& changed) {
                                          if (auto owner = weak.lock()) owner->smoothingChanged(changed);
                                      });
        });
    ModifyOutputPage* output = editors->makeModifyOutputPage([this] { tools->closeToolsPopup(); });
    window->setToolsPage(ToolsTab::outputValues, output, [output](const ToolTag& tag) {
        // A tag without an offset leaves the page's controller as it is, so the offset setting
        // from before stays.
        if (tag.offset) output->controller().setOffset(*tag.offset);
    });
    ModifyAddressPage* addresses = editors->makeModifyAddressPage(
        [&engine] { return &engine.conversionOutputEngine(); },
        [weak = std::weak_ptr<MainWindowController>(controller)](const ConversionList& changed) {
            if (auto owner = weak.lock()) owner->addressesModified(changed);
        },
        [this] { tools->closeToolsPopup(); });
    window->setToolsPage(ToolsTab::addresses, addresses, [addresses](const ToolTag& tag) {
        // The same rule holds for the address type: with no value in the tag, the type set before
        // stays.
        if (tag.addressType) addresses->controller().setAddressType(*tag.addressType);
    });
    // inputVariablesEngine is passed as it is now, so this has to follow its creation in
    // addCalibration; settings and tools are read when the callbacks run.
    window->setToolsPage(ToolsTab::offsetVariables,
                         editors->makeCreateOffsetVariablePage(
                             inputVariablesEngine.get(), [this] { settings->reloadVariables(); },
                             [this] { tools->closeToolsPopup(); }));
}

void PelomarApplication::Impl::watchSignals(PelomarApplication& application) {
    // The steps run in the order pipe, notifier, handlers, unblock, so that a signal delivered at
    // the end finds a pipe to write to and a listener behind it.
    const sigset_t mask = terminateSignals();
    // Whatever happens here, the signals are let through again at the end: one that was held
    // back since main began is delivered then, to the handler when it is in place.
    struct Release {
        const sigset_t& mask;
        ~Release() { pthread_sigmask(SIG_UNBLOCK, &mask, nullptr); }
    } release{mask};
    // Both ends are non-blocking: the handler must not stall, and the read loop must be able to
    // run dry. Close-on-exec keeps them out of programs started from here. On failure no handler
    // is installed and the signals keep the action they had; the notifier stays null, which tells
    // the destructor there is nothing to undo.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, window.get(), [&application] {
        char bytes[16];
        // The notifier keeps firing while bytes wait, so the pipe is emptied first. With 20 bytes
        // waiting, the reads give 16, 4 and then -1, which ends the loop. Several signals close
        // together thus become one request.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        application.requestTerminate();
    });
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls that support it resume after the handler, instead of failing
    // with EINTR elsewhere in the program.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace pelomar
