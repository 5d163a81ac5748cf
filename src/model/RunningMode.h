#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelomar {

// This machine's role in a primary/backup pair. The raw value is what "Device.dat" stores
// and the position of the running-mode button pressed in the system pane.
enum class RunningMode : int { primary = 0, backup = 1, single = 2 };

struct RunningModeTitle {
    std::string_view title;
    RunningMode mode;
};

// Rows in case order.
std::span<const RunningModeTitle> runningModeTitles();

std::optional<RunningMode> runningModeFromRaw(std::int64_t raw);
constexpr int rawValue(RunningMode mode) { return static_cast<int>(mode); }
std::string_view title(RunningMode mode);
// "primary", "backup" or "single", as log lines print the mode.
std::string_view caseName(RunningMode mode);

// Always a valid mode, whatever the stored number; see the definition for numbers that name
// no mode.
RunningMode runningModeForStoredNumber(std::int64_t number);

}  // namespace pelomar
