#pragma once

#include <string>

namespace pelomar {

// The program's short version ("0.1.0") and build number, set by the build.
std::string applicationShortVersion();
std::string applicationBuildNumber();
// The running executable's name.
std::string processName();

}  // namespace pelomar
