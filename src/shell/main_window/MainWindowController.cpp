/*
 * Runs the main window: it fills the view from the show, the device settings and the engine, and
 * turns menu and button commands into engine calls. Many engine and model callbacks pass through
 * performOnMain to reach the view and the indicator lists on the main queue. viewDidLoad does the
 * whole set-up; settingsReloaded repeats the part that depends on the show and starts networking
 * again. Commands given while networking starts wait in afterStart_ and run when the start ends.
 * Log lines are gathered and appended in batches, and loading sheets are held weakly.
 */
#include "shell/main_window/MainWindowController.h"

#include <algorithm>
#include <utility>

#include "app/Display.h"
#include "app/FileIO.h"
#include "app/General/LogLines.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Console.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowSummary.h"
#include "shell/ShowFileName.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/NamedColors.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/WindowRouter.h"

namespace pelomar {

namespace {

// UTF-16 units of a UTF-8 text: the text view counts its characters that way.
std::size_t utf16Length(const std::string& text) {
    // Continuation bytes are skipped, so each character is counted once, at its lead byte. A lead
    // byte of 0xF0 or more begins a four-byte character, which takes a surrogate pair in UTF-16.
    // For example "a", a euro sign (3 bytes) and an emoji (4 bytes) make 8 bytes but 1 + 1 + 2 = 4
    // units.
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

constexpr Outline kOutlines[] = {Outline::edit, Outline::show, Outline::active};

// The views name a column by its raw value ("runningCoordinate"), never by its case name.
std::string identifier(OutlineColumn column) { return std::string(columnIdentifier(column)); }

}  // namespace

MainWindowController::MainWindowController(Services services) : services_(std::move(services)) {}

// Works only once a shared_ptr owns the controller. Called from the constructor, weak_from_this()
// would be empty and the task would silently do nothing.
void MainWindowController::performOnMain(std::function<void(MainWindowController&)> work) {
    // Weak: a task that runs after the window has gone finds no view to draw into.
    services_.main.async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void MainWindowController::viewDidLoad() { setUpMainView(true); }

// True needs both files to be found and their contents to differ. False means either equal or not
// comparable, so a missing file never marks the show as unsaved.
bool MainWindowController::workingCopyDiffersFromShowFile() {
    const std::string name = services_.device.showFileName();
    if (name.empty()) return false;  // no file to compare with
    const std::optional<std::filesystem::path> workingCopy = services_.storage.storageURL();
    if (!workingCopy) return false;
    const std::filesystem::path file =
        std::filesystem::path(services_.device.showFileDirectory()) / (name + "." + kShowFileExtension);
    // A file out of reach (a drive not mounted) says nothing either way.
    std::error_code error;
    // With the error_code overload a failing lookup comes back as false instead of throwing.
    if (!std::filesystem::is_regular_file(file, error)) return false;
    return !sameFileContents(*workingCopy, file);
}

// With firstLoad false the delegates, listeners and startup texts are left as they are, while
// everything that depends on the show is read again.
void MainWindowController::setUpMainView(bool firstLoad) {
    MainWindowView& view = services_.view;
    NetworkControl& network = services_.network;
    if (firstLoad) {
        System::shutdownScriptURL();  // installs the script before any remote shutdown
        // Set ahead of the banner, so that the log already has its delegate when the banner's
        // lines are written.
        Log::shared().setDelegate(weak_from_this());
        Log::shared().logStartupBanner();
        network.setDelegate(weak_from_this());
        network.addConsoleConnectionListener(weak_from_this());
        std::weak_ptr<MainWindowController> weak = weak_from_this();
        // The callback holds the controller weakly; a strong pointer would let the storage keep it
        // alive after the window has gone.
        services_.storage.setShowFileInfoChanged([weak] {
            if (auto self = weak.lock()) self->showFileInfoChanged();
        });
        services_.device.save();
        // Replaces "Starting..." as soon as the main queue is free.
        performOnMain([](MainWindowController& self) { self.updateStatusLine(RunningMode::single, BackupState::none); });
        view.clearSearch();
        view.showStatus({"Starting...", &goldColor(), nullptr});
        view.showDisplayMode(services_.device.displayMode());
        updateLogConsoleVisibility(services_.device.showLogConsole());
        view.setConsoleConnected(false);
    }
    Settings& show = services_.show();
    // The unsaved mark does not outlive the program, the working copy does: a working copy
    // that is not the show file's bytes holds edits the file lacks.
    if (firstLoad) show.setNeedsSave(workingCopyDiffersFromShowFile());
    // Written straight back, so an unreadable working copy is replaced by the show the load
    // fell back to; not a change of the show.
    saveShow(false);
    view.setOutputRunning(network.converting());
    performOnMain([](MainWindowController& self) { self.updateShowFileInfo(); });
    logShowSummary(show, services_.device.runningMode());
    updateSummaryInfo(0, true);
    updateCoordinateInfo();

    auto delay = std::chrono::seconds(0);
    if (firstLoad && services_.device.delayNetworkStart()) {
        delay = kDelayedNetworkStart;
        // Presented only when the sheet shown last is gone, so a sheet already up is not covered
        // by a second one. The networking sheet is closed when the start ends, in
        // startNetworkingAtLaunch.
        if (loadingSheetDelegate_.expired()) {
            performOnMain([](MainWindowController& self) { self.presentLoadingSheet(SheetType::networking); });
        }
    }
    // On a reload, or without the delay setting, the delay is zero. The start is still posted to
    // the queue rather than called from here, and the weak pointer drops it if the window goes
    // during a longer wait.
    services_.main.asyncAfter(delay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startNetworkingAtLaunch();
    });
    view.setToolsPaneVisible(false);
    services_.display.requestFullRefresh();
}

void MainWindowController::startNetworkingAtLaunch() {
    afterStart_.clear();  // of a start that networking stopped before it finished
    // Output waits for the engine loops' first passes, so that it finds values to send; the
    // window goes on meanwhile.
    // The engine calls back on its main queue, in the program ours: there at once, in the
    // same task that ends the start, so no command slips in between.
    auto onMain = [weak = weak_from_this()](std::function<void(MainWindowController&)> work) {
        return [weak, work = std::move(work)] {
            auto self = weak.lock();
            // The engine may call back after the window has gone; the callback then ends here.
            if (!self) return;
            if (self->services_.main.isCurrent()) {
                work(*self);
            } else {
                // Copied, not moved: the enclosing lambda is const, and the callback stays usable
                // if it is called again.
                self->performOnMain(work);
            }
        };
    };
    services_.network.startNetworkingThen(onMain([](MainWindowController& self) {
                                              self.rebuildInputSystemIndicators();
                                              self.rebuildOutputSystemIndicators();
                                          }),
                                          onMain([](MainWindowController& self) {
                                              // Output is off here: a fresh engine, or one whose
                                              // output ended before the show changed.
                                              if (self.services_.show().autoStart()) self.toggleConversion();
                                              // Comes after the automatic output start, so the
                                              // networking sheet stays up until that has been
                                              // asked for.
                                              self.closeSheets(SheetType::networking);
                                              if (self.services_.device.reopenDisplaysAtLaunch())
                                                  self.reopenMonitoringWindows();
                                              // The list is emptied before the loop runs: a
                                              // command that finds networking starting again adds
                                              // itself to the fresh afterStart_, not to the list
                                              // being walked. These commands see the result of the
                                              // automatic start above. If that has turned output
                                              // on, a held startOutputIfStopped does nothing,
                                              // while a held toggleConversion turns it off again.
                                              for (auto& command : std::exchange(self.afterStart_, {})) command(self);
                                          }));
}

// Held commands run in the order they came. Those whose start never finishes are dropped when
// startNetworkingAtLaunch next clears the list. Call it on the main queue, since afterStart_ has
// no lock.
void MainWindowController::runWhenStarted(std::function<void(MainWindowController&)> command) {
    if (services_.network.networkStarting()) {
        afterStart_.push_back(std::move(command));
        return;
    }
    command(*this);
}

void MainWindowController::reopenMonitoringWindows() {
    WindowRouter& router = services_.router;
    // Windows reopen in the order of the stored list. The entries stand for input (0), coordinates
    // (1) and output (2); another number is skipped, so an unknown entry does not stop the rest.
    for (std::int64_t entry : services_.device.monitoringDisplays()) {
        switch (entry) {
        case 0: showInputCaches(MonitoringOpening::reopenAtLaunch); break;
        case 1:
            router.showCoordinateMonitoring(MonitoringOpening::reopenAtLaunch);
            break;
        case 2: showOutputCaches(MonitoringOpening::reopenAtLaunch); break;
        default:
            break;
        }
    }
}

void MainWindowController::toggleConversion() {
    NetworkControl& network = services_.network;
    if (network.networkStarting()) {
        // Holds the toggle, not its direction: whether it starts or stops output is decided when
        // it runs. Two presses during one start are therefore two toggles, which cancel out if
        // both take effect.
        runWhenStarted([](MainWindowController& self) { self.toggleConversion(); });
        return;
    }
    if (!network.converting()) {
        network.startOutput();
    } else {
        network.stopNetworking(CompletionAction::indicator, false);
    }
    // Asks the engine again instead of assuming that the state flipped, so the button follows what
    // the engine reports even when a start did not take.
    services_.view.setOutputRunning(network.converting());
    reloadColumn(OutlineColumn::typeState);
    services_.display.requestFullRefresh();
}

void MainWindowController::transmitActiveZoneActions(bool enter) { services_.network.processZones(enter); }

void MainWindowController::showHideLogs() {
    Device& device = services_.device;
    const bool show = !device.showLogConsole();
    device.setShowLogConsole(show);
    logDeviceChange("ShowLogConsole", show);
    updateLogConsoleVisibility(show);
    // Saved at once, because setUpMainView reads this choice back at the next launch.
    device.save();
}

void MainWindowController::changeOutputAtLaunch() {
    Settings& show = services_.show();
    const bool autoStart = !show.autoStart();
    logGeneralChange("AutoStart", autoStart);
    show.setAutoStart(autoStart);
    // Automatic start belongs to the show, not to the device, so this counts as a change of the
    // show, unlike the write-back in setUpMainView.
    saveShow(true);
}

void MainWindowController::saveShow(bool changed) {
    // Saving goes through the store when there is one; otherwise the show is written directly to
    // the storage. The changed flag is passed on either way.
    if (services_.store) {
        services_.store->save(changed);
    } else {
        services_.storage.save(services_.show(), changed);
    }
}

void MainWindowController::connectDisconnectConsole() {
    NetworkControl& network = services_.network;
    auto subscribes = [this] { return services_.show().console()->subscribeForChanges(); };
    if (network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected && subscribes()) {
        const Alert alert{Alert::Style::warning, "Connect and sync with console",
                          "Are you sure you wish to connect and sync all channels and capture set targets with the "
                          "console?",
                          {"Connect", "Cancel"}};
        // Answer 0 is the first button, "Connect". Any other answer leaves the link as it is.
        if (services_.alerts.runModal(alert) != 0) return;
    }
    // The alert ran a nested event loop: the link may have changed meanwhile.
    if (network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected) {
        // The subscription is asked again as well, so the sync follows the show as it stands after
        // the alert. Without a subscription the engine gets no sync request.
        network.syncConsole(subscribes() ? std::optional(ConnectOnDemand::initialSync) : std::nullopt);
    } else {
        network.disconnectConsole();
    }
}

void MainWindowController::showInputCachesAndSelect(std::size_t indicator) {
    userInfo("[Button] Input Monitoring System");
    // The index is a position in the strip. The list is rebuilt when the input systems change, so
    // a press may carry a position that the shorter list no longer has.
    if (indicator >= inputIndicators_.size()) return;
    const InputSystemType type = inputSystemTypeFromRawValue(inputIndicators_[indicator].tag);
    services_.router.showInputMonitoring(type, MonitoringOpening::command);
}

void MainWindowController::showOutputCachesAndSelect(std::size_t indicator) {
    userInfo("[Button] Output Monitoring System");
    if (indicator >= outputIndicators_.size()) return;
    const auto type = outputSystemTypeFromRaw(outputIndicators_[indicator].tag);
    // The tag was stored from the system's type in rebuildOutputSystemIndicators. A tag that
    // matches no type opens the OSC page instead of nothing.
    services_.router.showOutputMonitoring(type.value_or(OutputSystemType::osc), MonitoringOpening::command);
}

void MainWindowController::showInputCaches(MonitoringOpening opening) {
    userInfo("[Button] Input Monitoring");
    userInfo("[Button] Input Monitoring System");
    services_.router.showInputMonitoring(InputSystemType::enNet14, opening);
}

void MainWindowController::showOutputCaches(MonitoringOpening opening) {
    userInfo("[Button] Output Monitoring");
    userInfo("[Button] Output Monitoring System");
    services_.router.showOutputMonitoring(OutputSystemType::osc, opening);
}

void MainWindowController::showDeskSyncArray() {
    userInfo("[Button] Desk Sync Array");
    services_.router.showDeskSyncArray();
}

void MainWindowController::showDeskSyncMap() {
    userInfo("[Button] Desk Sync Map");
    services_.router.showDeskSyncMap();
}

bool MainWindowController::outputAtLaunch() { return services_.show().autoStart(); }

bool MainWindowController::consoleConnected() {
    // Every status but disconnected counts as connected, the same test as in
    // consoleConnectionStatusChanged, so the menu and the window agree.
    return services_.network.consoleConnectionStatus() != ConsoleConnectionStatus::disconnected;
}

NetworkMenuState MainWindowController::showNetworkMenu() {
    userInfo("[Button] Network");
    Settings& show = services_.show();
    const std::shared_ptr<Console> console = show.console();
    // The null test comes first, so a show without a console counts as not subscribing.
    return pelomar::networkMenuState(services_.network.converting(), show.autoStart(),
                                     services_.network.consoleConnectionStatus(),
                                     console && console->subscribeForChanges());
}

// The mode and state come from the report, but the output state and the partner's silence are read
// when the line is drawn, which may be later than the report.
void MainWindowController::updateStatusLine(RunningMode mode, BackupState state) {
    services_.view.showStatus(
        statusLine(mode, state, services_.network.converting(), services_.backup.partnerNotHeard()));
}

void MainWindowController::updateShowFileInfo() {
    auto [name, date] = showFileLine(services_.device.showFileName(), services_.show().needsSave());
    services_.view.showShowFileInfo(name, date);
}

void MainWindowController::rebuildInputSystemIndicators() {
    inputIndicators_.clear();
    for (const auto& system : showInputSystems(services_.show())) {
        const InputSystemType type = system->type();
        // These types get no button. A receiving report for one of them then finds no tag in
        // setInputSystemReceiving and is dropped there, without a log line.
        if (!system->enabled() || type == InputSystemType::osc || type == InputSystemType::user ||
            type == InputSystemType::none) {
            continue;
        }
        // The raw type is kept as the tag: it is the only link from a button back to its system,
        // both for presses and for receiving reports.
        inputIndicators_.push_back({std::string(code(type)), static_cast<std::int64_t>(type),
                                    services_.network.inputSystemStarted(*system), false,
                                    services_.network.interfaceMissing(*system)});
    }
    services_.view.showIndicators(IndicatorStrip::input, inputIndicators_);
}

void MainWindowController::rebuildOutputSystemIndicators() {
    outputIndicators_.clear();
    for (const auto& system : services_.show().outputSystems()) {
        // Only disabled systems are left out here; unlike the input strip, this one shows every
        // type.
        if (!system->enabled()) continue;
        const OutputSystemType type = system->type();
        outputIndicators_.push_back({std::string(title(type)), static_cast<std::int64_t>(type),
                                     services_.network.outputSystemStarted(*system), false,
                                     services_.network.interfaceMissing(*system)});
    }
    services_.view.showIndicators(IndicatorStrip::output, outputIndicators_);
}

void MainWindowController::setInputSystemReceiving(InputSystemType type, bool receiving) {
    // Two systems of one type make two buttons with one tag: only the first follows.
    auto found = std::find_if(inputIndicators_.begin(), inputIndicators_.end(),
                              [type](const Indicator& i) { return i.tag == static_cast<std::int64_t>(type); });
    // A report that repeats the current state ends here, so neither the view nor the log sees it
    // twice.
    if (found == inputIndicators_.end() || found->active == receiving) return;
    found->active = receiving;
    // The strip was filled from this same list, so the place in the list is the place in the
    // strip. Reordering one without the other would update the wrong button.
    services_.view.updateIndicator(IndicatorStrip::input, static_cast<std::size_t>(found - inputIndicators_.begin()),
                                   *found);
    networkInfo("Input System " + std::string(displayName(type)) +
                (receiving ? " began receiving data" : " stopped receiving data"));
}

// The member pointer picks which flag to write, started or active, so both reports share one
// search. As with inputs, only the first button with the tag follows. There is no test for an
// unchanged value: each report redraws the button.
void MainWindowController::setOutputSystemFlag(OutputSystemType type, bool value, bool Indicator::*flag) {
    auto found = std::find_if(outputIndicators_.begin(), outputIndicators_.end(),
                              [type](const Indicator& i) { return i.tag == static_cast<std::int64_t>(type); });
    if (found == outputIndicators_.end()) return;
    (*found).*flag = value;
    services_.view.updateIndicator(IndicatorStrip::output, static_cast<std::size_t>(found - outputIndicators_.begin()),
                                   *found);
}

// With countSelection true, selectedCount is ignored and the view is asked. In edit mode with
// three rows selected, (0, true) passes on 3 and (2, false) passes on 2; in another display mode
// no selection is passed at all.
void MainWindowController::updateSummaryInfo(std::int64_t selectedCount, bool countSelection) {
    Settings& show = services_.show();
    std::optional<std::int64_t> selected;
    if (services_.device.displayMode() == Device::DisplayMode::edit) {
        selected = countSelection ? services_.view.selectedEditConversionCount() : selectedCount;
    }
    const Settings::ChannelCounts counts = show.conversionChannelCounts();
    services_.view.showSummaryInfo(conversionSummary(counts.all, counts.enabled, selected));
}

void MainWindowController::updateCoordinateInfo() {
    services_.view.showCoordinateInfo(coordinateSummary(services_.show().coordinates().size()));
}

void MainWindowController::updateLogConsoleVisibility(bool show) { services_.view.setLogConsoleVisible(show); }

void MainWindowController::reloadColumn(OutlineColumn column) {
    for (Outline outline : kOutlines) services_.view.reloadCells(outline, {}, {identifier(column)});
}

void MainWindowController::presentLoadingSheet(SheetType type) {
    loadingSheetDelegate_ = services_.view.presentLoadingSheet(type);
    // Sheets that have gone are weeded out at each new one, so the list does not grow over a long
    // run. The list reaches older sheets still on screen, while loadingSheetDelegate_ knows only
    // the newest.
    std::erase_if(loadingSheets_, [](const auto& sheet) { return sheet.expired(); });
    loadingSheets_.push_back(loadingSheetDelegate_);
}

void MainWindowController::closeSheets(SheetType type) {
    for (const auto& weak : loadingSheets_) {
        // Every living sheet is asked and compares the type itself. LoadingSheetController only
        // posts the closing, so no window goes away while this loop walks the list.
        if (auto sheet = weak.lock()) sheet->closeSheet(type);
    }
}

void MainWindowController::showBackupMasterAlert() {
    // The alert runs its own event loop, in which further reports can arrive; this flag stops them
    // from stacking a second alert on the first.
    if (backupMasterAlertVisible_) return;
    backupMasterAlertVisible_ = true;
    const Alert alert{Alert::Style::critical, "Backup Master detected!",
                      "A Backup acting as Master was detected! Having multiple Masters online will cause issues.\n\n"
                      "Reset Backup\nRestores normal operation. The Primary will continue as Master and the backup "
                      "will begin tracking the Primary.\n\n"
                      "Quit Primary\nContinue with the Backup as Master. The Primary will quit.\n",
                      {"Reset Backup", "Quit Primary", "Ignore"}};
    switch (services_.alerts.runModal(alert)) {
    case 0:
        networkInfo("Backup as Master - Requesting Backup Master becomes tracking Backup again");
        services_.backup.sendResetRequest();
        // The flag stays set for a pause after the reset request, so reports that still arrive
        // while the backup steps down do not bring the alert back. A detection after the pause
        // shows it again.
        services_.main.asyncAfter(kBackupMasterAlertPause, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->backupMasterAlertVisible_ = false;
        });
        break;
    case 1:
        networkInfo("Backup as Master - Requesting Quit Primary");
        if (services_.quit) services_.quit();
        break;
    default:
        // Ignore: the alert stays away for the rest of the run.
        break;
    }
}

void MainWindowController::networkStatusChanged(RunningMode mode, BackupState state) {
    performOnMain([mode, state](MainWindowController& self) { self.updateStatusLine(mode, state); });
}

void MainWindowController::showFileInfoChanged() {
    performOnMain([](MainWindowController& self) { self.updateShowFileInfo(); });
}

void MainWindowController::coordinatesChanged() {
    performOnMain([](MainWindowController& self) {
        self.reloadColumn(OutlineColumn::coordinate);
        self.reloadColumn(OutlineColumn::activeCoordinate);
        self.updateCoordinateInfo();
    });
}

void MainWindowController::logicActionsChanged() {
    performOnMain([](MainWindowController& self) { self.reloadColumn(OutlineColumn::logic); });
}

void MainWindowController::conversionStateChanged(std::shared_ptr<Conversion> conversion) {
    // The captured shared_ptr keeps the conversion alive until the task has run, even if the show
    // drops it in between.
    performOnMain([conversion](MainWindowController& self) {
        self.services_.view.reloadCells(Outline::edit, {conversion}, {identifier(OutlineColumn::typeState)});
        self.services_.view.reloadCells(Outline::show, {conversion}, {identifier(OutlineColumn::typeState)});
        self.services_.view.reloadOutline(Outline::active);
        self.updateSummaryInfo(0, true);
    });
}

void MainWindowController::smoothingChanged(const std::shared_ptr<Conversion>& conversion) {
    // Draws at once, without performOnMain, so the caller must already be on the main queue. The
    // same holds for addressesModified.
    for (Outline outline : kOutlines) services_.view.reloadCells(outline, {conversion}, {identifier(OutlineColumn::smoothing)});
}

void MainWindowController::addressesModified(const ConversionList& conversions) {
    for (Outline outline : kOutlines)
        services_.view.reloadCells(outline, conversions,
                                   {identifier(OutlineColumn::controlAddress), identifier(OutlineColumn::coordinateOverride),
                                    identifier(OutlineColumn::outputAddress)});
}

void MainWindowController::inputSystemsChanged() {
    performOnMain([](MainWindowController& self) { self.rebuildInputSystemIndicators(); });
}

void MainWindowController::inputSystemReceivingChanged(InputSystemType type, bool receiving) {
    performOnMain([type, receiving](MainWindowController& self) { self.setInputSystemReceiving(type, receiving); });
}

void MainWindowController::outputSystemsChanged() {
    performOnMain([](MainWindowController& self) { self.rebuildOutputSystemIndicators(); });
}

void MainWindowController::outputSystemStartedChanged(OutputSystemType type, bool started) {
    performOnMain([type, started](MainWindowController& self) {
        self.setOutputSystemFlag(type, started, &Indicator::started);
    });
}

void MainWindowController::outputSystemStateChanged(OutputSystemType type, bool active) {
    performOnMain([type, active](MainWindowController& self) {
        self.setOutputSystemFlag(type, active, &Indicator::active);
    });
}

void MainWindowController::startOutputIfStopped() {
    performOnMain([](MainWindowController& self) {
        // The test sits inside the held command, so it sees the state after a start in progress,
        // automatic output included. Tested earlier, it could find output off, and the toggle
        // would later switch it off instead of on.
        self.runWhenStarted([](MainWindowController& later) {
            if (!later.services_.network.converting()) later.toggleConversion();
        });
    });
}

void MainWindowController::stopOutputIfStarted() {
    performOnMain([](MainWindowController& self) {
        // Held in the same list as the start requests: a start and then a stop asked for during
        // one network start run in that order and leave output stopped.
        self.runWhenStarted([](MainWindowController& later) {
            if (later.services_.network.converting()) later.toggleConversion();
        });
    });
}

void MainWindowController::presentOpeningSheet() {
    performOnMain([](MainWindowController& self) { self.presentLoadingSheet(SheetType::opening); });
}

void MainWindowController::settingsReloaded() {
    performOnMain([](MainWindowController& self) {
        // This also queues another network start without delay, which closes with the automatic
        // output start if the new show asks for it.
        self.setUpMainView(false);
        for (Outline outline : kOutlines) self.services_.view.reloadOutline(outline);
        // The old show's selection went with the reload.
        self.updateSummaryInfo(0, true);
        self.services_.display.requestFullRefresh();
        // Comes last, so the opening sheet stays up until the outlines have been told to reload.
        self.closeSheets(SheetType::opening);
    });
}

void MainWindowController::updateTransferSheet(FileTransferStatus status) {
    performOnMain([status](MainWindowController& self) {
        if (status == FileTransferStatus::preparing) {
            // A transfer that begins replaces the one before, which may never report an end
            // (a backup keeps only the newest connection): its sheet goes, or every
            // connection would leave one on screen for good. One begun within a status's
            // delay of the last sheet takes that sheet over, so a storm of connections opens
            // two sheets a second, not one for each connection.
            const dispatch::TimePoint now = self.services_.main.clock().now();
            const auto current = self.loadingSheetDelegate_.lock();
            // The sheet is taken over only while it is also the newest one; if another sheet was
            // presented since, a new transfer sheet is opened. Taking over does not renew the
            // time. With beginnings at 0, 0.2, 0.4 and 0.6 seconds, the first opens a sheet, the
            // next two reuse it and the last replaces it.
            if (current && current == self.transferSheet_.lock() && now - self.transferSheetPresented_ < kTransferStatusDelay)
                return;
            // Must come before the new sheet is presented: closeSheets reaches every sheet in the
            // list, so in the other order the new one would be told to close too.
            self.closeSheets(SheetType::transferring);
            // No status text is sent for this step, since a transferring sheet already loads with
            // the same line that transferStatusText gives for it.
            self.presentLoadingSheet(SheetType::transferring);
            self.transferSheet_ = self.loadingSheetDelegate_;
            self.transferSheetPresented_ = now;
            return;
        }
        // Shown on whichever sheet is up half a second from now; dropped when none is.
        self.services_.main.asyncAfter(kTransferStatusDelay, [weak = self.weak_from_this(), status] {
            auto controller = weak.lock();
            if (!controller) return;
            if (auto sheet = controller->loadingSheetDelegate_.lock()) sheet->showTransferStatus(status);
        });
    });
}

void MainWindowController::backupMasterDetected() {
    performOnMain([](MainWindowController& self) { self.showBackupMasterAlert(); });
}

void MainWindowController::requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) {
    // The console patch callbacks from here to parameterLabelChanged share one path: each hands
    // patchOnMain the ConsolePatchDelegate member of its own name, with its arguments. Lists and
    // pointers arrive by value, so they can be moved on without touching the caller's own.
    patchOnMain(&ConsolePatchDelegate::requestConversionsFromChannels, std::move(conversions), std::move(shadows));
}

