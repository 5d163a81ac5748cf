/*
 * Opens the monitoring windows on request, building each with its controller the first time and
 * reusing it afterwards. The input, output and coordinate paths share one pattern: make the window
 * if there is none, bring its controller up to date, then present it. A window that is off screen
 * is handed the engine's present caches, while one already on screen keeps what it has and at most
 * changes its selection. The coordinate and desk sync paths also announce the selected conversions
 * once their window exists, so that it can hear them.
 */
#include "ui/monitoring/MonitoringWindows.h"

#include "app/Display.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/ConversionSelection.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "shell/monitoring/MonitoringEngine.h"
#include "ui/monitoring/CoordinateCacheWindow.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/OutputCacheWindow.h"

namespace pelomar {

MonitoringWindows::MonitoringWindows(Services services) : services_(std::move(services)) {}

// Defined here because the unique_ptr members need the complete window types to delete them, and
// the header only declares those types.
MonitoringWindows::~MonitoringWindows() = default;

void MonitoringWindows::showInputMonitoring(InputSystemType select, MonitoringOpening opening) {
    if (!inputCache_) {
        // The closure below captures the engine itself and not this router, so it depends only on
        // the engine staying alive.
        MonitoringEngine& engine = services_.engine;
        auto controller = InputCacheViewController::make({
            .device = services_.device,
            .main = services_.main,
            .show = services_.show,
            .requestNames = [&engine](std::size_t model) { return engine.requestOTPNames(model); },
        });
        inputCache_ = std::make_unique<InputCacheWindow>(std::move(controller), services_.display);
    }
    InputCacheViewController& controller = inputCache_->controller();
    if (inputCache_->isVisible()) {
        controller.selectInputSystemType(select);
    } else {
        // The fresh caches go in before the selection, so the selection is applied to the data
        // that is about to be shown.
        controller.setInternalInputCaches(services_.engine.inputCaches());
        controller.setSelectedInputSystemType(select);
    }
    inputCache_->present(opening);
}

void MonitoringWindows::showCoordinateMonitoring(MonitoringOpening opening) {
    userInfo("[Button] Coordinate Monitoring");
    if (!coordinateCache_) {
        // Must exist before the controller, which is given a reference to it. As a member declared
        // ahead of coordinateCache_ it is also destroyed after the window.
        inputCaptureQueue_ = std::make_unique<dispatch::SerialQueue>(
            std::string(CoordinateCacheViewController::kCaptureQueueLabel), services_.main.clock());
        MonitoringEngine& engine = services_.engine;
        Device& device = services_.device;
        auto show = services_.show;
        // With no saveShow service the fallback fetches the show through its own copy of the show
        // function at each save, so it follows whichever show is current then.
        auto controller = CoordinateCacheViewController::make({
            .device = device,
            .main = services_.main,
            .captureQueue = *inputCaptureQueue_,
            .show = show,
            .saveShow = services_.saveShow ? services_.saveShow
                                           : [show](bool changed) { show().saveToPersistentStorage(changed); },
            .engineCoordinateCache = [&engine] { return engine.coordinateCache(); },
            .requestFullRefresh = [&display = services_.display] { display.requestFullRefresh(); },
            .saveDevice = [&device] { device.save(); },
            .reloadZoneOutline = [&engine] { engine.reloadZoneOutline(); },
        });
        coordinateCache_ = std::make_unique<CoordinateCacheWindow>(std::move(controller), services_.display,
                                                                   ConversionSelection::shared());
    }
    // A window off screen takes the engine's cache of now; one on screen keeps its own.
    if (!coordinateCache_->isVisible())
        coordinateCache_->controller().setInternalCoordinateCache(services_.engine.coordinateCache());
    if (services_.selectedConversions) ConversionSelection::shared().notify(services_.selectedConversions());
    coordinateCache_->present(opening);
}

void MonitoringWindows::showDeskSync(const std::function<void()>& show) {
    // Without a window function nothing is announced either.
    if (!show) return;
    // The window joins the selection when it is made; the announcement reaches it after.
    show();
    if (services_.selectedConversions) ConversionSelection::shared().notify(services_.selectedConversions());
}

void MonitoringWindows::showOutputMonitoring(OutputSystemType select, MonitoringOpening opening) {
    if (!outputCache_) {
        MonitoringEngine& engine = services_.engine;
        auto controller = OutputCacheViewController::make({
            .device = services_.device,
            .main = services_.main,
            .sacn = engine.sacnEngine(),
            .converting = [&engine] { return engine.converting(); },
        });
        outputCache_ = std::make_unique<OutputCacheWindow>(std::move(controller), services_.display);
    }
    OutputCacheViewController& controller = outputCache_->controller();
    if (outputCache_->isVisible()) {
        controller.selectOutputSystemType(select);
    } else {
        // The raw pointer is passed within this one expression, so even a temporary owner returned
        // by outputCaches() lives until the call has ended.
        controller.prepareOpening(services_.engine.outputCaches().get(), select);
    }
    outputCache_->present(opening);
}

}  // namespace pelomar
