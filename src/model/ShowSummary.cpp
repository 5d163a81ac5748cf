/*
 * Writes the inventory of a show to the log, one line for each count and a last one for the
 * running mode.
 */
#include "model/ShowSummary.h"

#include <string>

#include "app/General/Log.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/ShowInputSystem.h"

namespace pelomar {

namespace {

void logCount(std::size_t count, const char* what) {
    systemInfo("Loaded " + std::to_string(count) + " " + what);
}

// Adds up the variables of the systems in the list: two systems with 3 and 5 variables give 8, and
// an empty list gives 0. The pointers are used unchecked, so the list must hold no null entry.
std::size_t variableCount(const ShowInputSystemList& systems) {
    std::size_t count = 0;
    for (const std::shared_ptr<ShowInputSystem>& system : systems) count += system->variableCount();
    return count;
}

}  // namespace

void logShowSummary(const Settings& show, RunningMode mode) {
    logCount(show.inputSystems().size(), "Input Systems");
    logCount(show.userInputSystems().size(), "User Input Systems");
    logCount(show.coordinates().size(), "Coordinates");
    logCount(show.outputSystems().size(), "Output Systems");
    logCount(variableCount(show.inputSystems()), "Input System Variables");
    logCount(show.conversions().size(), "Conversions");
    logCount(show.console()->channels().size(), "Channels");
    logCount(show.console()->fixtures().size(), "Fixtures");
    systemInfo("Loaded " + std::string(caseName(mode)) + " Mode");
}

}  // namespace pelomar
