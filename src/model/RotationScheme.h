#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelomar {

// The order in which the three axis rotations combine. The raw value is stored in show
// files; the built-in comparisons of the enumeration order schemes by it.
enum class RotationScheme : int { xyz = 0, xzy = 1, yxz = 2, yzx = 3, zxy = 4, zyx = 5 };

std::optional<RotationScheme> rotationSchemeFromRaw(std::int64_t raw);
constexpr int rawValue(RotationScheme scheme) { return static_cast<int>(scheme); }

// The menu title: the case name in capitals.
std::string_view title(RotationScheme scheme);

// The six cases in raw-value order.
std::span<const RotationScheme> rotationSchemeAllCases();

// Every scheme in ascending order, built once on first use; the pop-up menus list it and map
// a chosen position back through it.
const std::vector<RotationScheme>& sortedRotationSchemes();

// The position of a scheme in sortedRotationSchemes(), which is its raw value.
std::size_t indexOf(RotationScheme scheme);

}  // namespace pelomar
