#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

// One code point as its UTF-8 sequence starts at `offset`. Only well-formed sequences count:
// an overlong form, a surrogate, anything above U+10FFFF or a sequence cut short gives
// U+FFFD for its first byte alone.
struct UTF8CodePoint {
    char32_t value = 0;
    std::size_t size = 0;
    bool wellFormed = false;
};
UTF8CodePoint decodeUTF8(std::string_view text, std::size_t offset);

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text);
// The bytes as text, when they are well-formed UTF-8.
std::optional<std::string_view> utf8Text(std::span<const std::uint8_t> bytes);

// Each byte that is not part of a well-formed sequence becomes U+FFFD.
std::string repairedUTF8(std::string_view text);

// The end of the extended grapheme cluster that starts at `offset`, so a base letter stays
// with its combining marks and an emoji sequence stays whole. A byte that is not part of
// well-formed UTF-8 counts as a character of its own.
std::size_t nextGraphemeClusterBoundary(std::string_view text, std::size_t offset);

// The longest prefix of whole characters (grapheme clusters) of at most `maxBytes` bytes,
// so a cut name never ends inside a character.
std::string_view truncatedToUTF8Length(std::string_view text, std::size_t maxBytes);

// Without the NULs at the start and the end; NULs between other characters stay.
std::string_view trimmedNULs(std::string_view text);

}  // namespace pelomar
