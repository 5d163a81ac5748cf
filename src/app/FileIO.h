#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Result.h"

namespace pelomar {

// Why a file was not read.
struct FileReadError {
    enum class Kind { missing, tooLarge, symbolicLinkLoop, notAFile, unreadable };
    Kind kind = Kind::unreadable;
    std::uintmax_t size = 0;     // tooLarge: the file's size
    std::uintmax_t maxSize = 0;  // tooLarge: the most the reader takes
    int code = 0;                // unreadable: the errno value

    std::string errorDescription() const;
    friend bool operator==(const FileReadError&, const FileReadError&) = default;
};

// Why a file was not written: the errno value of the step that failed.
struct FileWriteError {
    int code = 0;

    // The system's reason ("No space left on device").
    std::string errorDescription() const;
    friend bool operator==(const FileWriteError&, const FileWriteError&) = default;
};

// The bounds our readers take a file up to: far above the largest show we write (a show of
// 100,000 conversions is 150 MB) and above any device settings or feature flags file, so a
// larger one is damaged, never something to reserve memory for.
inline constexpr std::uintmax_t kMaxShowFileSize = std::uintmax_t{1} << 30;
inline constexpr std::uintmax_t kMaxSettingsFileSize = std::uintmax_t{16} << 20;

// The whole file when it is a plain file of at most `maxSize` bytes.
Result<std::vector<std::uint8_t>, FileReadError> readWholeFile(const std::filesystem::path& path,
                                                               std::uintmax_t maxSize);

// Replaces the file in one step (a temporary file beside it, flushed, then a rename, then
// the folder flushed), so neither a crash mid-write nor a power loss leaves a torn file or
// loses the rename. Fails when any step failed; the old file then stays as it was, unless
// only the folder's flush failed (the new file is in place but may not survive a power loss).
Status<FileWriteError> replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The same for contents written as they are made: `produce` hands them, piece by piece and in
// order, to the function it is given. An exception from
// `produce` leaves the old file as it was and is passed on.
using FileContents = std::function<void(const std::function<void(std::span<const std::uint8_t>)>& write)>;
Status<FileWriteError> replaceFile(const std::filesystem::path& path, const FileContents& produce);

// True when both are readable files with the same bytes; read in pieces, never whole.
bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes the temporary files replaceFile leaves beside `path` when the process dies
// mid-write; other files that begin alike are left alone.
void removeLeftoverTemporaryFiles(const std::filesystem::path& path);

// Moves a file that could not be read out of the way, to "<stem> unreadable yyyy-MM-dd
// HH-mm-ss<extension>" beside it (local time; " 2", " 3" … added when that name is taken),
// so defaults can take its place without destroying it. The new path, or empty when it
// could neither be renamed nor copied.
std::filesystem::path keepUnreadableFile(const std::filesystem::path& path, std::string_view stem,
                                         std::chrono::system_clock::time_point now);

}  // namespace pelomar
