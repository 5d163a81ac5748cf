#pragma once

#include <cstddef>
#include <string_view>

namespace pelomar {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text);

// The end of the extended grapheme cluster that starts at `offset`, so a base letter stays
// with its combining marks and an emoji sequence stays whole. A byte that is not part of
// well-formed UTF-8 counts as a character of its own.
std::size_t nextGraphemeClusterBoundary(std::string_view text, std::size_t offset);

}  // namespace pelomar
