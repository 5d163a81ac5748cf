/*
 * Builds the calibration views from one set of services: the quick calibration window is made at
 * the first request and kept for later ones, while the input extents page is made anew for each
 * call.
 */
#include "ui/calibration/CalibrationWindows.h"

#include "ui/calibration/ModifyInputExtentsPage.h"
#include "ui/calibration/QuickCalibrationWindow.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

CalibrationWindows::CalibrationWindows(Services services)
    : services_(services), calibrationQueue_(std::string(QuickCalibrationViewController::kQueueLabel)) {}

CalibrationWindows::~CalibrationWindows() = default;

void CalibrationWindows::showQuickCalibration() {
    if (!quickCalibration_) {
        quickCalibration_ = std::make_unique<QuickCalibrationWindow>(services_.alerts, services_.engine, services_.store,
                                                                     services_.main, calibrationQueue_);
    }
    presentWindow(*quickCalibration_);
}

// The page is not remembered here, so a second call gives a second page.
ModifyInputExtentsPage* CalibrationWindows::makeInputExtentsPage(std::function<void()> closeToolsPane, QWidget* parent) {
    return new ModifyInputExtentsPage(services_.alerts, services_.store, services_.main, std::move(closeToolsPane),
                                      parent);
}

}  // namespace pelomar
