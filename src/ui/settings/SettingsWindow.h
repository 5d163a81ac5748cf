#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "shell/ports/SettingsTabView.h"
#include "shell/settings/SettingsTabs.h"

class QTabWidget;

namespace pelomar {

class DeviceInterfacesViewControllerDelegate;
class DeviceInterfacesWindow;
class Display;
class InputSystemsPage;
class InputSystemsPane;
class OutputSystemsPane;
class SystemPane;
class UserInputSystemsPane;

// A tab page made whole elsewhere, which the window takes over, and the tab's controller.
struct SettingsTabPage {
    QWidget* page = nullptr;
    std::shared_ptr<SettingsTabView> view;
};

// The panes behind the settings window's tabs; a tab without one is left out (the program
// gives every tab its pane, a test only those it works on).
struct SettingsPanes {
    InputSystemsPane* inputSystems = nullptr;
    OutputSystemsPane* outputSystems = nullptr;
    UserInputSystemsPane* userInputSystems = nullptr;
    SystemPane* system = nullptr;
    // Pages made whole elsewhere; the window takes them over.
    QWidget* coordinates = nullptr;
    QWidget* logic = nullptr;
    SettingsTabPage console = {};
};

// The settings window: one tab per editor of the show and the machine.
class SettingsWindow final : public QWidget {
public:
    explicit SettingsWindow(SettingsPanes panes = {}, QWidget* parent = nullptr);
    ~SettingsWindow() override;
    QTabWidget* tabs() const { return tabs_; }
    // None when the window has no input-system pane.
    InputSystemsPage* inputSystemsPage() const { return inputSystems_; }

private:
    QTabWidget* tabs_;
    InputSystemsPage* inputSystems_ = nullptr;
};

// Makes the settings window and its controller at the first opening and shows the same
// pair again afterwards. Main thread.
class SettingsWindows {
public:
    struct Services {
        dispatch::Queue& main;
        Display& display;
        // Made with the window; none leaves its tab out.
        std::function<std::unique_ptr<InputSystemsPane>()> makeInputSystemsPane = {};
        std::function<std::unique_ptr<OutputSystemsPane>()> makeOutputSystemsPane = {};
        std::function<std::unique_ptr<UserInputSystemsPane>()> makeUserInputSystemsPane = {};
        // Made at the first opening of the device-interface list; none leaves the list out.
        std::function<std::unique_ptr<DeviceInterfacesWindow>()> makeDeviceInterfacesWindow = {};
        // Made with the window; it opens the device-interface list as the list's delegate.
        std::function<std::unique_ptr<SystemPane>()> makeSystemPane = {};
        // The coordinate tab's page, made with the window, which owns it from then on.
        std::function<QWidget*()> makeCoordinatesPage = {};
        // The logic tab's page, likewise.
        std::function<QWidget*()> makeLogicPage = {};
        // The console tab's page and controller, made with the window.
        std::function<SettingsTabPage()> makeConsoleTab = {};
        // Closes the capture-sets window the console tab opened; it goes with the settings
        // window when another show has been opened.
        std::function<void()> closeCaptureSets = {};
        // The main window: until the operator has given the settings window a frame of their
        // own, it opens beside it or over it, leaving its status line in view.
        const QWidget* owner = nullptr;
        const QWidget* ownerStatusLine = nullptr;
    };

    explicit SettingsWindows(Services services);
    ~SettingsWindows();
    SettingsWindows(const SettingsWindows&) = delete;
    SettingsWindows& operator=(const SettingsWindows&) = delete;

    void showSettings();
    // The input-system tab's variables table is rebuilt from the show, later on the main
    // queue, keeping its selection; nothing when the window was never opened.
    void reloadVariables();
    // Makes the device-interface list at its first opening and shows the same one again.
    // The system pane opens it with itself as the list's delegate; none keeps the one it has.
    void showDeviceInterfaces(DeviceInterfacesViewControllerDelegate* delegate = nullptr);
    // None until the first opening.
    SettingsWindow* window() const { return window_.get(); }
    DeviceInterfacesWindow* deviceInterfacesWindow() const { return deviceInterfaces_.get(); }
    SettingsWindowController* controller() const { return controller_.get(); }

private:
    Services services_;
    std::unique_ptr<InputSystemsPane> inputSystems_;
    std::unique_ptr<OutputSystemsPane> outputSystems_;
    std::unique_ptr<UserInputSystemsPane> userInputSystems_;
    std::unique_ptr<SystemPane> system_;
    std::shared_ptr<SettingsTabView> consoleTab_;
    std::unique_ptr<SettingsWindow> window_;
    std::unique_ptr<DeviceInterfacesWindow> deviceInterfaces_;
    std::shared_ptr<SettingsWindowController> controller_;
};

}  // namespace pelomar
