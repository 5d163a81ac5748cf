/*
 * Declares a window that is at once a monitoring window and the view its controller calls back.
 * The controller drives the display through the overridden methods, while the accessors lend out
 * the child widgets. Those widgets belong to Qt's parent and child tree, so a reference from an
 * accessor must not be kept longer than the window.
 */
#pragma once

#include <array>
#include <memory>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "shell/monitoring/CoordinateCacheViewController.h"
#include "ui/monitoring/GridTextView.h"
#include "ui/monitoring/MonitoringWindow.h"

namespace pelomar {

// The input monitoring and capture window: one card per coordinate, the capture panel under
// its chevron and the zone tools. Everything it shows comes from its controller.
class CoordinateCacheWindow final : public MonitoringWindow, public CoordinateCacheView {
public:
    CoordinateCacheWindow(std::shared_ptr<CoordinateCacheViewController> controller, Display& display,
                          ConversionSelection& selection, QWidget* parent = nullptr);
    // Detaches the window and its grid from the controller, which others may still hold.
    ~CoordinateCacheWindow() override;

    CoordinateCacheViewController& controller() { return *controller_; }
    GridTextView& grid() { return *grid_; }
    QFrame& capturePanel() { return *capturePanel_; }
    QToolButton& captureToggle() { return *captureToggle_; }
    // The enumerator's value is the array index, so it must lie between 0 and 5.
    QPushButton& captureButton(CaptureControl control) { return *capture_[static_cast<std::size_t>(control)]; }
    QCheckBox& selectedConversions() { return *selectedConversions_; }
    QLabel& statusLabel() { return *statusLabel_; }
    QLabel& progressLabel() { return *progressLabel_; }
    QProgressBar& progressBar() { return *progressBar_; }
    QLineEdit& zoneLabel() { return *zoneLabel_; }
    QToolButton& zoneColor() { return *zoneColor_; }
    QCheckBox& zoneSelectedCoordinates() { return *zoneSelectedCoordinates_; }
    QPushButton& createZone() { return *createZone_; }

    void redrawGrid() override;
    void showCaptureStatus(const CaptureStatusDisplay& status) override;
    void showProgress(double value) override;
    void showSelectedConversionsTitle(const std::string& title) override;
    void showZoneColor(std::int64_t index) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showHideCapture();

    // Shared ownership keeps the controller alive at least as long as the window.
    std::shared_ptr<CoordinateCacheViewController> controller_;
    // These raw pointers have no initialisers; the constructor's body sets them, so nothing may
    // use them earlier.
    GridTextViewScrollView* scroll_;
    GridTextView* grid_;
    QFrame* capturePanel_;
    QToolButton* captureToggle_;
    // Ordered as minimum then maximum for X, Y and Z, matching CaptureControl.
    std::array<QPushButton*, 6> capture_{};
    QCheckBox* selectedConversions_;
    QLabel* statusLabel_;
    QLabel* statusView_;
    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    QLineEdit* zoneLabel_;
    QToolButton* zoneColor_;
    QCheckBox* zoneSelectedCoordinates_;
    QPushButton* createZone_;
};

}  // namespace pelomar