void MainWindowController::removeConversionsForChannels(ConversionList conversions) {
    patchOnMain(&ConsolePatchDelegate::removeConversionsForChannels, std::move(conversions));
}

void MainWindowController::fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) {
    patchOnMain(&ConsolePatchDelegate::fixturePhysicalDataChanged, std::move(fixture));
}

void MainWindowController::channelAddressesChanged(ParameterList parameters, ChannelList channels) {
    patchOnMain(&ConsolePatchDelegate::channelAddressesChanged, std::move(parameters), std::move(channels));
}

void MainWindowController::parameterBit16Changed(std::shared_ptr<Parameter> parameter) {
    // Several of these callbacks have the same signature, parametersChanged and
    // parameterOutputChanged among them. A wrong member name here would still compile and report a
    // different change, so keep the two names equal.
    patchOnMain(&ConsolePatchDelegate::parameterBit16Changed, std::move(parameter));
}

void MainWindowController::parameterOutputSystemTypeChanged(ParameterList parameters,
                                                            std::optional<OutputSystemType> type) {
    patchOnMain(&ConsolePatchDelegate::parameterOutputSystemTypeChanged, std::move(parameters), type);
}

void MainWindowController::parametersChanged(std::shared_ptr<Parameter> parameter) {
    patchOnMain(&ConsolePatchDelegate::parametersChanged, std::move(parameter));
}

