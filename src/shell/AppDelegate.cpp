/*
 * Carries the process from launch through the menu commands to the quit. Launch hooks prepare
 * decoding, logging and settings, and attach then supplies the services without which the menu
 * commands do nothing. Quitting takes two requests: the first is cancelled and stops networking,
 * and quit later raises the second through the main queue, which is granted. The readyToTerminate_
 * flag links these stages and also closes the gate in front of the file, backup and log commands.
 */
#include "shell/AppDelegate.h"

#include "app/FeatureFlags.h"
#include "app/General/Log.h"
#include "app/LogSetup.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "shell/NetworkControl.h"
#include "shell/ShowFileCommands.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/FilePanels.h"
#include "shell/ports/Pasteboard.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

AppDelegate::AppDelegate(Launch launch) : launch_(std::move(launch)) {
    // Only the logger and the device get defaults; the other hooks may stay empty and are checked
    // where they are used. The device default runs on first use, not here, so constructing the
    // delegate loads no settings.
    if (!launch_.makeLogger) launch_.makeLogger = [] { makeLogger(); };
    if (!launch_.device) launch_.device = [] () -> Device& { return Device::shared(); };
}

dispatch::Queue& AppDelegate::main() const { return launch_.main ? *launch_.main : dispatch::mainQueue(); }

void AppDelegate::applicationDidFinishLaunching() {
    // Before the first read of the show, so its coordinates, rules and input systems decode.
    addSpatialShowClasses();
    addInputShowClasses();
    launch_.makeLogger();
    Device& device = launch_.device();
    if (launch_.applyAppearance) launch_.applyAppearance(device.appearance());
}

// Services holds references, which cannot be reassigned, hence emplace. The objects behind them
// have to outlive this delegate.
void AppDelegate::attach(Services services) { services_.emplace(std::move(services)); }

TerminateReply AppDelegate::applicationShouldTerminate() {
    if (readyToTerminate()) return TerminateReply::terminateNow;
    systemInfo("Quit Pelomar");
    prepareToTerminate();
    return TerminateReply::terminateCancel;
}

void AppDelegate::prepareToTerminate() {
    // Set before anything else, so that gateAllows refuses new commands while output winds down
    // and the next terminate request is granted.
    setReadyToTerminate();
    if (!services_) {
        // Nothing was started yet, so there is no output to wait for.
        quit();
        return;
    }
    services_->pasteboard.clearContents();
    // No quit() on this path: with the shutdown completion the runtime calls it once output has
    // ended, which brings the second terminate request.
    services_->network.stopNetworking(CompletionAction::shutdown, false);
    Device& device = launch_.device();
    // The last try for a change whose save failed (a full disk that has room again).
    if (device.unsaved()) device.save();
    if (device.saveVersionOnExit()) {
        const std::string directory = device.showFileDirectory();
        const std::string name = device.showFileName();
        // Both a directory and a name are required, so an untitled show leaves no version behind
        // on exit.
        if (!directory.empty() && !name.empty()) services_->showFiles.saveShowFile(true);
    }
}

void AppDelegate::quit() {
    // Queued rather than run in place, so that terminate does not run inside an
    // applicationShouldTerminate call that has yet to answer terminateCancel. The task holds a
    // bare this, so the delegate has to live until it has run.
    main().async([this] {
        if (launch_.terminate) launch_.terminate();
    });
}

bool AppDelegate::gateAllows() {
    // Quitting: a show opened, made or sent now would outlast the quit or be lost with it.
    if (!services_ || readyToTerminate()) return false;
    // A start still in progress does not count: networkStarted and networkStarting both true gives
    // false.
    const bool started = services_->network.networkStarted() && !services_->network.networkStarting();
    const bool loading = services_->network.loadingVisible();
    return started && !loading;
}

void AppDelegate::newDocument() {
    if (gateAllows()) services_->showFiles.newShow();
}

void AppDelegate::openDocument() {
    if (gateAllows()) services_->showFiles.openShow();
}

void AppDelegate::saveDocument() {
    if (!gateAllows()) return;
    services_->showFiles.saveShowFile(false);
    // The delegate is null when no window is attached or it has gone; the save itself does not
    // depend on it.
    if (auto window = services_->network.delegate()) window->showFileInfoChanged();
}

void AppDelegate::saveDocumentAs() {
    if (!gateAllows()) return;
    services_->showFiles.saveShow();
    if (auto window = services_->network.delegate()) window->showFileInfoChanged();
}

void AppDelegate::transferSettingsToBackup() {
    if (gateAllows()) services_->showFiles.sendShowToBackup(true);
}

void AppDelegate::saveLogs() {
    if (!gateAllows()) return;
    const std::optional<std::filesystem::path> directory = showSelectDirectoryPanel(services_->panels);
    if (!directory) return;
    const DiagnosticsSources sources =
        services_->diagnosticsSources ? services_->diagnosticsSources() : currentDiagnosticsSources();
    auto archive = exportDiagnostics(sources, *directory, services_->now());
    if (archive) return;
    // The operator asked for a file to hand over; not getting one must not pass unnoticed.
    const std::string reason = archive.error().errorDescription();
    fileInfo("[Error] The diagnostics archive could not be saved: " + reason);
    services_->alerts.runModal({Alert::Style::critical, "Could not save logs", reason, {"Close"}});
}

bool AppDelegate::debugLoggingStartStop() {
    if (!services_) return false;
    NetworkControl& network = services_->network;
    network.setDebugLogging(!network.debugLogging());
    // Read back instead of assumed, so the log line and the menu's check mark follow the state the
    // network really took.
    const bool on = network.debugLogging();
    Log::shared().add(on ? "[Debug] Debug Logging Enabled. This mode provides additional logging, and should not be used "
                           "during performances."
                         : "[Debug] Debug Logging Disabled");
    return network.debugLogging();
}

void AppDelegate::openFeatureFlags() {
    if (!services_) return;
    const std::optional<std::filesystem::path> folder =
        services_->storageFolder ? services_->storageFolder() : System::applicationSupportDirectory();
    if (!folder) return;
    const std::filesystem::path file = *folder / FeatureFlags::kFileName;
    // The second opener is tried only when the first returns false, and the alert appears only
    // when both do.
    if (services_->documents.openInTextEditor(file) || services_->documents.openWithDefaultApplication(file)) return;
    // Without a program for it the file is still there to edit by hand.
    services_->alerts.runModal(Alert{.style = Alert::Style::warning,
                                     .title = "Could not open the feature flags",
                                     .text = "No program on this computer opens the file. Edit it with any text "
                                             "editor: " + file.string()});
}

void AppDelegate::about() {
    if (services_ && services_->showAbout) services_->showAbout();
}

DiagnosticsSources currentDiagnosticsSources() {
    DiagnosticsSources sources;
    sources.logsFolder = logsFolderURL();
    sources.workingCopy = Settings::storageURL();
    sources.deviceFile = Device::storageURL();
    // The reports are located from the parent of the storage folder: for a/b the search starts at
    // a. Without a storage folder, reportsFolder keeps its default.
    if (std::optional<std::filesystem::path> storage = System::applicationSupportDirectory()) {
        sources.reportsFolder = diagnosticReportsFolder(storage->parent_path());
    }
    const std::string_view modeTitle = title(Device::shared().runningMode());
    sources.runningModeTitle = modeTitle.empty() ? std::string("Unknown") : std::string(modeTitle);
    return sources;
}

}  // namespace pelomar
