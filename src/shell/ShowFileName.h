#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pelomar {

inline constexpr const char* kShowFileExtension = "pmf";

// The time stamp of a dated show copy: "yyyy-MM-dd HH-mm-ss" in local time, 24-hour clock and
// Western digits whatever the user's region.
std::string showFileTimeStamp(std::chrono::system_clock::time_point when);

// With `dateOnly` false the name without its first date suffix (" yyyy-MM-dd HH-mm-ss",
// wherever it stands); with true that suffix alone for display, its leading blank kept and
// the time written with colons. Names of 19 characters or fewer are never stripped.
std::string stripDateSuffix(std::string_view name, bool dateOnly);

// The name of a dated copy without extension: the base name, a blank, the time stamp.
std::string datedShowFileName(std::string_view name, std::chrono::system_clock::time_point when);

}  // namespace pelomar
