#include "ui/settings/SettingsWindow.h"

#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Display.h"

namespace pelomar {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle("Settings");
    setObjectName("SettingsWindow");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    for (const SettingsTabInfo& tab : settingsTabs()) {
        auto* page = new QWidget;
        page->setObjectName(QString(tab.objectName.data()));
        auto* pageLayout = new QVBoxLayout(page);
        auto* text = new QLabel(QString::fromStdString(laterPageText(tab)), page);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        pageLayout->addWidget(text);
        tabs_->addTab(page, QString::fromUtf8(tab.title.data(), static_cast<qsizetype>(tab.title.size())));
    }
    resize(760, 480);
}

SettingsWindows::~SettingsWindows() = default;

void SettingsWindows::showSettings() {
    if (!window_) {
        window_ = std::make_unique<SettingsWindow>();
        QPointer<SettingsWindow> window = window_.get();
        controller_ = std::make_shared<SettingsWindowController>(SettingsWindowController::Services{
            .main = services_.main,
            .closeWindow = [window] {
                if (window) window->close();
            },
        });
        // The ticker holds it weakly; it lives as long as the window.
        services_.display.addDelegate(controller_);
    }
    controller_->windowShown();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace pelomar
