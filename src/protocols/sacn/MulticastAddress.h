#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelomar::sacn {

inline constexpr std::uint16_t kSACNPort = 5568;

inline constexpr std::string_view ipv4MulticastPrefix = "239.255.";
inline constexpr std::string_view ipv4UniverseDiscoveryAddress = "239.255.250.214";
inline constexpr std::string_view ipv6MulticastPrefix = "ff18::83:00:";
inline constexpr std::string_view ipv6UniverseDiscoveryAddress = "ff18::83:00:fa:d6";

// 239.255.<high byte>.<low byte>, bytes in decimal.
std::string ipv4MulticastAddress(std::uint16_t universe);
// ff18::83:00:<high byte>:<low byte>, bytes as two upper-case hex digits.
std::string ipv6MulticastAddress(std::uint16_t universe);

}  // namespace pelomar::sacn
