/*
 * Maps each IP mode to its text and back; parsing compares with what text() returns, so both
 * directions agree, and unknown or differently cased text gives no mode.
 */
#include "protocols/otp/OTPIPMode.h"

namespace pelomar::otp {

std::string_view text(OTPIPMode mode) {
    switch (mode) {
        case OTPIPMode::ipv4Only: return "OTP-4";
        case OTPIPMode::ipv6Only: return "OTP-6";
        case OTPIPMode::ipv4And6: return "OTP-4/6";
    }
    return {};
}

std::optional<OTPIPMode> otpIPModeFromText(std::string_view value) {
    for (OTPIPMode mode : kAllOTPIPModes) {
        if (text(mode) == value) return mode;
    }
    return std::nullopt;
}

std::array<std::string_view, 3> allOTPIPModeTexts() {
    return {text(OTPIPMode::ipv4Only), text(OTPIPMode::ipv6Only), text(OTPIPMode::ipv4And6)};
}

}  // namespace pelomar::otp