void MainWindowController::channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) {
    patchOnMain(&ConsolePatchDelegate::channelOutputSystemTypeChanged, std::move(channels), type);
}

void MainWindowController::channelsChanged(std::shared_ptr<Channel> channel) {
    patchOnMain(&ConsolePatchDelegate::channelsChanged, std::move(channel));
}

void MainWindowController::conversionOutputsChanged(ConversionList conversions) {
    patchOnMain(&ConsolePatchDelegate::conversionOutputsChanged, std::move(conversions));
}

void MainWindowController::channelListChanged() {
    patchOnMain(&ConsolePatchDelegate::channelListChanged);
}

void MainWindowController::channelFixtureChanged() {
    patchOnMain(&ConsolePatchDelegate::channelFixtureChanged);
}

void MainWindowController::parameterOutputChanged(std::shared_ptr<Parameter> parameter) {
    patchOnMain(&ConsolePatchDelegate::parameterOutputChanged, std::move(parameter));
}

void MainWindowController::channelNumberChanged() {
    patchOnMain(&ConsolePatchDelegate::channelNumberChanged);
}

void MainWindowController::parameterLabelChanged() {
    patchOnMain(&ConsolePatchDelegate::parameterLabelChanged);
}

void MainWindowController::consoleConnectionStatusChanged(ConsoleConnectionStatus status) {
    // Draws in the caller's task, without performOnMain, so it must be called on the main queue.
    services_.view.setConsoleConnected(status != ConsoleConnectionStatus::disconnected);
}

