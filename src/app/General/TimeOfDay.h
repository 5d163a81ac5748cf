#pragma once

#include <chrono>
#include <string>

namespace pelomar {

// "HH:mm:ss.SSS" in local time: the stamp of log-console lines.
std::string formatTimeOfDay(std::chrono::system_clock::time_point time);

}  // namespace pelomar
