#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelomar {

// A count with its noun, singular for one: "1 result", "0 results", "2 results".
// The noun is given in the singular and takes a plain "s".
inline std::string counted(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text += noun;
    if (count != 1) text += "s";
    return text;
}

}  // namespace pelomar
