/*
 * Builds multicast address text whose last part is the system number.
 */
#include "protocols/otp/OTPMulticastGroups.h"

namespace pelomar::otp {

std::string transformGroupIPv4(std::uint8_t systemNumber) {
    return "239.159.1." + std::to_string(systemNumber);
}

std::string transformGroupIPv6(std::uint8_t systemNumber) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string group = "ff18::9f:00:01:";
    // High nibble first, always two digits: 10 gives 0A, 200 gives C8.
    group += kDigits[systemNumber >> 4];
    group += kDigits[systemNumber & 0x0F];
    return group;
}

}  // namespace pelomar::otp
