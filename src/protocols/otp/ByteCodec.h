#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/ByteOrder.h"

namespace pelomar::otp {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Component and point names travel in fields of this width.
inline constexpr std::size_t kNameFieldWidth = 32;

// UTF-8 with the NULs at both ends trimmed; no value when out of bounds or not UTF-8.
std::optional<std::string> readFixedText(ByteView bytes, std::size_t offset, std::size_t length);

// Flag i is bit i, bit 0 the least significant.
constexpr std::array<bool, 8> bitFlags(std::uint8_t byte) {
    const auto bit = [byte](int i) { return ((byte >> i) & 1) != 0; };
    return {bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6), bit(7)};
}

// Exactly `length` bytes: the longest prefix of whole characters of at most `length` bytes,
// then NULs up to the width (none when the prefix fills it). A text that is not UTF-8 gives
// `length` zero bytes.
Bytes fixedWidthData(std::string_view text, std::size_t length);

}  // namespace pelomar::otp
