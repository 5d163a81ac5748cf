#include "ui/settings/SettingsWindow.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "ui/settings/DeviceInterfacesWindow.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/OutputSystemsPage.h"
#include "ui/settings/SystemPage.h"
#include "ui/settings/UserInputSystemsPage.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

namespace {

constexpr const char* kFrameName = "SettingsWindow";

}  // namespace

SettingsWindow::SettingsWindow(SettingsPanes panes, QWidget* parent) : QWidget(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle("Settings");
    setObjectName("SettingsWindow");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    for (const SettingsTabInfo& tab : settingsTabs()) {
        QWidget* page = nullptr;
        switch (tab.tab) {
        case SettingsTab::inputSystems:
            if (panes.inputSystems) page = inputSystems_ = new InputSystemsPage(*panes.inputSystems);
            break;
        case SettingsTab::outputSystems:
            if (panes.outputSystems) page = new OutputSystemsPage(*panes.outputSystems);
            break;
        case SettingsTab::userInputSystems:
            if (panes.userInputSystems) page = new UserInputSystemsPage(*panes.userInputSystems);
            break;
        case SettingsTab::system:
            if (panes.system) page = new SystemPage(*panes.system);
            break;
        case SettingsTab::coordinates: page = panes.coordinates; break;
        case SettingsTab::logic: page = panes.logic; break;
        case SettingsTab::console: page = panes.console.page; break;
        default: break;
        }
        if (!page) continue;
        page->setObjectName(QString(tab.objectName.data()));
        tabs_->addTab(page, QString::fromUtf8(tab.title.data(), static_cast<qsizetype>(tab.title.size())));
    }
    // Every table of every tab, whichever pane made it, takes the same editing keys.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) useEditKeys(*view);
    // Wide enough for the console tab's three tables, high enough for the input systems' three.
    resize(1240, 780);
    keepFrame(*this, kFrameName);
}

// Its pages' fields and cells commit as they lose the focus.
SettingsWindow::~SettingsWindow() { quietBeforeTeardown(*this); }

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
        if (system_ && services_.makeDeviceInterfacesWindow)
            system_->setOpenDeviceInterfaces([this](SystemPane& pane) { showDeviceInterfaces(&pane); });
        SettingsTabPage console = services_.makeConsoleTab ? services_.makeConsoleTab() : SettingsTabPage{};
        consoleTab_ = console.view;
        window_ = std::make_unique<SettingsWindow>(SettingsPanes{
            .inputSystems = inputSystems_.get(),
            .outputSystems = outputSystems_.get(),
            .userInputSystems = userInputSystems_.get(),
            .system = system_.get(),
            .coordinates = services_.makeCoordinatesPage ? services_.makeCoordinatesPage() : nullptr,
            .logic = services_.makeLogicPage ? services_.makeLogicPage() : nullptr,
            .console = console});
        QPointer<SettingsWindow> window = window_.get();
        controller_ = std::make_shared<SettingsWindowController>(SettingsWindowController::Services{
            .main = services_.main,
            // The tabs refill from the new show at their next showing.
            .closeWindow = [window, tab = std::weak_ptr<SettingsTabView>(consoleTab_),
                            closeCaptureSets = services_.closeCaptureSets] {
                if (auto opened = tab.lock()) opened->setDidOpenShow(true);
                if (closeCaptureSets) closeCaptureSets();
                if (window) window->close();
            },
        });
        // The ticker holds it weakly; it lives as long as the window.
        services_.display.addDelegate(controller_);
        if (services_.owner && !WindowFrames::stored(kFrameName))
            placeBeside(*window_, *services_.owner, services_.ownerStatusLine);
    }
    controller_->windowShown();
    presentWindow(*window_);
}

void SettingsWindows::reloadVariables() {
    if (!window_ || !window_->inputSystemsPage()) return;
    services_.main.async([page = QPointer<InputSystemsPage>(window_->inputSystemsPage())] {
        if (page) page->reloadVariables();
    });
}

void SettingsWindows::showDeviceInterfaces(DeviceInterfacesViewControllerDelegate* delegate) {
    if (!deviceInterfaces_) {
        if (!services_.makeDeviceInterfacesWindow) return;
        deviceInterfaces_ = services_.makeDeviceInterfacesWindow();
        if (!deviceInterfaces_) return;
        // It belongs to the settings window and stays in front of it, maximised or not. The
        // settings window never goes before it (see the destructor), so the list keeps its owner.
        if (window_) deviceInterfaces_->setParent(window_.get(), Qt::Window);
    }
    if (delegate) deviceInterfaces_->setDelegate(delegate);
    presentWindow(*deviceInterfaces_);
}

}  // namespace pelomar
