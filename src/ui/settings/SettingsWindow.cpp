#include "ui/settings/SettingsWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Display.h"
#include "app/General/Log.h"
#include "ui/settings/DeviceInterfacesWindow.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/OutputSystemsPage.h"
#include "ui/settings/SystemPage.h"
#include "ui/settings/UserInputSystemsPage.h"

namespace pelomar {

SettingsWindow::SettingsWindow(InputSystemsPane* inputSystems, OutputSystemsPane* outputSystems,
                               std::function<void()> openDeviceInterfaces, UserInputSystemsPane* userInputSystems,
                               SystemPane* system, QWidget* parent)
    : QWidget(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle("Settings");
    setObjectName("SettingsWindow");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    for (const SettingsTabInfo& tab : settingsTabs()) {
        const QString title = QString::fromUtf8(tab.title.data(), static_cast<qsizetype>(tab.title.size()));
        if (tab.tab == SettingsTab::inputSystems && inputSystems) {
            auto* page = new InputSystemsPage(*inputSystems);
            page->setObjectName(QString(tab.objectName.data()));
            tabs_->addTab(page, title);
            continue;
        }
        if (tab.tab == SettingsTab::outputSystems && outputSystems) {
            auto* page = new OutputSystemsPage(*outputSystems);
            page->setObjectName(QString(tab.objectName.data()));
            tabs_->addTab(page, title);
            continue;
        }
        if (tab.tab == SettingsTab::userInputSystems && userInputSystems) {
            auto* page = new UserInputSystemsPage(*userInputSystems);
            page->setObjectName(QString(tab.objectName.data()));
            tabs_->addTab(page, title);
            continue;
        }
        if (tab.tab == SettingsTab::system && system) {
            auto* page = new SystemPage(*system);
            page->setObjectName(QString(tab.objectName.data()));
            tabs_->addTab(page, title);
            continue;
        }
        auto* page = new QWidget;
        page->setObjectName(QString(tab.objectName.data()));
        auto* pageLayout = new QVBoxLayout(page);
        auto* text = new QLabel(QString::fromStdString(laterPageText(tab)), page);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        pageLayout->addWidget(text);
        if (tab.tab == SettingsTab::system && openDeviceInterfaces) {
            auto* button = new QPushButton("Device Interfaces...", page);
            button->setObjectName("deviceInterfacesButton");
            QObject::connect(button, &QPushButton::clicked, page, [openDeviceInterfaces] {
                userInfo("[Button] Device Interfaces");
                openDeviceInterfaces();
            });
            pageLayout->addWidget(button, 0, Qt::AlignHCenter | Qt::AlignTop);
        }
        tabs_->addTab(page, title);
    }
    resize(760, 480);
}

SettingsWindows::SettingsWindows(Services services) : services_(std::move(services)) {}

// The windows go before the panes their pages refer to.
SettingsWindows::~SettingsWindows() {
    deviceInterfaces_.reset();
    window_.reset();
}

void SettingsWindows::showSettings() {
    if (!window_) {
        if (services_.makeInputSystemsPane) inputSystems_ = services_.makeInputSystemsPane();
        if (services_.makeOutputSystemsPane) outputSystems_ = services_.makeOutputSystemsPane();
        if (services_.makeUserInputSystemsPane) userInputSystems_ = services_.makeUserInputSystemsPane();
        if (services_.makeSystemPane) system_ = services_.makeSystemPane();
        std::function<void()> openDeviceInterfaces;
        if (services_.makeDeviceInterfacesWindow) {
            openDeviceInterfaces = [this] { showDeviceInterfaces(); };
            if (system_) system_->setOpenDeviceInterfaces([this](SystemPane& pane) { showDeviceInterfaces(&pane); });
        }
        window_ = std::make_unique<SettingsWindow>(inputSystems_.get(), outputSystems_.get(), std::move(openDeviceInterfaces),
                                                   userInputSystems_.get(), system_.get());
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

void SettingsWindows::showDeviceInterfaces(DeviceInterfacesViewControllerDelegate* delegate) {
    if (!deviceInterfaces_) {
        if (!services_.makeDeviceInterfacesWindow) return;
        deviceInterfaces_ = services_.makeDeviceInterfacesWindow();
        if (!deviceInterfaces_) return;
    }
    if (delegate) deviceInterfaces_->setDelegate(delegate);
    deviceInterfaces_->show();
    deviceInterfaces_->raise();
    deviceInterfaces_->activateWindow();
}

}  // namespace pelomar
