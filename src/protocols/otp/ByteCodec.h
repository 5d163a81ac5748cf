#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar::otp {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Component and point names travel in fields of this width.
inline constexpr std::size_t kNameFieldWidth = 32;

// Big-endian readers; each gives no value when the bytes asked for are not all there.
std::optional<std::uint8_t> readUInt8(ByteView bytes, std::size_t offset);
std::optional<std::uint16_t> readUInt16(ByteView bytes, std::size_t offset);
std::optional<std::uint32_t> readUInt32(ByteView bytes, std::size_t offset);
std::optional<std::int32_t> readInt32(ByteView bytes, std::size_t offset);
std::optional<std::uint64_t> readUInt64(ByteView bytes, std::size_t offset);
std::optional<Uuid> readUUID(ByteView bytes, std::size_t offset);
// UTF-8 with the NULs at both ends trimmed; no value when out of bounds or not UTF-8.
std::optional<std::string> readFixedText(ByteView bytes, std::size_t length, std::size_t offset);

// Flag i is bit i, bit 0 the least significant.
std::array<bool, 8> bitFlags(std::uint8_t byte);

void appendUInt8(Bytes& bytes, std::uint8_t value);
void appendUInt16(Bytes& bytes, std::uint16_t value);
void appendUInt32(Bytes& bytes, std::uint32_t value);
void appendInt32(Bytes& bytes, std::int32_t value);
void appendUInt64(Bytes& bytes, std::uint64_t value);
void appendUUID(Bytes& bytes, const Uuid& uuid);
void appendBytes(Bytes& bytes, ByteView more);

// Patch a field of an assembled message in place (lengths, folio, pages). An offset past
// the end is a programming error and throws std::out_of_range.
void writeUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
void writeUInt32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

// Exactly `length` bytes: the longest prefix of whole characters of at most `length` - 1
// bytes, then NULs, so the field always ends with its terminating NUL. A text that is not
// UTF-8 gives `length` zero bytes.
Bytes fixedWidthData(std::string_view text, std::size_t length);
// The longest prefix of whole characters whose UTF-8 form has at most `maxBytes` bytes.
std::string truncatedUTF8(std::string_view text, std::size_t maxBytes);

}  // namespace pelomar::otp
