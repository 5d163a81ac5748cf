#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/DiagnosticsArchive.h"
#include "model/Device.h"

namespace pelomar {

class AlertPanel;
class DocumentOpener;
class FilePanels;
class NetworkControl;
class Pasteboard;
class ShowFileCommands;
namespace dispatch {
class Queue;
}

enum class TerminateReply { terminateNow, terminateCancel };

// The application delegate: prepares the process at launch, runs the two-stage quit that
// ends output before the process may end, and answers the application menu. Window-free;
// the application object forwards its callbacks here. Main thread, except quit().
class AppDelegate {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Launch {
        std::function<void()> makeLogger;                         // the application logger
        std::function<Device&()> device;                          // its first use loads "Device.dat"
        std::function<void(Device::Appearance)> applyAppearance;  // the palette of the windows
        std::function<void()> terminate;  // asks the application to terminate, as a Quit would
        dispatch::Queue* main = nullptr;  // none: the installed main queue
    };

    // What the quit and the menu commands use; made after launch, since they need the logger
    // and the device settings.
    struct Services {
        NetworkControl& network;
        ShowFileCommands& showFiles;
        Pasteboard& pasteboard;
        AlertPanel& alerts;
        FilePanels& panels;
        DocumentOpener& documents;
        std::function<std::optional<std::filesystem::path>()> storageFolder;
        std::function<DiagnosticsSources()> diagnosticsSources;
        std::function<void()> showAbout;
        WallClock now = std::chrono::system_clock::now;
    };

    explicit AppDelegate(Launch launch);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Logger, then device settings, then appearance.
    void applicationDidFinishLaunching();
    void attach(Services services);

    // The first request is cancelled and prepares termination; later ones are granted.
    TerminateReply applicationShouldTerminate();
    // Closing the last window is a terminate request.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    void prepareToTerminate();
    // Hands a terminate request to the main queue; any thread. The runtime calls it when
    // output has ended with the completion shutdown.
    void quit();

    bool readyToTerminate() const { return readyToTerminate_.load(); }
    // For callers that want the next terminate request granted at once (factory reset).
    void setReadyToTerminate() { readyToTerminate_.store(true); }

    // The menu. The first six act only while networking runs, no loading sheet is shown and
    // the program is not quitting.
    void newDocument();
    void openDocument();
    void saveDocument();
    void saveDocumentAs();
    void transferSettingsToBackup();
    void saveLogs();
    // Returns the new state, for the menu item's check mark.
    bool debugLoggingStartStop();
    void openFeatureFlags();
    void about();

private:
    bool gateAllows();
    dispatch::Queue& main() const;

    Launch launch_;
    std::optional<Services> services_;
    std::atomic<bool> readyToTerminate_{false};
};

// The diagnostics archive's sources on this machine: the storage folder's "Logs", the working
// copy, "Device.dat", the reports in "Logs/DiagnosticReports" of the user's data folder, and
// the running mode of the device settings.
DiagnosticsSources currentDiagnosticsSources();

}  // namespace pelomar
