/*
 * Ties a top-level window's showing and closing to its controller. present() runs the controller's
 * hooks before the window's own, and closeEvent() saves the frame that the next present()
 * restores.
 */
#include "ui/monitoring/MonitoringWindow.h"

#include <QCloseEvent>
#include <QString>

#include "ui/kit/WindowPlacement.h"

namespace pelomar {

MonitoringWindow::MonitoringWindow(std::shared_ptr<MonitoringWindowController> base, QWidget* parent)
    : QWidget(parent, Qt::Window), base_(std::move(base)) {
    setObjectName(QString::fromStdString(base_->identity().windowAutosaveName));
    setWindowTitle(QString::fromStdString(base_->identity().title));
    base_->setView(this);
}

MonitoringWindow::~MonitoringWindow() { base_->setView(nullptr); }

void MonitoringWindow::present(MonitoringOpening opening) {
    // A window already on screen is only raised; no hook runs.
    if (isVisible()) {
        presentWindow(*this);
        return;
    }
    base_->viewWillAppear(opening);
    WindowFrames::restore(*this, base_->identity().windowAutosaveName);
    viewWillAppear();
    presentWindow(*this);
    base_->viewDidAppear();
    viewDidAppear();
}

void MonitoringWindow::closeWithoutForgetting() {
    if (!isVisible()) return;
    // close() runs closeEvent before it returns, so the flag covers exactly this one close.
    closingWithoutForgetting_ = true;
    close();
    closingWithoutForgetting_ = false;
}

void MonitoringWindow::closeEvent(QCloseEvent* event) {
    if (!closingWithoutForgetting_) base_->windowShouldClose();
    WindowFrames::save(*this, base_->identity().windowAutosaveName);
    event->accept();
}

}  // namespace pelomar
