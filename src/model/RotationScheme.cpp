/*
 * Maps rotation schemes to and from their stored numbers, menu titles and menu positions. The
 * lookups scan small constant tables, and the sorted list is what turns a scheme into a position
 * and back.
 */
#include "model/RotationScheme.h"

#include <algorithm>
#include <array>

namespace pelomar {

namespace {

struct RotationSchemeRow {
    RotationScheme scheme;
    std::string_view title;
};

constexpr std::array<RotationSchemeRow, 6> kRotationSchemes{{
    {RotationScheme::xyz, "XYZ"},
    {RotationScheme::xzy, "XZY"},
    {RotationScheme::yxz, "YXZ"},
    {RotationScheme::yzx, "YZX"},
    {RotationScheme::zxy, "ZXY"},
    {RotationScheme::zyx, "ZYX"},
}};

constexpr std::array<RotationScheme, 6> kAllCases{
    RotationScheme::xyz, RotationScheme::xzy, RotationScheme::yxz,
    RotationScheme::yzx, RotationScheme::zxy, RotationScheme::zyx,
};

}  // namespace

std::optional<RotationScheme> rotationSchemeFromRaw(std::int64_t raw) {
    for (RotationScheme scheme : kAllCases) {
        // The comparison is made in 64 bits, so an oversized number such as 4294967296 matches
        // nothing instead of being cut down to 0 and read as xyz.
        if (rawValue(scheme) == raw) return scheme;
    }
    return std::nullopt;
}

std::string_view title(RotationScheme scheme) {
    for (const RotationSchemeRow& row : kRotationSchemes) {
        if (row.scheme == scheme) return row.title;
    }
    // Reached only for a value outside the six rows; the title is then empty.
    return {};
}

std::span<const RotationScheme> rotationSchemeAllCases() {
    return kAllCases;
}

const std::vector<RotationScheme>& sortedRotationSchemes() {
    // A function-local static: initialised once, safely, by whichever thread comes first.
    static const std::vector<RotationScheme> sorted = [] {
        std::vector<RotationScheme> schemes(kAllCases.begin(), kAllCases.end());
        std::sort(schemes.begin(), schemes.end());
        return schemes;
    }();
    return sorted;
}

std::size_t indexOf(RotationScheme scheme) {
    const std::vector<RotationScheme>& sorted = sortedRotationSchemes();
    // For zxy the search stops at the fifth element, giving 4; a value not in the list would give
    // 6, one past the last position.
    return static_cast<std::size_t>(std::find(sorted.begin(), sorted.end(), scheme) - sorted.begin());
}

}  // namespace pelomar
