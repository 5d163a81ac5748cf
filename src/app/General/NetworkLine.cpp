/*
 * Writes a line to the log file at a level picked from its text, then to the console.
 */
#include "app/General/NetworkLine.h"

#include "app/General/Log.h"

namespace pelomar {

void networkLine(std::string text) {
    if (text.starts_with("[Error] ") || text.ends_with("| FAILED")) {
        networkError(text);
    } else {
        networkInfo(text);
    }
    Log::shared().add(std::move(text));
}

}  // namespace pelomar
