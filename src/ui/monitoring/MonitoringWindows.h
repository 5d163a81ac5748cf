#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/ports/WindowRouter.h"

namespace pelomar {

class Conversion;
class CoordinateCacheWindow;
class Device;
class Display;
class InputCacheWindow;
class MonitoringEngine;
class OutputCacheWindow;
class Settings;
namespace dispatch {
class Queue;
}

// The router of the monitoring windows: each window is made at its first opening and shown
// again afterwards, with the engine's current caches when it was off screen. Main queue.
class MonitoringWindows final : public WindowRouter {
public:
    struct Services {
        MonitoringEngine& engine;
        Device& device;
        Display& display;
        dispatch::Queue& main;
        std::function<Settings&()> show;
        // The conversions selected in the main window, in row order.
        std::function<std::vector<std::shared_ptr<Conversion>>()> selectedConversions;
        // Saves the show, `changed` marking it; none: the working copy, at once.
        std::function<void(bool changed)> saveShow = {};
        // The desk sync windows, made once and shown again; they follow the selection.
        std::function<void()> showDeskSyncArray = {};
        std::function<void()> showDeskSyncMap = {};
    };

    explicit MonitoringWindows(Services services);
    ~MonitoringWindows() override;
    MonitoringWindows(const MonitoringWindows&) = delete;
    MonitoringWindows& operator=(const MonitoringWindows&) = delete;

    void showInputMonitoring(InputSystemType select, MonitoringOpening opening) override;
    void showCoordinateMonitoring(MonitoringOpening opening) override;
    void showOutputMonitoring(OutputSystemType select, MonitoringOpening opening) override;
    void showDeskSyncArray() override { showDeskSync(services_.showDeskSyncArray); }
    void showDeskSyncMap() override { showDeskSync(services_.showDeskSyncMap); }

    // The windows made so far; none before the first opening.
    InputCacheWindow* inputCacheWindow() const { return inputCache_.get(); }
    OutputCacheWindow* outputCacheWindow() const { return outputCache_.get(); }
    CoordinateCacheWindow* coordinateCacheWindow() const { return coordinateCache_.get(); }

private:
    void showDeskSync(const std::function<void()>& show);

    Services services_;
    std::unique_ptr<InputCacheWindow> inputCache_;
    std::unique_ptr<OutputCacheWindow> outputCache_;
    std::unique_ptr<dispatch::Queue> inputCaptureQueue_;
    std::unique_ptr<CoordinateCacheWindow> coordinateCache_;
};

}  // namespace pelomar
