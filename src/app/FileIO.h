#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelomar {

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

// Replaces the file in one step (a temporary file beside it, flushed, then a rename, then
// the folder flushed), so neither a crash mid-write nor a power loss leaves a torn file or
// loses the rename. False when anything failed; the old file then stays as it was, unless
// only the folder's flush failed (the new file is in place but may not survive a power loss).
bool replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The same for contents written as they are made: `produce` hands them, piece by piece and in
// order, to the function it is given. An exception from
// `produce` leaves the old file as it was and is passed on.
using FileContents = std::function<void(const std::function<void(std::span<const std::uint8_t>)>& write)>;
bool replaceFile(const std::filesystem::path& path, const FileContents& produce);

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
