/*
 * Turns the pasteboard's contents and the connection state into plain values for the menus to
 * apply, without touching a menu itself. Both paste-into functions go through
 * pasteboardConversion, so they agree on when there is a single conversion to paste from; its type
 * then decides the submenu items. The network menu's state comes from its arguments alone.
 */
#include "shell/main_window/OutlineMenus.h"

#include "model/Conversion.h"
#include "shell/main_window/ConversionFilters.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar {

namespace {

bool intensity(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

}  // namespace

std::shared_ptr<Conversion> pasteboardConversion(const Pasteboard& pasteboard, const ConversionList& all) {
    const std::vector<Uuid> identifiers = pasteboard.readIdentifiers();
    if (identifiers.size() != 1) return nullptr;
    return conversionWithFirstIdentifierOf(identifiers, all);
}

std::optional<bool> pasteIntoEntriesEnabled(const Pasteboard& pasteboard, const ConversionList& all) {
    // No text leaves the entries alone, while text that does not lead to exactly one conversion
    // gives false and disables them.
    if (!pasteboard.string()) return std::nullopt;
    return pasteboardConversion(pasteboard, all) != nullptr;
}

std::vector<std::pair<std::string, bool>> pasteIntoSubmenuStates(const Pasteboard& pasteboard,
                                                                 const ConversionList& all) {
    const std::shared_ptr<Conversion> conversion = pasteboardConversion(pasteboard, all);
    if (!conversion) return {};
    const ConversionType type = conversion->conversionType();
    // The items pasteInto and offsets are not listed, so they keep their state. A mapIntensity
    // conversion, for example, gives true for inputOutput, inhibitLevel and logicTime and false
    // for inputExtents.
    return {
        {"inputOutput", type != ConversionType::sourceTargetPanTilt},
        {"inputExtents", type == ConversionType::array || type == ConversionType::arrayIntensity},
        {"inhibitLevel", intensity(type)},
        {"logicTime", intensity(type)},
    };
}

NetworkMenuState networkMenuState(bool converting, bool autoStart, ConsoleConnectionStatus console,
                                  bool subscribeForChanges) {
    NetworkMenuState state;
    state.startStopTitle = converting ? "Stop Output" : "Start Output";
    state.outputAtLaunch = autoStart;
    if (console == ConsoleConnectionStatus::disconnected)
        state.consoleTitle = subscribeForChanges ? "Connect to Console and Sync" : "Connect to Console";
    else
        state.consoleTitle = "Disconnect from Console";
    return state;
}

}  // namespace pelomar
