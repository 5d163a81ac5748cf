#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

// Each chosen interface name this machine does not have (a device entry copied from another
// host) gets one error line naming it: the socket then falls back to the default route, which
// must not happen silently. Empty names (any interface) are fine.
void reportMissingInterfaces(std::string_view user, const std::vector<std::string>& names);

}  // namespace pelomar
