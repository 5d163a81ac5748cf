#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/General/Log.h"
#include "shell/NetworkControl.h"

namespace pelomar {

class Device;
class Display;
class Settings;
class SettingsStorage;
struct NamedColor;
namespace dispatch {
class Queue;
}

enum class LoadingSheet { networking, opening };

// What the main window's controller may ask of the window.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void showStatus(const std::string& text, const NamedColor& color) = 0;
    // The show-file line: the name (with "*" while unsaved) and the date beside it.
    virtual void showShowFileInfo(const std::string& name, const std::string& date) = 0;
    virtual void setOutputRunning(bool running) = 0;
    virtual void setLogConsoleVisible(bool visible) = 0;
    virtual void appendLog(const std::string& line) = 0;
    // Removes this many characters (UTF-16 units, as the text view counts) from the start.
    virtual void removeLogPrefix(std::size_t characters) = 0;
    virtual void showLoadingSheet(LoadingSheet form) = 0;
    virtual void closeLoadingSheet() = 0;
};

// The main window without widgets: its set-up at first load and after a show was replaced,
// the start of networking at launch, the status and show-file lines and the log console.
// Main queue only; the engine's callbacks may come from anywhere and hop to it.
class MainWindowController final : public NetworkDelegate,
                                   public LogDelegate,
                                   public std::enable_shared_from_this<MainWindowController> {
public:
    static constexpr std::size_t kLogLimit = 5000;
    static constexpr std::size_t kDebugLogLimit = 20000;
    static constexpr std::chrono::seconds kDelayedNetworkStart{6};

    struct Services {
        MainWindowView& view;
        NetworkControl& network;
        Device& device;
        std::function<Settings&()> show;  // the current show; its first use reads the working copy
        SettingsStorage& storage;
        Display& display;
        dispatch::Queue& main;
    };

    explicit MainWindowController(Services services);

    // The first load: registers with the log and the runtime, logs the banner, rewrites the
    // working copy and "Device.dat", and schedules the start of networking.
    void viewDidLoad();
    void setUpMainView(bool firstLoad);
    void startNetworkingAtLaunch();
    // Start/Stop output.
    void toggleConversion();

    void showFileInfoChanged() override;
    void presentOpeningSheet() override;
    void settingsReloaded() override;
    void networkStatusChanged(RunningMode mode, BackupState state) override;
    void logAdded(const std::string& line) override;

    // The text of the status line for a running mode and backup state.
    static std::string statusText(RunningMode mode, BackupState state, bool converting);
    // The show-file line: name and date.
    static std::pair<std::string, std::string> showFileLine(const std::string& deviceShowFileName, bool needsSave);

private:
    void updateShowFileInfo();
    void writeStatus(RunningMode mode, BackupState state);
    void onMain(std::function<void(MainWindowController&)> work);

    Services services_;
    std::size_t logLength_ = 0;  // UTF-16 units in the console
    bool networkingSheetShown_ = false;
};

}  // namespace pelomar
