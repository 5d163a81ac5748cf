/*
 * Checks, prints and hashes point addresses made of a system, a group and a point number. Both
 * validators use the same range tests but in opposite order, so an address with several bad parts
 * gets a different error from each.
 */
#include "protocols/otp/OTPAddress.h"

#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {

Result<OTPAddress, OTPPointValidationError> OTPAddress::make(std::uint8_t system, std::uint16_t group,
                                                             std::uint32_t point) {
    using Kind = OTPPointValidationError::Kind;
    // The first bad number decides the error: if system and point are both out of range, only the
    // system is reported.
    if (!isValidSystemNumber(system)) return fail(OTPPointValidationError{Kind::invalidSystemNumber});
    if (!isValidGroupNumber(group)) return fail(OTPPointValidationError{Kind::invalidGroupNumber});
    if (!isValidPointNumber(point)) return fail(OTPPointValidationError{Kind::invalidPointNumber});
    return OTPAddress{system, group, point};
}

std::string OTPAddress::description() const {
    return std::to_string(systemNumber) + "/" + std::to_string(groupNumber) + "/" + std::to_string(pointNumber);
}

Status<OTPPointValidationError> validateOTPAddress(const OTPAddress& address) {
    using Kind = OTPPointValidationError::Kind;
    if (!isValidPointNumber(address.pointNumber)) return fail(OTPPointValidationError{Kind::invalidPointNumber});
    if (!isValidGroupNumber(address.groupNumber)) return fail(OTPPointValidationError{Kind::invalidGroupNumber});
    if (!isValidSystemNumber(address.systemNumber)) return fail(OTPPointValidationError{Kind::invalidSystemNumber});
    return Ok{};
}

// Equal addresses must hash alike, so exactly the compared fields go in. Address 1/2/3 packs to
// 0x0001000200000003. Each field is widened to 64 bits before its shift, as a shift by 48 would
// overrun an int.
std::size_t hashOTPAddress(std::uint8_t systemNumber, std::uint16_t groupNumber, std::uint32_t pointNumber) {
    // The three fields in order, packed without overlap.
    const std::uint64_t packed = (std::uint64_t{systemNumber} << 48) | (std::uint64_t{groupNumber} << 32) | pointNumber;
    return std::hash<std::uint64_t>{}(packed);
}

}  // namespace pelomar::otp
