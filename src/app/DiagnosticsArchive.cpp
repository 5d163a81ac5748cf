/*
 * Gathers settings, device data and crash reports beside the logs, zips the folder's files and
 * moves the finished archive into place. exportDiagnostics drives it: it copies the sources in,
 * lists the folder, packs the list into a temporary file next to the target and renames that over
 * the target. The copies have to be made before the listing, since the listing alone decides what
 * is packed. Inside, a failure travels as an error code or as a reason text, where empty means
 * success.
 */
#include "app/DiagnosticsArchive.h"

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>
#include <vector>

namespace pelomar {

namespace fs = std::filesystem;

std::string DiagnosticsError::errorDescription() const {
    switch (kind) {
    case Kind::noLogsFolder: return "The Logs folder could not be found.";
    case Kind::listingFailed: return "The Logs folder could not be listed (" + detail + ").";
    case Kind::packingFailed: return "The archive could not be written (" + detail + ").";
    }
    return {};
}

void printZipProgress(double fraction) {
    std::printf("%g\n", fraction);
    // A piped standard output is block-buffered, so without the flush a reader would get the
    // fractions late and in bursts.
    std::fflush(stdout);
}

// The stamp has a resolution of one second, so two exports with the same title and directory
// within a second share a name and the later one replaces the earlier.
std::string diagnosticsArchiveName(std::string_view runningModeTitle, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &parts);
    return "PelomarLogs" + std::string(runningModeTitle) + "-" + stamp + ".zip";
}

fs::path diagnosticReportsLocation(const fs::path& libraryFolder) { return libraryFolder / "Logs" / "DiagnosticReports"; }

