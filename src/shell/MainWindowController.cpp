/*
 * Drives the main window: it starts networking after launch or a reload, switches output, and
 * writes the status, show name and log to the view. Engine reports may come from other threads, so
 * they are queued through onMain, which skips the work if the controller has gone. setUpMainView
 * serves both the first load and each reloaded show and ends by scheduling
 * startNetworkingAtLaunch. The controller has to be owned by a shared_ptr before viewDidLoad, as
 * its callbacks hold weak pointers to it.
 */
#include "shell/MainWindowController.h"

#include "app/Device.h"
#include "app/Display.h"
#include "app/NamedColors.h"
#include "app/ShowFileName.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowSummary.h"

namespace pelomar {

namespace {

// UTF-16 units of a UTF-8 text: the text view counts its characters that way.
std::size_t utf16Length(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) add nothing, so each character is counted once, at its
        // lead byte.
        if ((c & 0xC0) == 0x80) continue;
        // Lead bytes from 0xF0 start four-byte characters, which take a surrogate pair in UTF-16.
        // An e with an acute accent is two bytes and counts 1; an emoji of four bytes counts 2.
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

}  // namespace

MainWindowController::MainWindowController(Services services) : services_(std::move(services)) {}

void MainWindowController::onMain(std::function<void(MainWindowController&)> work) {
    // If no shared_ptr owns the controller, this weak pointer is empty and the work is silently
    // skipped.
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    services_.main.async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void MainWindowController::viewDidLoad() { setUpMainView(true); }

void MainWindowController::setUpMainView(bool firstLoad) {
    if (firstLoad) {
        services_.view.showStatus("Starting...", goldColor());
        services_.view.setLogConsoleVisible(services_.device.showLogConsole());
        // Registered before the banner is logged, so that the banner can reach this window through
        // logAdded.
        Log::shared().setDelegate(weak_from_this());
        Log::shared().logStartupBanner();
        services_.network.setDelegate(weak_from_this());
        std::weak_ptr<MainWindowController> weak = weak_from_this();
        services_.storage.setShowFileInfoChanged([weak] {
            if (auto self = weak.lock()) self->showFileInfoChanged();
        });
        // Replaces "Starting..." as soon as the main queue is free.
        onMain([](MainWindowController& self) { self.writeStatus(RunningMode::single, BackupState::none); });
    }
    // Written straight back, so an unreadable working copy is replaced by the show the load
    // fell back to; not a change of the show.
    Settings& show = services_.show();
    services_.storage.save(show, false);
    services_.view.setOutputRunning(services_.network.converting());
    onMain([](MainWindowController& self) { self.updateShowFileInfo(); });
    logShowSummary(show, services_.device.runningMode());
    if (firstLoad) {
        System::shutdownScriptURL();  // installs the script before any remote shutdown
        services_.device.save();
    }

    auto delay = std::chrono::seconds(0);
    // Only the first load is delayed; a reloaded show starts networking with no delay, though
    // still through the queue.
    if (firstLoad && services_.device.delayNetworkStart()) {
        delay = kDelayedNetworkStart;
        if (!networkingSheetShown_) {
            networkingSheetShown_ = true;
            // The loading flag is raised at once, while the sheet itself follows on the queue. As
            // long as the flag is up, AppDelegate::gateAllows refuses its commands.
            // startNetworkingAtLaunch clears both.
            services_.network.setLoadingVisible(true);
            onMain([](MainWindowController& self) { self.services_.view.showLoadingSheet(LoadingSheet::networking); });
        }
    }
    std::weak_ptr<MainWindowController> weak = weak_from_this();
    services_.main.asyncAfter(delay, [weak] {
        if (auto self = weak.lock()) self->startNetworkingAtLaunch();
    });
    services_.display.requestFullRefresh();
}

void MainWindowController::startNetworkingAtLaunch() {
    services_.network.startNetworking();
    // Expects output to be stopped at this point, because toggleConversion would stop output that
    // is already running.
    if (services_.show().autoStart()) toggleConversion();
    if (networkingSheetShown_) {
        networkingSheetShown_ = false;
        services_.network.setLoadingVisible(false);
        services_.view.closeLoadingSheet();
    }
    // TODO(monitoring views): reopen the monitoring windows when reopenDisplaysAtLaunch is set.
}

void MainWindowController::toggleConversion() {
    if (!services_.network.converting()) {
        services_.network.startOutput();
    } else {
        services_.network.stopNetworking(CompletionAction::indicator, false);
    }
    // Asks the network again instead of assuming the switch worked, so a start that did not take
    // leaves the button showing stopped.
    services_.view.setOutputRunning(services_.network.converting());
    services_.display.requestFullRefresh();
}

std::pair<std::string, std::string> MainWindowController::showFileLine(const std::string& deviceShowFileName,
                                                                      bool needsSave) {
    const std::string mark = needsSave ? "*" : "";
    // The mark follows the name, never the date: an unsaved show without a file gives
    // "(untitled)*" and an empty date.
    if (deviceShowFileName.empty()) return {"(untitled)" + mark, ""};
    return {stripDateSuffix(deviceShowFileName, false) + mark, stripDateSuffix(deviceShowFileName, true)};
}

void MainWindowController::updateShowFileInfo() {
    auto [name, date] = showFileLine(services_.device.showFileName(), services_.show().needsSave());
    services_.view.showShowFileInfo(name, date);
}

void MainWindowController::showFileInfoChanged() {
    onMain([](MainWindowController& self) { self.updateShowFileInfo(); });
}

void MainWindowController::presentOpeningSheet() {
    onMain([](MainWindowController& self) { self.services_.view.showLoadingSheet(LoadingSheet::opening); });
}

void MainWindowController::settingsReloaded() {
    // The opening sheet is closed before the new show is set up. Passing false skips the one-time
    // work: the banner, the registrations and the device save.
    onMain([](MainWindowController& self) {
        self.services_.view.closeLoadingSheet();
        self.setUpMainView(false);
    });
}

// Only a backup tells the states apart while its partner is there. A backup that is alive and
// converting reads its title plus " | Tracking | Started"; another mode in failover without output
// reads " | Master | No Backup | Stopped".
std::string MainWindowController::statusText(RunningMode mode, BackupState state, bool converting) {
    std::string text(title(mode));
    const bool backup = mode == RunningMode::backup;
    switch (state) {
    case BackupState::none: text += " | Master"; break;
    case BackupState::initialising: text += backup ? " | Waiting" : " | Master"; break;
    case BackupState::alive: text += backup ? " | Tracking" : " | Master"; break;
    case BackupState::failover: text += backup ? " | Master" : " | Master | No Backup"; break;
    }
    return text + (converting ? " | Started" : " | Stopped");
}

void MainWindowController::writeStatus(RunningMode mode, BackupState state) {
    const bool backup = mode == RunningMode::backup;
    const NamedColor* color = &accentColor();
    switch (state) {
    case BackupState::none: color = &accentColor(); break;
    case BackupState::initialising: color = &goldColor(); break;
    case BackupState::alive: color = &greenColor(); break;
    // In failover a backup has taken over as master and shows red; the other modes keep running as
    // before and stay green.
    case BackupState::failover: color = backup ? &redColor() : &greenColor(); break;
    }
    // The converting state is read when the status is written, not when it was reported, so a
    // queued update shows the current one.
    services_.view.showStatus(statusText(mode, state, services_.network.converting()), *color);
}

void MainWindowController::networkStatusChanged(RunningMode mode, BackupState state) {
    onMain([mode, state](MainWindowController& self) { self.writeStatus(mode, state); });
}

void MainWindowController::logAdded(const std::string& line) {
    services_.view.appendLog(line);
    const std::size_t added = utf16Length(line);
    logLength_ += added;
    // Chosen anew for each line, so switching debug logging changes the limit from the next line
    // on.
    const std::size_t limit = services_.network.debugLogging() ? kDebugLogLimit : kLogLimit;
    if (logLength_ > limit) {
        // Drops as many units from the front as the new line added, so the length returns to what
        // it was. With a limit of 1000, a log of 990 plus a line of 40 makes 1030, and dropping 40
        // leaves 990.
        const std::size_t drop = std::min(added, logLength_);
        services_.view.removeLogPrefix(drop);
        logLength_ -= drop;
    }
}

}  // namespace pelomar
