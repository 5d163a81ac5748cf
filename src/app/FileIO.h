#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace pelomar {

// The whole file, or none when it cannot be read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

// Replaces the file in one step (a temporary file beside it, then a rename), so a crash
// mid-write never leaves a torn file behind. False when anything failed; the old file
// then stays as it was.
bool replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace pelomar
