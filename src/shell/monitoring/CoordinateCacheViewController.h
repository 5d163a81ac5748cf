#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Display.h"
#include "model/ConversionSelection.h"
#include "shell/monitoring/GridTextViewController.h"
#include "shell/monitoring/MonitoringWindowController.h"
#include "spatial/CoordinateInput.h"

namespace pelomar {

class Conversion;
class CoordinateCache;
class Settings;

enum class CaptureStatus { pending, capturing, complete };

// How the window shows a capture status; none leaves that part as it is.
struct CaptureStatusDisplay {
    std::string_view text;
    std::string_view tint;                 // a named colour
    std::optional<bool> progressVisible;   // the progress label and bar together
    std::optional<double> progress;
    std::optional<bool> closable;          // false: titled alone, no close, minimise or resize
    friend bool operator==(const CaptureStatusDisplay&, const CaptureStatusDisplay&) = default;
};
CaptureStatusDisplay captureStatusDisplay(CaptureStatus status);

// The six capture controls; the one used decides which extent is written.
enum class CaptureControl { minX, maxX, minY, maxY, minZ, maxZ };

// What the input monitoring window asks of its widgets. Main queue.
struct CoordinateCacheView {
    virtual ~CoordinateCacheView() = default;
    virtual void redrawGrid() = 0;
    virtual void showCaptureStatus(const CaptureStatusDisplay& status) = 0;
    virtual void showProgress(double value) = 0;
    virtual void showSelectedConversionsTitle(const std::string& title) = 0;
    // The colour button's tint: the zone colour of that index.
    virtual void showZoneColor(std::int64_t index) = 0;
};

// The input monitoring and capture window without its widgets: one card per coordinate of
// the engine's coordinate cache, captures of input extents from the coordinates' current
// positions, and new zones around them. Main queue, apart from the display tick (on the
// display's delegate queue), the selection notice (on its delegate queue) and the captures,
// which run one after the other on the capture queue.
class CoordinateCacheViewController final : public MonitoringWindowController,
                                            public DisplayDelegate,
                                            public GridTextViewDelegate,
                                            public ConversionSelectionDelegate {
public:
    static constexpr std::string_view kCaptureQueueLabel = "com.brenholt.Pelomar.inputCaptureQueue";
    static constexpr dispatch::Duration kPendingAfterComplete = std::chrono::seconds(1);

    struct Services {
        Device& device;
        dispatch::Queue& main;
        dispatch::Queue& captureQueue;  // serial; outlives the controller
        std::function<Settings&()> show;
        std::function<void(bool changed)> saveShow;
        // The engine's coordinate cache now (none while networking has not started).
        std::function<std::shared_ptr<CoordinateCache>()> engineCoordinateCache;
        std::function<void()> requestFullRefresh;
        // Rewrites "Device.dat".
        std::function<void()> saveDevice;
        // The coordinate editor's zone outline, when it is open, reads its zones again.
        std::function<void()> reloadZoneOutline = {};
    };

    static std::shared_ptr<CoordinateCacheViewController> make(Services services);
    explicit CoordinateCacheViewController(Services services);
    ~CoordinateCacheViewController() override;

    // Main queue. Neither is owned; the window clears both before it goes.
    void setCacheView(CoordinateCacheView* view) { view_ = view; }
    void setGrid(GridTextViewController* grid) { grid_ = grid; }

    // The opener: the engine's cache, kept even when the engine later makes another.
    void setInternalCoordinateCache(std::shared_ptr<CoordinateCache> cache);
    std::shared_ptr<CoordinateCache> internalCoordinateCache() const;

    // Main queue. The window has loaded: the controller joins the ticker and the selection
    // notifier (both hold it weakly), sets the grid's style and shows the pending status.
    void viewDidLoad(Display& display, ConversionSelection& selection);
    bool captureSelectedConversions() const;
    const std::vector<std::shared_ptr<Conversion>>& conversions() const { return conversions_; }
    std::string selectedConversionsTitle() const;

    GridTextViewController::Style gridStyleForCoordinates() const;
    // Of the records, the selected cards only or all; none without a cache.
    std::optional<std::vector<CoordinateInput>> coordinateInputs(bool selectedOnly,
                                                                 const std::vector<std::size_t>& selectedCells) const;

    // The operator's controls, main queue.
    void selectionOption(bool on);
    void capturePosition(CaptureControl control);
    void createZone(const std::string& label, bool selectedCoordinatesOnly);
    void zoneColorSelected(std::int64_t index);
    std::optional<std::string> zoneColorIdentifier() const { return zoneColorIdentifier_; }
    void setZoneColorIdentifier(std::optional<std::string> identifier) { zoneColorIdentifier_ = std::move(identifier); }

    void displayRefresh(bool fullRefresh, bool openedShow) override;
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;

    std::optional<GridText> headerForRow(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridText> textForCell(std::size_t, std::size_t, GridTextViewController&) override {
        return std::nullopt;
    }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController& view) override;
    std::size_t numberOfRows(GridTextViewController&) override { return 0; }
    std::size_t numberOfColumns(GridTextViewController&) override { return 0; }
    std::size_t numberOfItems(GridTextViewController& view) override;
    bool canSelectCell(std::size_t, GridTextViewController&) override { return true; }
    void selectionDidChange(GridTextViewController&) override { showStatus(CaptureStatus::pending); }

private:
    std::shared_ptr<CoordinateCacheViewController> self();
    void updateSelectedConversionsTitle();
    void showStatus(CaptureStatus status);
    void postStatus(CaptureStatus status);
    void refreshGrid(bool fullRefresh);
    // On the capture queue, with what the action copied on the main queue.
    void performCapture(CaptureControl control, bool selectedConversionsOnly,
                        std::vector<std::shared_ptr<Conversion>> selected, std::vector<std::size_t> selectedCells);

    Services services_;
    CoordinateCacheView* view_ = nullptr;     // main queue
    GridTextViewController* grid_ = nullptr;  // main queue
    std::vector<std::shared_ptr<Conversion>> conversions_;  // main queue
    std::optional<std::string> zoneColorIdentifier_;        // main queue
    std::shared_ptr<CoordinateCache> internalCoordinateCache_;  // on queue()
};

// A root zone's children by label, stable, in the user's case-insensitive order.
void sortZonesByLabel(Zone& root);

}  // namespace pelomar
