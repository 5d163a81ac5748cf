#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace pelomar {

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

// Replaces the file in one step (a temporary file beside it, flushed, then a rename, then
// the folder flushed), so neither a crash mid-write nor a power loss leaves a torn file or
// loses the rename. False when anything failed; the old file then stays as it was, unless
// only the folder's flush failed (the new file is in place but may not survive a power loss).
bool replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace pelomar
