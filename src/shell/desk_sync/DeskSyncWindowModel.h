#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/Display.h"
#include "engine/console/ConsoleLinkTypes.h"
#include "model/Console.h"
#include "model/ConversionSelection.h"
#include "shell/desk_sync/DeskSyncRunner.h"
#include "shell/desk_sync/DeskSyncTables.h"

namespace pelomar {

class AlertPanel;
class NetworkControl;

// A capture button of the array window, by grid point.
struct PointButton {
    bool enabled = false;
    bool captured = false;  // "Check", else "CaptureLarge"
    friend bool operator==(const PointButton&, const PointButton&) = default;
};

// What a desk-sync window shows besides its tables.
struct DeskSyncState {
    std::string title;
    std::vector<std::string> setTitles{"No valid sets"};
    std::size_t selectedSet = 0;
    bool setsEnabled = true;  // the pop-up, the refresh button and the auto-capture box
    bool autoCapture = false;
    std::string sneakTime;
    std::string captureAllTitle = "Capture All";
    bool captureAllEnabled = false;
    std::string consoleTint;  // a named colour; empty: the secondary label colour
    bool progressVisible = false;
    std::string progressText;
    double progress = 0;
    bool closable = true;                // false while a run is under way: no close button, no close
    std::array<PointButton, 27> grid{};  // the array window's buttons
    friend bool operator==(const DeskSyncState&, const DeskSyncState&) = default;
};

// What the model asks of its window; main thread.
class DeskSyncView {
public:
    virtual ~DeskSyncView() = default;
    virtual void showState(const DeskSyncState& state) = 0;
    virtual void closeWindow() = 0;
};

// The rules of a desk-sync window without widgets, shared by the array and the map window:
// the listed conversions (from the main window's selection), the offered capture sets, the
// console's sneak time and auto capture, the link's state, and the entries of the capture
// run. The lists and the run live on the window's serial queue (DeskSyncRunner).
class DeskSyncWindowModel : public RunUi,
                            public ConsoleObserver,
                            public ConsoleConnectionModelDelegate,
                            public DisplayDelegate,
                            public ConversionSelectionDelegate,
                            public std::enable_shared_from_this<DeskSyncWindowModel> {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;     // the edits' saves, on the main thread
        ShowStore& runStore;  // the run's one save at its end, on the window's queue
        AlertPanel& alerts;
        NetworkControl& network;
        DeskCommands& commands;
        LevelSource& levels;
        dispatch::Queue& main;
        dispatch::Queue& queue;  // the window's serial queue
    };

    DeskSyncWindowModel(DeskSyncVariant variant, Services services);

    // Main thread: the first state, then the registrations (display, selection, link,
    // console), each weak.
    void viewDidLoad(DeskSyncView* view, Display& display, ConversionSelection& selection);
    void setView(DeskSyncView* view) { view_ = view; }

    const DeskSyncState& state() const { return state_; }
    DeskSyncConversionsModel& conversionsModel() { return conversions_; }
    DeskSyncRunner& runner() { return *runner_; }

    // The entries (main thread).
    void syncPoint(int point);
    void beginAutoCapture();
    void changeAutoCapture(bool on);
    void commitSneakTime(std::string_view text);
    void refreshTargetChannels();
    virtual void resetSyncStatus();
    void selectSet(std::size_t index);

    // Notifications.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;
    void displayRefresh(bool fullRefresh, bool openedShow) override;
    void consoleConnectionStatusChanged(ConsoleConnectionStatus status) override;
    void consoleConnectionModelUpdated() override { refreshCaptureSets(); }
    void consoleAutoCaptureChanged(Console& console) override;
    void consoleSneakTimeChanged(Console& console) override;

    // The run's news.
    void runStarted(const std::vector<int>& points, const std::string& text) override;
    void showProgressText(const std::string& text) override;
    void pointCaptured(int point, double progress) override;
    void runFinished(const std::vector<int>& points) override;
    void conversionsChanged() override;

