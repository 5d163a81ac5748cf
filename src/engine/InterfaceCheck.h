#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

class Device;
class InputSystem;
class OutputSystem;
enum class InputSystemType : int;

// The host interface names of the device interfaces `identifiers` pick, in the device's
// order; an empty name is every interface.
std::vector<std::string> chosenInterfaceNames(const Device& device, const std::vector<std::int64_t>& identifiers);

// The kinds of input whose sockets take the chosen interfaces by name and fall back to the
// default route's interface for a name this machine does not have.
bool choosesInterfacesByName(InputSystemType type);

// Each chosen interface name this machine does not have (a device entry copied from another
// host) gets one error line naming it: the socket then falls back to the default route, which
// must not happen silently. Empty names (any interface) are fine.
void reportMissingInterfaces(std::string_view user, const std::vector<std::string>& names);

// Whether an enabled system of a kind that falls back picks a name this machine does not
// have; its indicator shows it.
bool picksMissingInterface(const Device& device, const InputSystem& system);
bool picksMissingInterface(const Device& device, const OutputSystem& system);

}  // namespace pelomar
