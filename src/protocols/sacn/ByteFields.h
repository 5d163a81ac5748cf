#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar::sacn {

// Every multi-byte number on the sACN wire is big-endian. Each reader gives no value when
// the buffer does not hold the whole field.
std::optional<std::uint8_t> readUInt8(std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint16_t> readUInt16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::optional<std::uint32_t> readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset);
// The 16 bytes in RFC 4122 order.
std::optional<Uuid> readUUID(std::span<const std::uint8_t> bytes, std::size_t offset);
// A fixed-width UTF-8 name field: cut at the first ill-formed sequence (or encoded U+FFFD),
// NULs trimmed from both ends, NULs inside kept.
std::optional<std::string> readPaddedString(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::size_t length);

void appendUInt16(std::vector<std::uint8_t>& bytes, std::uint16_t value);
void appendUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value);
void writeUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);

// The width of a source name field in the data framing and discovery framing layers.
inline constexpr std::size_t kSourceNameFieldLength = 64;

// The longest prefix of whole characters whose UTF-8 form has at most `length` bytes.
// Ill-formed input bytes count as U+FFFD.
std::string truncatedToUTF8Length(std::string_view text, std::size_t length);
// Exactly `length` bytes: the text truncated to at most `length` - 1 bytes, NUL-padded, so
// the field always ends with its terminating NUL.
std::vector<std::uint8_t> paddedStringData(std::string_view text, std::size_t length);

}  // namespace pelomar::sacn
