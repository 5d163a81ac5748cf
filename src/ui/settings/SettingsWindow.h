#pragma once

#include <memory>

#include <QWidget>

#include "shell/settings/SettingsTabs.h"

class QTabWidget;

namespace pelomar {

class Display;

// The settings window: one tab per editor of the show and the machine. Tabs whose editor
// is not written yet show a page that says so.
class SettingsWindow final : public QWidget {
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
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
    };

    explicit SettingsWindows(Services services) : services_(services) {}
    ~SettingsWindows();
    SettingsWindows(const SettingsWindows&) = delete;
    SettingsWindows& operator=(const SettingsWindows&) = delete;

    void showSettings();
    // None until the first opening.
    SettingsWindow* window() const { return window_.get(); }
    SettingsWindowController* controller() const { return controller_.get(); }

private:
    Services services_;
    std::unique_ptr<SettingsWindow> window_;
    std::shared_ptr<SettingsWindowController> controller_;
};

}  // namespace pelomar
