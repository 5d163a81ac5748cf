#pragma once

#include <filesystem>
#include <optional>

#include "app/General/Log.h"

namespace pelomar {

// The "Logs" folder of the storage folder, created when missing.
std::optional<std::filesystem::path> logsFolderURL();
// Builds the application logger on that folder (rotation, log file 1, header). The
// application delegate calls it first thing at launch; until then file lines are dropped.
void makeLogger();

}  // namespace pelomar
