#pragma once

#include <string>
#include <vector>

#include "protocols/otp/OTPIPMode.h"

namespace pelomar::otp {

// The families a peer has been heard on, once a datagram of the given family arrived.
constexpr OTPIPMode mergedIPMode(OTPIPMode mode, bool isIPv6) {
    if (mode == OTPIPMode::ipv4And6) return mode;
    if (mode == OTPIPMode::ipv4Only) return isIPv6 ? OTPIPMode::ipv4And6 : mode;
    return isIPv6 ? mode : OTPIPMode::ipv4And6;
}

// The mode of a peer first heard by one datagram.
constexpr OTPIPMode familyMode(bool isIPv6) {
    return isIPv6 ? OTPIPMode::ipv6Only : OTPIPMode::ipv4Only;
}

// The union of `addresses` and `host`, ascending, without duplicates.
std::vector<std::string> addressesWith(const std::vector<std::string>& addresses, const std::string& host);
bool containsAddress(const std::vector<std::string>& addresses, const std::string& host);

}  // namespace pelomar::otp
