/*
 * Checks that IP modes and their texts map one to one: the list order is fixed, listed modes read
 * back from their own text, and near misses in case or punctuation give nullopt.
 */
#include "protocols/otp/OTPIPMode.h"

#include <gtest/gtest.h>

namespace pelomar::otp {
namespace {

TEST(OTPIPMode, TextsRoundTripAndNothingElseGivesAMode) {
    EXPECT_EQ(allOTPIPModeTexts(), (std::array<std::string_view, 3>{"OTP-4", "OTP-6", "OTP-4/6"}));
    for (OTPIPMode mode : kAllOTPIPModes) EXPECT_EQ(otpIPModeFromText(text(mode)), mode);
    EXPECT_EQ(otpIPModeFromText("OTP-4/6"), OTPIPMode::ipv4And6);
    EXPECT_EQ(otpIPModeFromText("OTP-46"), std::nullopt);
    EXPECT_EQ(otpIPModeFromText(""), std::nullopt);
    EXPECT_EQ(otpIPModeFromText("otp-4"), std::nullopt);
}

}  // namespace
}  // namespace pelomar::otp
