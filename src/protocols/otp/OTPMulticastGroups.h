#pragma once

#include <cstdint>
#include <string>

namespace pelomar::otp {

inline constexpr std::uint16_t kOTPPort = 5568;
inline constexpr const char* kAdvertisementGroupIPv4 = "239.159.2.1";
inline constexpr const char* kAdvertisementGroupIPv6 = "ff18::9f:00:02:01";

// "239.159.1." and the system number in decimal.
std::string transformGroupIPv4(std::uint8_t systemNumber);
// "ff18::9f:00:01:" and the system number as two upper-case hexadecimal digits.
std::string transformGroupIPv6(std::uint8_t systemNumber);

}  // namespace pelomar::otp
