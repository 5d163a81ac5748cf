#pragma once

#include <string>

namespace pelomar {

// A log console line that reports an error or a state change of an input, an output or a
// link: on the console (Log::add) and, so a run without a display or a log read after a
// failure shows it too, in the log file under "[Network] ", at error level when it begins
// "[Error] " or ends "| FAILED". Any thread.
void networkLine(std::string text);

}  // namespace pelomar
