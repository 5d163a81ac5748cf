/*
 * Builds the texts and picks the colours for the main window's status displays. The functions keep
 * no state: each result depends only on its arguments, and colours are returned as references or
 * pointers to shared named colours.
 */
#include "shell/main_window/StatusLine.h"

#include "shell/ShowFileName.h"
#include "shell/ports/NamedColors.h"

namespace pelomar {

// The text grows in a fixed order: role, link state, partner note, output. In failover, a backup
// shows " | Master" in red, while any other mode adds " | No Backup" on a red background. With
// `BackupState::none` the accent colour set at the start stays.
StatusLine statusLine(RunningMode mode, BackupState state, bool converting, bool partnerNotHeard) {
    const bool backup = mode == RunningMode::backup;
    StatusLine line{std::string(title(mode)), &accentColor(), nullptr};
    switch (state) {
    case BackupState::none:
        line.text += " | Master";
        break;
    case BackupState::initialising:
        line.color = &goldColor();
        line.text += backup ? " | Waiting" : " | Master";
        break;
    case BackupState::alive:
        line.color = &greenColor();
        line.text += backup ? " | Tracking" : " | Master";
        break;
    case BackupState::failover:
        line.text += " | Master";
        if (backup) {
            line.color = &redColor();
        } else {
            line.color = &greenColor();
            line.background = &backgroundRedColor();
            line.text += " | No Backup";
        }
        break;
    }
    if (partnerNotHeard) line.text += " | Partner Not Heard";
    line.text += converting ? " | Started" : " | Stopped";
    return line;
}

const NamedColor& indicatorColor(const Indicator& indicator) {
    if (!indicator.started) return redColor();
    // A missing interface outweighs activity: started and active without its interface is still
    // gold.
    return indicator.active && !indicator.interfaceMissing ? greenColor() : goldColor();
}

std::pair<std::string, std::string> showFileLine(const std::string& storedShowFileName, bool needsSave) {
    const std::string mark = needsSave ? "*" : "";
    // An unsaved show without a file reads "(untitled)*", and its date part is empty.
    if (storedShowFileName.empty()) return {"(untitled)" + mark, ""};
    return {stripDateSuffix(storedShowFileName, false) + mark, stripDateSuffix(storedShowFileName, true)};
}

std::string conversionSummary(std::int64_t total, std::int64_t active, std::optional<std::int64_t> selected) {
    std::string text = "Conversions: Total " + std::to_string(total) + " | Active " + std::to_string(active);
    if (selected) text += " | Selected " + std::to_string(*selected);
    return text;
}

std::string coordinateSummary(std::size_t coordinates) { return "Coordinates: Total " + std::to_string(coordinates); }

}  // namespace pelomar
