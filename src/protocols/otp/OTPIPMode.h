#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pelomar::otp {

// Which IP versions a component uses; the text is also its stored raw value.
enum class OTPIPMode { ipv4Only, ipv6Only, ipv4And6 };

inline constexpr std::array<OTPIPMode, 3> kAllOTPIPModes = {OTPIPMode::ipv4Only, OTPIPMode::ipv6Only,
                                                            OTPIPMode::ipv4And6};

std::string_view text(OTPIPMode mode);
// Only the three exact texts give a mode.
std::optional<OTPIPMode> otpIPModeFromText(std::string_view text);
// The texts of all modes, in case order.
std::array<std::string_view, 3> allOTPIPModeTexts();

}  // namespace pelomar::otp