void MainWindowController::consoleConnectionModelUpdated() {}

// The pending text, the lengths and the flag have no lock, so this must run on the main queue, as
// flushLog does.
void MainWindowController::logAdded(const std::string& line) {
    pendingLog_ += line;
    // Kept line by line, because flushLog works out the trimming for each line and could not do so
    // from the joined text.
    pendingLineLengths_.push_back(utf16Length(line));
    if (logFlushQueued_) return;
    logFlushQueued_ = true;
    // Runs after the lines already waiting on the main queue: one append for all of them.
    performOnMain([](MainWindowController& self) { self.flushLog(); });
}

void MainWindowController::flushLog() {
    // Cleared before the early return; left set, it would keep logAdded from ever queueing another
    // flush.
    logFlushQueued_ = false;
    if (pendingLineLengths_.empty()) return;
    const std::size_t limit = services_.network.debugLogging() ? kDebugLogLimit : kLogLimit;
    // Line by line, as if each had been appended alone: a console over the limit loses as
    // many characters from its start as the new line adds.
    std::size_t drop = 0;
    // With a limit of 100 and 95 units shown, lines of 10 and 4 go like this: 95 + 10 = 105 is
    // over, so 10 are dropped and 95 remain; 95 + 4 = 99 fits. In all 14 are added and 10 removed.
    // If the limit falls below the present length, the log stops growing but is not cut down to
    // it.
    for (std::size_t added : pendingLineLengths_) {
        logLength_ += added;
        if (logLength_ > limit) {
            const std::size_t cut = std::min(added, logLength_);
            drop += cut;
            logLength_ -= cut;
        }
    }
    services_.view.appendLog(pendingLog_);
    // Must follow the append, because the prefix can reach into the new text. A line of 120 units
    // in an empty console with a limit of 100 gives a drop of 120, more than the console held
    // before.
    if (drop > 0) services_.view.removeLogPrefix(drop);
    pendingLog_.clear();
    pendingLineLengths_.clear();
}

}  // namespace pelomar
