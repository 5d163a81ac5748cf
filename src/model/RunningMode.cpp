#include "model/RunningMode.h"

#include <array>

namespace pelomar {

namespace {

constexpr std::array<RunningModeTitle, 3> kRunningModeTitles{{
    {"Primary", RunningMode::primary},
    {"Backup", RunningMode::backup},
    {"Standalone", RunningMode::single},
}};

}  // namespace

std::span<const RunningModeTitle> runningModeTitles() {
    return kRunningModeTitles;
}

std::optional<RunningMode> runningModeFromRaw(std::int64_t raw) {
    for (const RunningModeTitle& row : kRunningModeTitles) {
        if (rawValue(row.mode) == raw) return row.mode;
    }
    return std::nullopt;
}

std::string_view title(RunningMode mode) {
    for (const RunningModeTitle& row : kRunningModeTitles) {
        if (row.mode == mode) return row.title;
    }
    return {};
}

std::string_view caseName(RunningMode mode) {
    switch (mode) {
    case RunningMode::primary: return "primary";
    case RunningMode::backup: return "backup";
    case RunningMode::single: return "single";
    }
    return {};
}

RunningMode runningModeForStoredNumber(std::int64_t number) {
    // Only a damaged "Device.dat" holds another number. Standalone is the one role that
    // neither pushes shows and heartbeats to a partner (primary) nor holds output back
    // waiting for one (backup), so the machine keeps working on its own.
    return runningModeFromRaw(number).value_or(RunningMode::single);
}

}  // namespace pelomar
