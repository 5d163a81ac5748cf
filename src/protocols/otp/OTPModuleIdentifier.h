#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pelomar::otp {

// Names a module type; manufacturer 0 is the standard's own.
struct OTPModuleIdentifier {
    std::uint16_t manufacturerID = 0;
    std::uint16_t moduleNumber = 0;

    // "manufacturer:module", e.g. 0:1 for the position module.
    std::string description() const;

    friend bool operator==(const OTPModuleIdentifier&, const OTPModuleIdentifier&) = default;
    friend auto operator<=>(const OTPModuleIdentifier&, const OTPModuleIdentifier&) = default;
};

// A consumer asked for a module type. Compared by identifier only, so a set holds one
// notification per identifier whatever its date.
struct ModuleIdentifierNotification {
    OTPModuleIdentifier moduleIdentifier;
    std::chrono::system_clock::time_point notified;

    friend bool operator==(const ModuleIdentifierNotification& a, const ModuleIdentifierNotification& b) {
        return a.moduleIdentifier == b.moduleIdentifier;
    }
    friend std::strong_ordering operator<=>(const ModuleIdentifierNotification& a,
                                            const ModuleIdentifierNotification& b) {
        return a.moduleIdentifier <=> b.moduleIdentifier;
    }
};

}  // namespace pelomar::otp

template <>
struct std::hash<pelomar::otp::OTPModuleIdentifier> {
    std::size_t operator()(const pelomar::otp::OTPModuleIdentifier& id) const noexcept {
        return std::hash<std::uint32_t>{}((std::uint32_t{id.manufacturerID} << 16) | id.moduleNumber);
    }
};

template <>
struct std::hash<pelomar::otp::ModuleIdentifierNotification> {
    std::size_t operator()(const pelomar::otp::ModuleIdentifierNotification& n) const noexcept {
        return std::hash<pelomar::otp::OTPModuleIdentifier>{}(n.moduleIdentifier);
    }
};
