#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPAddress.h"
#include "protocols/otp/OTPModule.h"
#include "protocols/otp/OTPPointValidationError.h"

namespace pelomar::otp {

// The point a consumer hands to its delegate. Compared, ordered and hashed by address only.
struct OTPPoint {
    OTPAddress address;
    std::uint8_t priority = 0;
    std::string name;
    std::vector<OTPModule> modules;
    std::optional<Uuid> cid;               // absent for a point merged from several producers
    std::optional<std::uint64_t> sampled;  // microseconds since the producer's time origin

    OTPPoint() = default;
    OTPPoint(OTPAddress pointAddress, std::uint8_t pointPriority, std::string pointName);

    friend bool operator==(const OTPPoint& a, const OTPPoint& b) { return a.address == b.address; }
    friend std::strong_ordering operator<=>(const OTPPoint& a, const OTPPoint& b) { return a.address <=> b.address; }
};

// A point as received from one producer. Equal by address and priority; ordered by address,
// then by priority descending, so a sorted list has each address's highest priority first.
struct ConsumerPoint {
    OTPAddress address;
    std::uint8_t priority = 0;
    std::string name;
    Bytes nameData;
    std::vector<OTPModule> modules;  // in wire order
    bool hasChanges = false;
    std::optional<std::uint64_t> sampled;
    std::optional<Uuid> cid;

    friend bool operator==(const ConsumerPoint& a, const ConsumerPoint& b) {
        return a.address == b.address && a.priority == b.priority;
    }
    friend std::strong_ordering operator<=>(const ConsumerPoint& a, const ConsumerPoint& b) {
        if (const auto byAddress = a.address <=> b.address; byAddress != 0) return byAddress;
        return b.priority <=> a.priority;
    }
};

// Change-only transform messages carry a point this many times after each change.
inline constexpr int kChangeTransmits = 4;

// A point a producer transmits, with the bookkeeping that decides when it is sent.
struct ProducerPoint {
    OTPAddress address;
    std::uint8_t priority = 0;
    std::string name;
    Bytes nameData;                  // `name` as a fixed-width name field
    std::vector<OTPModule> modules;  // in the order they were added
    bool hasChanges = true;
    bool hasRequestedModules = false;
    std::optional<std::uint64_t> sampled;  // absent while the point has no modules
    int changeTransmitsRemaining = kChangeTransmits;

    ProducerPoint(OTPAddress pointAddress, std::uint8_t pointPriority, std::string pointName);

    // `sampled` is the time of the change in microseconds since the producer's time origin.
    // Adding a module first adds default modules of the types it requires.
    Status<OTPPointValidationError> addModule(const OTPModule& module, std::uint64_t sampledTime);
    // Refused while a module of a type that requires this one is still in the point.
    Status<OTPPointValidationError> removeModule(OTPModuleIdentifier identifier);
    // Replaces the module of the same type; equal values still count as a change.
    Status<OTPPointValidationError> updateModule(const OTPModule& module, std::uint64_t sampledTime);

private:
    bool hasModule(OTPModuleIdentifier identifier) const;
    void markChanged();
};

// Whole microseconds from `origin` to `now`; 0 when the clock was set back before `origin`.
std::uint64_t microsecondsFromTimeOrigin(std::chrono::system_clock::time_point origin,
                                         std::chrono::system_clock::time_point now);

}  // namespace pelomar::otp

template <>
struct std::hash<pelomar::otp::OTPPoint> {
    std::size_t operator()(const pelomar::otp::OTPPoint& p) const noexcept {
        return std::hash<pelomar::otp::OTPAddress>{}(p.address);
    }
};

template <>
struct std::hash<pelomar::otp::ConsumerPoint> {
    std::size_t operator()(const pelomar::otp::ConsumerPoint& p) const noexcept {
        return std::hash<pelomar::otp::OTPAddress>{}(p.address) * 31u + p.priority;
    }
};