std::optional<fs::path> diagnosticReportsFolder(const std::optional<fs::path>& libraryFolder) {
    if (!libraryFolder) return std::nullopt;
    const fs::path folder = diagnosticReportsLocation(*libraryFolder);
    std::error_code error;
    // With the error code overload, a folder that cannot be examined counts as absent instead of
    // throwing.
    if (!fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

namespace {

// Tests the path relative to the reports folder, not the bare file name: "Pelomar-1.crash" passes,
// "Old/Pelomar-1.crash" already fails at the prefix.
bool isReport(const std::string& relative) {
    if (!relative.starts_with("Pelomar")) return false;
    return relative.ends_with("crash") || relative.ends_with("ips") || relative.ends_with("diag");
}

// Replaces `name` in the logs folder with a copy of `source`; true when the copy was made.
bool copyReplacing(const fs::path& source, const fs::path& logs, const char* name) {
    std::error_code error;
    fs::remove(logs / name, error);  // usually there is none
    // With copy_options::none an existing target is an error, which is why the old one is removed
    // first. If that removal failed, it shows here as a failed copy.
    return fs::copy_file(source, logs / name, fs::copy_options::none, error) && !error;
}

zip_fileinfo entryInfo(const fs::path& file) {
    zip_fileinfo info{};
    struct stat status {};
    std::time_t modified = std::time(nullptr);
    // The entry carries the file's modification time in local time, or the current time when stat
    // fails.
    if (::stat(file.c_str(), &status) == 0) modified = status.st_mtime;
    std::tm parts{};
    localtime_r(&modified, &parts);
    info.tmz_date.tm_sec = static_cast<uInt>(parts.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(parts.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(parts.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(parts.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(parts.tm_mon);
    // tm_year counts from 1900, so 99 becomes 1999; tm_mon stays zero-based, as minizip expects
    // it.
    info.tmz_date.tm_year = static_cast<uInt>(parts.tm_year + 1900);
    return info;
}

// Packs `files` into a new archive at `target`; an empty text on success, else the reason.
std::string pack(const fs::path& target, const std::vector<fs::path>& files, const ZipProgress& progress) {
    zipFile archive = zipOpen64(target.c_str(), APPEND_STATUS_CREATE);
    if (!archive) return "cannot create " + target.string();
    std::string failure;
    std::vector<char> buffer(64 * 1024);
    // The first failure ends the loop, but control still reaches zipClose below, so the archive
    // handle is released on that path too.
    for (std::size_t i = 0; i < files.size() && failure.empty(); ++i) {
        const fs::path& file = files[i];
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            failure = "cannot read " + file.filename().string();
            break;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        // The classic zip format holds sizes in 32 bits. A file of 4,294,967,295 bytes or more
        // needs the zip64 form, and this must be known before its data is written.
        const int large = (!error && size >= 0xffffffffu) ? 1 : 0;
        const zip_fileinfo info = entryInfo(file);
        if (zipOpenNewFileInZip64(archive, file.filename().c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, large) != ZIP_OK) {
            failure = "cannot add " + file.filename().string();
            break;
        }
        while (in) {
            // A short last read sets eof, yet its bytes still count: 100,000 bytes arrive as
            // 65,536 and then 34,464, and the loop ends after writing the second piece. At exactly
            // 65,536 bytes, a further read gets 0 and breaks.
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            if (zipWriteInFileInZip(archive, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                failure = "cannot write " + file.filename().string();
                break;
            }
        }
        // Reaching the end sets the fail bit but not the bad bit, so this catches real read errors
        // only.
        if (in.bad() && failure.empty()) failure = "cannot read " + file.filename().string();
        // The close stands first in the condition so that it runs even after a failed write; the
        // earlier reason is then kept.
        if (zipCloseFileInZip(archive) != ZIP_OK && failure.empty()) failure = "cannot finish " + file.filename().string();
        // Each file counts the same whatever its size: four files give 0.25, 0.5, 0.75 and 1.
        if (failure.empty() && progress) progress(static_cast<double>(i + 1) / static_cast<double>(files.size()));
    }
    // Closing writes the zip's central directory, without which the archive is unreadable, so its
    // result counts as much as a write's.
    if (zipClose(archive, nullptr) != ZIP_OK && failure.empty()) failure = "cannot finish the archive";
    if (files.empty() && progress) progress(1.0);
    return failure;
}

// A fresh name beside `target` for the archive being written, so a failed export never
// leaves a torn archive under the real name.
std::optional<fs::path> temporaryBeside(const fs::path& target) {
    // The same folder means the same file system, which the later rename depends on. mkstemp
    // replaces the six X characters in place and creates the file, so the name is taken at once.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return fs::path(pattern);
}

}  // namespace

Result<fs::path, DiagnosticsError> exportDiagnostics(const DiagnosticsSources& sources, const fs::path& directory,
                                                     std::chrono::system_clock::time_point now,
                                                     const ZipProgress& progress) {
    if (!sources.logsFolder) return fail(DiagnosticsError{DiagnosticsError::Kind::noLogsFolder, {}});
    const fs::path& logs = *sources.logsFolder;

    std::vector<fs::path> copies;
    // Only copies made by this call are noted in `copies`, so the clean-up at the end touches
    // nothing else in the logs folder.
    if (sources.workingCopy && copyReplacing(*sources.workingCopy, logs, "Settings.pmf")) {
        copies.push_back(logs / "Settings.pmf");
    }
    if (sources.deviceFile && copyReplacing(*sources.deviceFile, logs, "Device.dat")) {
        copies.push_back(logs / "Device.dat");
    }
    if (sources.reportsFolder) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(*sources.reportsFolder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path relative = it->path().lexically_relative(*sources.reportsFolder);
            if (!isReport(relative.string())) continue;
            // A copy left by an earlier export is not replaced; it is packed as it is.
            std::error_code copyError;
            if (fs::copy_file(it->path(), logs / relative, fs::copy_options::none, copyError) && !copyError) {
                copies.push_back(logs / relative);
            }
        }
    }

    const fs::path target = directory / diagnosticsArchiveName(sources.runningModeTitle, now);

    std::vector<fs::path> files;
    {
        std::error_code error;
        fs::directory_iterator it(logs, error);
        for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError)) files.push_back(it->path());
        }
        // A failed increment also ends the loop, so the error has to be looked at afterwards;
        // otherwise a partial list would be packed as if complete. A single entry whose type
        // cannot be read is merely skipped.
        if (error) return fail(DiagnosticsError{DiagnosticsError::Kind::listingFailed, error.message()});
    }
    // Directory order is unspecified; sorting gives the entries a stable order.
    std::sort(files.begin(), files.end());

    // Made only after the listing, so an export into the logs folder itself does not pack its own
    // unfinished archive.
    const std::optional<fs::path> partial = temporaryBeside(target);
    if (!partial) {
        return fail(DiagnosticsError{DiagnosticsError::Kind::packingFailed, "cannot create " + target.string()});
    }
    std::string failure = pack(*partial, files, progress);
    std::error_code error;
    if (failure.empty()) {
        fs::rename(*partial, target, error);
        if (error) failure = "cannot create " + target.string() + ": " + error.message();
        // The temporary file was made private; the archive is meant to be handed on.
        if (!error) ::chmod(target.c_str(), 0644);
    }
    if (!failure.empty()) {
        fs::remove(*partial, error);
        return fail(DiagnosticsError{DiagnosticsError::Kind::packingFailed, failure});
    }
    // The archive is already in place, so a copy that cannot be removed does not turn the export
    // into a failure.
    for (const fs::path& copy : copies) fs::remove(copy, error);
    return target;
}

}  // namespace pelomar
