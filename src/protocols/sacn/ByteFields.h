#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/ByteOrder.h"

namespace pelomar::sacn {

// The width of a source name field in the data framing and discovery framing layers.
inline constexpr std::size_t kSourceNameFieldLength = 64;

// A fixed-width UTF-8 name field: cut at the first ill-formed sequence (or encoded U+FFFD),
// NULs trimmed from both ends, NULs inside kept. No value when the bytes do not hold it.
std::optional<std::string> readPaddedString(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::size_t length);

// Exactly `length` bytes: the text with each ill-formed byte made U+FFFD, cut to whole
// characters of at most `length` - 1 bytes and NUL-padded, so the field always ends with its
// terminating NUL.
std::vector<std::uint8_t> paddedStringData(std::string_view text, std::size_t length);

}  // namespace pelomar::sacn
