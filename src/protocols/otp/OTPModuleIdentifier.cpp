/*
 * Formats an identifier as unpadded decimal text, manufacturer before module number.
 */
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

std::string OTPModuleIdentifier::description() const {
    return std::to_string(manufacturerID) + ":" + std::to_string(moduleNumber);
}

}  // namespace pelomar::otp