    // The capture sets that fit the listed conversions, in the console's order.
    static std::vector<std::shared_ptr<CaptureSet>> offeredCaptureSets(
        DeskSyncVariant variant, const std::vector<std::shared_ptr<CaptureSet>>& sets,
        const std::vector<std::shared_ptr<Conversion>>& listed);
    // Whether the window lists a selected conversion.
    static bool isListed(DeskSyncVariant variant, const Conversion& conversion);

protected:
    // The variant's own parts.
    virtual std::string_view titlePrefix() const = 0;
    virtual std::string_view capturePointLine() const = 0;
    // The points Capture All captures with the set offered at the selection, if any.
    virtual std::set<int> captureAllPoints(const std::shared_ptr<CaptureSet>& set) const = 0;
    // Whether a single press drives the console to the set's target.
    virtual bool pointHasTarget(int point, const std::shared_ptr<CaptureSet>& set) const = 0;
    virtual void listed(const std::vector<ConversionSync>& rows) = 0;
    virtual void showButtons(const std::vector<int>& points, std::optional<bool> captured) = 0;

    std::shared_ptr<Console> console() const;
    std::vector<std::shared_ptr<Conversion>> listedConversions() const;
    void publish();
    // True: the caller must not capture now.
    bool ensureConsoleConnection(std::optional<ConnectOnDemand> kind);

    DeskSyncVariant variant_;
    Services services_;
    std::shared_ptr<DeskSyncRunner> runner_;
    DeskSyncConversionsModel conversions_;
    DeskSyncView* view_ = nullptr;
    DeskSyncState state_;
    std::vector<Uuid> setIdentifiers_;  // by pop-up item; empty: "No valid sets"
    bool running_ = false;              // main thread's copy: the run has started and not yet ended

private:
    void setConversions(const std::vector<std::shared_ptr<Conversion>>& conversions);
    void refreshCaptureSets();
    void fillCaptureSetPopup(std::vector<std::shared_ptr<CaptureSet>> sets);
    void updateTitleAndCaptureAll();
};

// The array window ("sACN Capture Array"): its 27 capture buttons follow the listed
// conversions' dimensions.
class DeskSyncArrayModel final : public DeskSyncWindowModel {
public:
    static constexpr std::string_view kWindowAutosaveName = "DeskSyncWindow";
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.deskSyncQueue";

    static std::shared_ptr<DeskSyncArrayModel> make(Services services);
    explicit DeskSyncArrayModel(Services services) : DeskSyncWindowModel(DeskSyncVariant::array, std::move(services)) {}

    void resetSyncStatus() override;

protected:
    std::string_view titlePrefix() const override { return "sACN Capture Array"; }
    std::string_view capturePointLine() const override { return "[Button] Capture sACN"; }
    std::set<int> captureAllPoints(const std::shared_ptr<CaptureSet>& set) const override;
    bool pointHasTarget(int point, const std::shared_ptr<CaptureSet>& set) const override;
    void listed(const std::vector<ConversionSync>& rows) override;
    void showButtons(const std::vector<int>& points, std::optional<bool> captured) override;

private:
    std::set<int> available_;  // the grid points of the listed conversions' dimensions
};

// The map window ("sACN Capture Map"): one row per map point index.
class DeskSyncMapModel final : public DeskSyncWindowModel {
public:
    static constexpr std::string_view kWindowAutosaveName = "DeskSyncMapWindow";
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.deskSyncMapQueue";

    static std::shared_ptr<DeskSyncMapModel> make(Services services);
    explicit DeskSyncMapModel(Services services) : DeskSyncWindowModel(DeskSyncVariant::map, std::move(services)) {}

    DeskSyncMapPointsModel& mapPointsModel() { return mapPoints_; }
    void resetSyncStatus() override;

protected:
    std::string_view titlePrefix() const override { return "sACN Capture Map"; }
    std::string_view capturePointLine() const override { return "[Button] Capture sACN (Map)"; }
    std::set<int> captureAllPoints(const std::shared_ptr<CaptureSet>& set) const override;
    bool pointHasTarget(int point, const std::shared_ptr<CaptureSet>& set) const override;
    void listed(const std::vector<ConversionSync>& rows) override;
    void showButtons(const std::vector<int>& points, std::optional<bool> captured) override;

private:
    DeskSyncMapPointsModel mapPoints_;
};

}  // namespace pelomar
