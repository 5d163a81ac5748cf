#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/General/Log.h"
#include "app/dispatch/Clock.h"
#include "model/Device.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/LoadingSheet.h"
#include "shell/main_window/OutlineMenus.h"
#include "shell/main_window/StatusLine.h"
#include "shell/ports/WindowRouter.h"

namespace pelomar {

class AlertPanel;
class Display;
class Settings;
class SettingsStorage;
class ShowStore;
class WindowRouter;
namespace dispatch {
class Queue;
}

enum class Outline { edit, show, active };
enum class OutlineColumn : int;
enum class IndicatorStrip { input, output };

// What the main window's controller may ask of the window. Main queue.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void showStatus(const StatusLine& line) = 0;
    virtual void showShowFileInfo(const std::string& name, const std::string& date) = 0;
    // The Start/Stop button's tint.
    virtual void setOutputRunning(bool running) = 0;
    virtual void setConsoleConnected(bool connected) = 0;
    virtual void showIndicators(IndicatorStrip strip, const std::vector<Indicator>& indicators) = 0;
    virtual void updateIndicator(IndicatorStrip strip, std::size_t index, const Indicator& indicator) = 0;
    virtual void showSummaryInfo(const std::string& text) = 0;
    virtual void showCoordinateInfo(const std::string& text) = 0;
    // The conversions (not groups; a pan/tilt pair once) among the Edit outline's selected rows.
    virtual std::int64_t selectedEditConversionCount() = 0;
    virtual void showDisplayMode(Device::DisplayMode mode) = 0;
    virtual void clearSearch() = 0;
    virtual void setToolsPaneVisible(bool visible) = 0;
    // The console itself and its button's colours.
    virtual void setLogConsoleVisible(bool visible) = 0;
    // Appends text at the end of the log console and scrolls there.
    virtual void appendLog(const std::string& text) = 0;
    // Removes this many characters (UTF-16 units, as the text view counts) from the start.
    virtual void removeLogPrefix(std::size_t characters) = 0;
    // Redraws the cells of `rows` (all rows when empty) in the columns named by their
    // identifiers (all columns when empty).
    virtual void reloadCells(Outline outline, const ConversionList& rows, const std::vector<std::string>& columns) = 0;
    virtual void reloadOutline(Outline outline) = 0;
    // Presents a loading sheet over the window and hands back its controller.
    virtual std::weak_ptr<LoadingSheetDelegate> presentLoadingSheet(SheetType type) = 0;
};

