/*
 * Supplies the storage folder to the logging functions that take a folder.
 */
#include "app/LogSetup.h"

#include "app/System.h"

namespace pelomar {

std::optional<std::filesystem::path> logsFolderURL() {
    return logsFolderURL(System::applicationSupportDirectory());
}

void makeLogger() {
    makeLogger(logsFolderURL());
}

}  // namespace pelomar
