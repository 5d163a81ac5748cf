#pragma once

#include <string>
#include <string_view>

namespace pelomar {

// Literal, case-sensitive replacement of every occurrence, left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to);
// Without the blanks and tabs at both ends: the Unicode space separators and the tab,
// line breaks kept.
std::string trimmedBlanks(std::string_view text);
// The user's locale's case-insensitive order (accents still count): -1, 0 or 1.
int compareCaseInsensitive(std::string_view a, std::string_view b);
// Full Unicode lower case, the same in every locale ("ÉCLAT" gives "éclat").
std::string lowercased(std::string_view text);

}  // namespace pelomar
