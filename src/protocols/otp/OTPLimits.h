/*
 * Gives the bounds of addresses and priorities and one check for each, so that callers such as the
 * reference frame parser share them; both ends are inclusive, and 0 is no valid system, group or
 * point number.
 */
#pragma once

#include <cstdint>

namespace pelomar::otp {

// Valid ranges of an address and of a point's priority.
inline constexpr std::uint8_t kMinSystemNumber = 1;
inline constexpr std::uint8_t kMaxSystemNumber = 200;
inline constexpr std::uint16_t kMinGroupNumber = 1;
inline constexpr std::uint16_t kMaxGroupNumber = 60000;
inline constexpr std::uint32_t kMinPointNumber = 1;
inline constexpr std::uint32_t kMaxPointNumber = 4'000'000'000;
inline constexpr std::uint8_t kMinPriority = 0;
inline constexpr std::uint8_t kMaxPriority = 200;

constexpr bool isValidSystemNumber(std::uint8_t n) { return n >= kMinSystemNumber && n <= kMaxSystemNumber; }
constexpr bool isValidGroupNumber(std::uint16_t n) { return n >= kMinGroupNumber && n <= kMaxGroupNumber; }
constexpr bool isValidPointNumber(std::uint32_t n) { return n >= kMinPointNumber && n <= kMaxPointNumber; }
// Needs no lower test, as an unsigned value cannot be below 0.
constexpr bool isValidPriority(std::uint8_t p) { return p <= kMaxPriority; }

}  // namespace pelomar::otp
