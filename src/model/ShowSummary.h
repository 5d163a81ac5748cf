#pragma once

#include <memory>
#include <vector>

#include "model/RunningMode.h"

namespace pelomar {

class Settings;

// The log file's inventory of a loaded show: nine "[System] " lines, "Loaded <n> Input
// Systems" ... "Loaded <mode> Mode" with the running mode's case name. Each count is read
// afresh. The main window calls it on its first load with the current show and the
// machine's running mode.
void logShowSummary(const Settings& show, RunningMode mode);

}  // namespace pelomar
