#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelomar::sacn {

// Which multicast families a component uses. Anything but ipv4Only needs a named
// interface, since IPv6 multicast has no default outgoing interface to fall back on.
enum class sACNIPMode { ipv4Only, ipv6Only, ipv4And6 };

inline constexpr std::array<sACNIPMode, 3> kAllIPModes{sACNIPMode::ipv4Only, sACNIPMode::ipv6Only,
                                                       sACNIPMode::ipv4And6};

std::string_view rawValue(sACNIPMode mode);
// Accepts exactly "IPv4", "IPv6" and "IPv4/IPv6".
std::optional<sACNIPMode> ipModeFromRawValue(std::string_view text);

constexpr bool usesIPv4(sACNIPMode mode) { return mode != sACNIPMode::ipv6Only; }
constexpr bool usesIPv6(sACNIPMode mode) { return mode != sACNIPMode::ipv4Only; }

}  // namespace pelomar::sacn
