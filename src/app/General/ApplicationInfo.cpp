/*
 * Answers from build-time macros and from glibc's program_invocation_short_name, the part of
 * argv[0] after its last slash.
 */
#include "app/General/ApplicationInfo.h"

#include <cerrno>

namespace pelomar {

std::string applicationShortVersion() {
    return PELOMAR_SHORT_VERSION;
}

std::string applicationBuildNumber() {
    return PELOMAR_BUILD_NUMBER;
}

std::string processName() {
    return program_invocation_short_name;
}

}  // namespace pelomar
