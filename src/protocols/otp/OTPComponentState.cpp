/*
 * Converts component states to fixed texts and back, with rawText as the one table behind both
 * directions.
 */
#include "protocols/otp/OTPComponentState.h"

namespace pelomar::otp {

std::string_view rawText(OTPComponentState state) {
    switch (state) {
        case OTPComponentState::offline: return "offline";
        case OTPComponentState::advertising: return "advertising";
        case OTPComponentState::online: return "online";
    }
    return {};
}

// Tries each listed state in turn, so a new state must be added here too or its text will not be
// recognised.
std::optional<OTPComponentState> otpComponentStateFromRawText(std::string_view text) {
    for (auto state : {OTPComponentState::offline, OTPComponentState::advertising, OTPComponentState::online}) {
        if (rawText(state) == text) return state;
    }
    return std::nullopt;
}

}  // namespace pelomar::otp
