#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/Display.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar {

// The settings window's tabs, in tab order.
enum class SettingsTab { system, console, inputSystems, userInputSystems, coordinates, logic, outputSystems };

struct SettingsTabInfo {
    SettingsTab tab;
    std::string_view title;
    std::string_view objectName;  // the tab page's object name
};

std::span<const SettingsTabInfo> settingsTabs();

// The settings window's own rules: one per run of the window, kept while it is hidden. It
// closes the window when a show has been opened, so no tab keeps showing the old show.
// Joins the display ticker's delegates; ticks arrive on the ticker's delegate queue.
class SettingsWindowController final : public DisplayDelegate {
public:
    struct Services {
        dispatch::Queue& main;
        std::function<void()> closeWindow;  // main thread
    };

    explicit SettingsWindowController(Services services) : services_(std::move(services)) {}

    // The window is about to be shown: logs "[Display] Settings".
    void windowShown();
    void displayRefresh(bool fullRefresh, bool openedShow) override;

private:
    Services services_;
};

}  // namespace pelomar
