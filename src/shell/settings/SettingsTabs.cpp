/*
 * Supplies the fixed tab table and closes the settings window after a show has been opened.
 * Display ticks arrive off the main queue, so the close is posted there.
 */
#include "shell/settings/SettingsTabs.h"

#include <array>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

namespace {

// The span from settingsTabs refers to this static table and stays valid. A new tab must also
// raise the array's size.
constexpr std::array<SettingsTabInfo, 7> kTabs{{
    {SettingsTab::system, "System", "systemTab"},
    {SettingsTab::console, "Console", "consoleTab"},
    {SettingsTab::inputSystems, "Input Systems", "inputSystemsTab"},
    {SettingsTab::userInputSystems, "User Input Systems", "userInputSystemsTab"},
    {SettingsTab::coordinates, "Coordinates", "coordinatesTab"},
    {SettingsTab::logic, "Logic", "logicTab"},
    {SettingsTab::outputSystems, "Output Systems", "outputSystemsTab"},
}};

}  // namespace

std::span<const SettingsTabInfo> settingsTabs() { return kTabs; }

void SettingsWindowController::windowShown() { systemInfo("[Display] Settings"); }

void SettingsWindowController::displayRefresh(bool, bool openedShow) {
    if (!openedShow) return;
    // The callback is copied, so the block doesn't need the controller.
    services_.main.async([close = services_.closeWindow] {
        if (close) close();
    });
}

}  // namespace pelomar
