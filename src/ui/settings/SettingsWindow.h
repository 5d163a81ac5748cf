#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "shell/settings/SettingsTabs.h"

class QTabWidget;

namespace pelomar {

class Display;
class InputSystemsPane;
class OutputSystemsPane;

// The settings window: one tab per editor of the show and the machine. Tabs whose editor
// is not written yet show a page that says so.
class SettingsWindow final : public QWidget {
public:
    // A tab without its pane shows the page of tabs still to come.
    explicit SettingsWindow(InputSystemsPane* inputSystems = nullptr, OutputSystemsPane* outputSystems = nullptr,
                            QWidget* parent = nullptr);
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

// Makes the settings window and its controller at the first opening and shows the same
// pair again afterwards. Main thread.
class SettingsWindows {
public:
    struct Services {
        dispatch::Queue& main;
        Display& display;
        // Made with the window; none leaves the tab to come.
        std::function<std::unique_ptr<InputSystemsPane>()> makeInputSystemsPane = {};
        std::function<std::unique_ptr<OutputSystemsPane>()> makeOutputSystemsPane = {};
    };

    explicit SettingsWindows(Services services);
    ~SettingsWindows();
    SettingsWindows(const SettingsWindows&) = delete;
    SettingsWindows& operator=(const SettingsWindows&) = delete;

    void showSettings();
    // None until the first opening.
    SettingsWindow* window() const { return window_.get(); }
    SettingsWindowController* controller() const { return controller_.get(); }

private:
    Services services_;
    std::unique_ptr<InputSystemsPane> inputSystems_;
    std::unique_ptr<OutputSystemsPane> outputSystems_;
    std::unique_ptr<SettingsWindow> window_;
    std::shared_ptr<SettingsWindowController> controller_;
};

}  // namespace pelomar
