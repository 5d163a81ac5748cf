#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelomar {

// The application's storage folder "com.ostvale.Pelomar" in the user's data folder, and
// the shutdown script installed in it. Nothing is cached: every caller asks again, so a
// folder removed while running is made again on the next use.
class System {
public:
    static constexpr const char* kFolderName = "com.ostvale.Pelomar";
    static constexpr const char* kShutdownScriptName = "Shutdown.scpt";

    // The storage folder, created (without its parents) when missing; none after an alert
    // when the user's data folder cannot be had, or when the folder is unreachable.
    static std::optional<std::filesystem::path> applicationSupportDirectory();
    // The installed script; a call that finds it missing installs it and returns none.
    static std::optional<std::filesystem::path> shutdownScriptURL();

    // The user's data folder that holds the storage folder: "$HOME/.local/share" unless
    // set. Tests point it elsewhere; none returns to the default.
    static void setUserDataFolder(std::optional<std::filesystem::path> folder);
    // The script shipped with the program; tests replace it or take it away (none).
    static void setShutdownScriptResource(std::optional<std::string> content);
    static std::optional<std::string> shutdownScriptResource();
};

}  // namespace pelomar
