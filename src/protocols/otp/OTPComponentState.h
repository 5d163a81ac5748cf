#pragma once

#include <optional>
#include <string_view>

namespace pelomar::otp {

enum class OTPComponentState { offline, advertising, online };

std::string_view rawText(OTPComponentState state);
// Exact, case-sensitive match of the whole text; anything else gives no state.
std::optional<OTPComponentState> otpComponentStateFromRawText(std::string_view text);

}  // namespace pelomar::otp
