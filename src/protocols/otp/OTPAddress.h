#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/base/Result.h"
#include "protocols/otp/OTPPointValidationError.h"

namespace pelomar::otp {

// A point's address. Values outside the valid ranges can be held; the validating
// operations below reject them.
struct OTPAddress {
    std::uint8_t systemNumber = 0;
    std::uint16_t groupNumber = 0;
    std::uint32_t pointNumber = 0;

    // Validates system, then group, then point (the reverse of validateOTPAddress).
    static Result<OTPAddress, OTPPointValidationError> make(std::uint8_t systemNumber, std::uint16_t groupNumber,
                                                            std::uint32_t pointNumber);

    // "system/group/point" in plain decimal, e.g. 1/2/3.
    std::string description() const;

    friend bool operator==(const OTPAddress&, const OTPAddress&) = default;
    friend auto operator<=>(const OTPAddress&, const OTPAddress&) = default;
};

// Tests point, then group, then system, and fails with the first that is out of range.
Status<OTPPointValidationError> validateOTPAddress(const OTPAddress& address);

std::size_t hashOTPAddress(std::uint8_t systemNumber, std::uint16_t groupNumber, std::uint32_t pointNumber);

}  // namespace pelomar::otp

template <>
struct std::hash<pelomar::otp::OTPAddress> {
    std::size_t operator()(const pelomar::otp::OTPAddress& a) const noexcept {
        return pelomar::otp::hashOTPAddress(a.systemNumber, a.groupNumber, a.pointNumber);
    }
};
