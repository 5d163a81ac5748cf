#pragma once

#include <functional>
#include <memory>

#include "app/dispatch/Queue.h"

class QWidget;

namespace pelomar {

class AlertPanel;
class CalibrationEngine;
class ModifyInputExtentsPage;
class QuickCalibrationWindow;
class ShowStore;

// The program's calibration windows: the quick calibration window, made at its first
// opening and shown again afterwards, with the serial queue its jobs run on; and the input
// extents page for the tools pane. Main thread.
class CalibrationWindows {
public:
    struct Services {
        AlertPanel& alerts;
        CalibrationEngine& engine;
        ShowStore& store;
        dispatch::Queue& main;
    };

    explicit CalibrationWindows(Services services);
    ~CalibrationWindows();
    CalibrationWindows(const CalibrationWindows&) = delete;
    CalibrationWindows& operator=(const CalibrationWindows&) = delete;

    void showQuickCalibration();
    // None until the first opening.
    QuickCalibrationWindow* quickCalibrationWindow() const { return quickCalibration_.get(); }
    // A new page that asks `closeToolsPane` when the operator closes it; the caller (the
    // tools pane) owns it.
    ModifyInputExtentsPage* makeInputExtentsPage(std::function<void()> closeToolsPane, QWidget* parent = nullptr);

private:
    Services services_;
    std::unique_ptr<QuickCalibrationWindow> quickCalibration_;
    // Goes first: a job under way finishes before its window is gone.
    dispatch::SerialQueue calibrationQueue_;
};

}  // namespace pelomar
