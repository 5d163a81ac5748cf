#include "app/System.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "app/Alert.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

// Shipped with the program; installed once and never replaced, so a site may edit it.
constexpr const char* kShippedShutdownScript = R"(#!/bin/sh
# Installed by Pelomar into its storage folder. The remote "shutdown" command runs it with
# /bin/sh to power the machine off. Edit it to suit this host; Pelomar never replaces it.
if command -v systemctl >/dev/null 2>&1; then
    exec systemctl poweroff
fi
exec shutdown -h now
)";

struct Settings {
    std::mutex mutex;
    std::optional<fs::path> userDataFolder;
    std::optional<std::string> scriptResource{kShippedShutdownScript};
};

Settings& settings() {
    static Settings* instance = new Settings;
    return *instance;
}

std::optional<fs::path> homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return std::nullopt;
}

// The user's data folder, made when missing as the desktop conventions expect of the first
// program that needs it; none when there is no home or it cannot be made.
std::optional<fs::path> userDataFolder() {
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(settings().mutex);
        folder = settings().userDataFolder;
    }
    if (!folder) {
        auto home = homeFolder();
        if (!home) return std::nullopt;
        folder = *home / ".local" / "share";
    }
    std::error_code ec;
    if (!fs::is_directory(*folder, ec)) {
        fs::create_directories(*folder, ec);
        if (!fs::is_directory(*folder, ec)) return std::nullopt;
    }
    return folder;
}

// Whether something stands at the path; none when the test itself failed twice.
std::optional<bool> isReachable(const fs::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::error_code ec;
        bool exists = fs::exists(path, ec);
        if (!ec) return exists;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> System::applicationSupportDirectory() {
    auto dataFolder = userDataFolder();
    if (!dataFolder) {
        showAlert({Alert::Style::critical, "Error accessing directory",
                   "There was an error accessing the users application support directory. Please contact support."});
        return std::nullopt;
    }
    const fs::path folder = *dataFolder / kFolderName;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        fs::create_directory(folder, ec);
        if (ec) {
            showAlert({Alert::Style::critical, "Error creating app support folder",
                       "There was an error creating the app support folder. Please contact support."});
        }
    }
    auto reachable = isReachable(folder);
    if (!reachable || !*reachable) return std::nullopt;
    return folder;
}

std::optional<fs::path> System::shutdownScriptURL() {
    auto folder = applicationSupportDirectory();
    if (!folder) return std::nullopt;
    const fs::path script = *folder / kShutdownScriptName;
    std::error_code ec;
    if (fs::exists(script, ec)) return script;

    // Missing: install the shipped script, never over an existing file. A failed copy is
    // ignored; this call reports none either way.
    auto resource = shutdownScriptResource();
    if (!resource) return std::nullopt;
    int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) return std::nullopt;
    const char* data = resource->data();
    std::size_t left = resource->size();
    bool written = true;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!written) fs::remove(script, ec);  // a half-written script must not run later
    return std::nullopt;
}

void System::setUserDataFolder(std::optional<fs::path> folder) {
    std::lock_guard lock(settings().mutex);
    settings().userDataFolder = std::move(folder);
}

void System::setShutdownScriptResource(std::optional<std::string> content) {
    std::lock_guard lock(settings().mutex);
    settings().scriptResource = std::move(content);
}

std::optional<std::string> System::shutdownScriptResource() {
    std::lock_guard lock(settings().mutex);
    return settings().scriptResource;
}

}  // namespace pelomar
