#include "ui/monitoring/MonitoringWindow.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QSettings>
#include <QString>

#include <optional>

#include "app/System.h"

namespace pelomar {

namespace {

constexpr const char* kFramesFile = "WindowFrames.ini";

std::optional<QString> framesPath() {
    const auto folder = System::applicationSupportDirectory();
    if (!folder) return std::nullopt;
    return QString::fromStdString((*folder / kFramesFile).string());
}

QString frameKey(const std::string& autosaveName) {
    return QStringLiteral("frames/") + QString::fromStdString(autosaveName);
}

}  // namespace

bool WindowFrames::restore(QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return false;
    const QSettings settings(*path, QSettings::IniFormat);
    const QByteArray geometry = settings.value(frameKey(autosaveName)).toByteArray();
    return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

void WindowFrames::save(const QWidget& window, const std::string& autosaveName) {
    const auto path = framesPath();
    if (!path) return;
    QSettings settings(*path, QSettings::IniFormat);
    settings.setValue(frameKey(autosaveName), window.saveGeometry());
}

MonitoringWindow::MonitoringWindow(std::shared_ptr<MonitoringWindowController> base, QWidget* parent)
    : QWidget(parent, Qt::Window), base_(std::move(base)) {
    setObjectName(QString::fromStdString(base_->identity().windowAutosaveName));
    setWindowTitle(QString::fromStdString(base_->identity().title));
    base_->setView(this);
}

MonitoringWindow::~MonitoringWindow() { base_->setView(nullptr); }

void MonitoringWindow::present(MonitoringOpening opening) {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    base_->viewWillAppear(opening);
    WindowFrames::restore(*this, base_->identity().windowAutosaveName);
    viewWillAppear();
    show();
    activateWindow();
    base_->viewDidAppear();
    viewDidAppear();
}

void MonitoringWindow::closeWithoutForgetting() {
    if (!isVisible()) return;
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
