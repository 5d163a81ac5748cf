#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/base/Result.h"

namespace pelomar {

// Where the files of one diagnostics archive come from; a missing location is skipped.
struct DiagnosticsSources {
    std::optional<std::filesystem::path> logsFolder;     // holds the log files; the archive packs it
    std::optional<std::filesystem::path> workingCopy;    // "Settings.pmf"
    std::optional<std::filesystem::path> deviceFile;     // "Device.dat"
    std::optional<std::filesystem::path> reportsFolder;  // the system's crash and diagnostic reports
    std::string runningModeTitle = "Unknown";
};

struct DiagnosticsError {
    enum class Kind { noLogsFolder, listingFailed, packingFailed };
    Kind kind;
    std::string detail;  // listingFailed, packingFailed: what the system said
    std::string errorDescription() const;
    friend bool operator==(const DiagnosticsError&, const DiagnosticsError&) = default;
};

using ZipProgress = std::function<void(double fraction)>;

// Prints the fraction packed so far (0.0 to 1.0) on a line of its own to standard output.
void printZipProgress(double fraction);

// "PelomarLogs" + running-mode title + "-" + "yyyy-MM-dd-HH-mm-ss" (local time) + ".zip".
std::string diagnosticsArchiveName(std::string_view runningModeTitle, std::chrono::system_clock::time_point now);

// The folder "Logs/DiagnosticReports" under `libraryFolder`, where the program's crash
// reports are written; the second form only when it exists.
std::filesystem::path diagnosticReportsLocation(const std::filesystem::path& libraryFolder);
std::optional<std::filesystem::path> diagnosticReportsFolder(const std::optional<std::filesystem::path>& libraryFolder);

// Copies the working copy, the device settings and this program's reports into the logs
// folder, packs every file directly inside it into a new zip archive in `directory` (each
// under its own name, deflated, no password), then removes the copies again. The archive
// replaces one of the same name only once it is complete. Runs to completion on the caller's
// thread. After a failure the copies stay in the logs folder.
Result<std::filesystem::path, DiagnosticsError> exportDiagnostics(const DiagnosticsSources& sources,
                                                                  const std::filesystem::path& directory,
                                                                  std::chrono::system_clock::time_point now,
                                                                  const ZipProgress& progress = printZipProgress);

}  // namespace pelomar