// The main window without widgets: its set-up at first load and after a show was replaced,
// the launch step, start/stop of output, the status, show-file and summary lines, the
// indicator strips, the log console, the loading sheets and the backup-master alert.
// Main queue only; the engine's callbacks may come from anywhere and only post to it.
class MainWindowController final : public NetworkDelegate,
                                   public LogDelegate,
                                   public ConsoleConnectionModelDelegate,
                                   public std::enable_shared_from_this<MainWindowController> {
public:
    static constexpr std::size_t kLogLimit = 5000;
    static constexpr std::size_t kDebugLogLimit = 20000;
    static constexpr std::chrono::seconds kDelayedNetworkStart{6};
    static constexpr std::chrono::milliseconds kTransferStatusDelay{500};
    static constexpr std::chrono::seconds kBackupMasterAlertPause{5};

    struct Services {
        MainWindowView& view;
        NetworkControl& network;
        BackupLink& backup;
        Device& device;
        std::function<Settings&()> show;  // the current show; its first use reads the working copy
        SettingsStorage& storage;
        Display& display;
        dispatch::Queue& main;
        AlertPanel& alerts;
        WindowRouter& router;
        std::function<void()> quit;  // the application delegate's quit
        // Where the console-patch callbacks go; none until the outline handles them.
        ConsolePatchDelegate* patch = nullptr;
        // Where the show is saved; none: `storage`, at once.
        ShowStore* store = nullptr;
    };

    explicit MainWindowController(Services services);
    // The outline's handler of the console-patch callbacks, once the outlines exist.
    void setConsolePatch(ConsolePatchDelegate* patch) { services_.patch = patch; }

    // The first load: registrations, the banner, the files, and the launch step after its delay.
    void viewDidLoad();
    void setUpMainView(bool firstLoad);
    void startNetworkingAtLaunch();
    void reopenMonitoringWindows();

    // Commands.
    void toggleConversion();
    void transmitActiveZoneActions(bool enter);
    void showHideLogs();
    void changeOutputAtLaunch();
    void connectDisconnectConsole();
    // An indicator button: the monitoring window with that system selected.
    void showInputCachesAndSelect(std::size_t indicator);
    void showOutputCachesAndSelect(std::size_t indicator);
    // The Window menu's commands: the monitoring windows on their first system type.
    void showInputCaches(MonitoringOpening opening = MonitoringOpening::command);
    void showOutputCaches(MonitoringOpening opening = MonitoringOpening::command);
    // The desk sync menu's items.
    void showDeskSyncArray();
    void showDeskSyncMap();

    // State the window's menus show.
    bool outputAtLaunch();
    bool consoleConnected();
    // The network menu opens: logs, then gives its titles and check.
    NetworkMenuState showNetworkMenu();
    bool backupMasterAlertVisible() const { return backupMasterAlertVisible_; }

    // Redrawing from the model.
    void updateStatusLine(RunningMode mode, BackupState state);
    void updateShowFileInfo();
    void rebuildInputSystemIndicators();
    void rebuildOutputSystemIndicators();
    void updateSummaryInfo(std::int64_t selectedCount, bool countSelection);
    void updateCoordinateInfo();
    void updateLogConsoleVisibility(bool show);

    // NetworkDelegate: each posts its work to the main queue and returns.
    void networkStatusChanged(RunningMode mode, BackupState state) override;
    void showFileInfoChanged() override;
    void coordinatesChanged() override;
    void logicActionsChanged() override;
    void conversionStateChanged(std::shared_ptr<Conversion> conversion) override;
    void inputSystemsChanged() override;
    void inputSystemReceivingChanged(InputSystemType type, bool receiving) override;
    void outputSystemsChanged() override;
    void outputSystemStartedChanged(OutputSystemType type, bool started) override;
    void outputSystemStateChanged(OutputSystemType type, bool active) override;
    void startOutputIfStopped() override;
    void stopOutputIfStarted() override;
    void presentOpeningSheet() override;
    void settingsReloaded() override;
    void updateTransferSheet(FileTransferStatus status) override;
    void backupMasterDetected() override;

    void requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) override;
    void removeConversionsForChannels(ConversionList conversions) override;
    void fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) override;
    void channelAddressesChanged(ParameterList parameters, ChannelList channels) override;
    void parameterBit16Changed(std::shared_ptr<Parameter> parameter) override;
    void parameterOutputSystemTypeChanged(ParameterList parameters, std::optional<OutputSystemType> type) override;
    void parametersChanged(std::shared_ptr<Parameter> parameter) override;
    void channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) override;
    void channelsChanged(std::shared_ptr<Channel> channel) override;
    void conversionOutputsChanged(ConversionList conversions) override;
    void channelListChanged() override;
    void channelFixtureChanged() override;
    void parameterOutputChanged(std::shared_ptr<Parameter> parameter) override;
    void channelNumberChanged() override;
    void parameterLabelChanged() override;

    // The smoothing popover changed the conversion's factor: its smoothing cells redraw in the
    // three outlines. Main queue; nothing is saved here.
    void smoothingChanged(const std::shared_ptr<Conversion>& conversion);
    // The address tool changed these conversions' addresses: their three address cells redraw
    // in the three outlines. Main queue; the tool has saved.
    void addressesModified(const ConversionList& conversions);

    // LogDelegate: lines arrive on the main queue; those of one burst are appended together
    // once the queue has run what is waiting, so a flood never stalls the window.
    void logAdded(const std::string& line) override;

    // ConsoleConnectionModelDelegate, on the main queue.
    void consoleConnectionStatusChanged(ConsoleConnectionStatus status) override;
    void consoleConnectionModelUpdated() override;

private:
    // The show file named by the device holds other bytes than the working copy.
    bool workingCopyDiffersFromShowFile();
    void performOnMain(std::function<void(MainWindowController&)> work);
    // One console-patch callback, run on the main queue with copies of its arguments.
    template <typename... Parameters, typename... Arguments>
    void patchOnMain(void (ConsolePatchDelegate::*callback)(Parameters...), Arguments... arguments) {
        performOnMain([callback, ... arguments = std::move(arguments)](MainWindowController& self) {
            if (self.services_.patch) (self.services_.patch->*callback)(arguments...);
        });
    }
    void presentLoadingSheet(SheetType type);
    void showBackupMasterAlert();
    void setInputSystemReceiving(InputSystemType type, bool receiving);
    void setOutputSystemFlag(OutputSystemType type, bool value, bool Indicator::*flag);
    void reloadColumn(OutlineColumn column);
    void flushLog();
    void saveShow(bool changed);

    Services services_;
    std::vector<Indicator> inputIndicators_;
    std::vector<Indicator> outputIndicators_;
    void closeSheets(SheetType type);

    // The sheet presented last gets the transfer steps; every sheet still up is asked to
    // close by form, so a networking sheet under a later one is not left up for good.
    std::weak_ptr<LoadingSheetDelegate> loadingSheetDelegate_;
    std::vector<std::weak_ptr<LoadingSheetDelegate>> loadingSheets_;
    // The transfer sheet presented last, and when: a transfer that begins sooner after it
    // than a status takes to show goes on that sheet.
    std::weak_ptr<LoadingSheetDelegate> transferSheet_;
    dispatch::TimePoint transferSheetPresented_{};
    bool backupMasterAlertVisible_ = false;
    // While networking starts, output commands wait for it, in order; else they run now.
    void runWhenStarted(std::function<void(MainWindowController&)> command);
    std::vector<std::function<void(MainWindowController&)>> afterStart_;

    std::string pendingLog_;
    std::vector<std::size_t> pendingLineLengths_;  // UTF-16 units of each waiting line
    bool logFlushQueued_ = false;
    std::size_t logLength_ = 0;  // UTF-16 units in the console
};

}  // namespace pelomar
