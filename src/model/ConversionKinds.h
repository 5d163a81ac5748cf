#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelomar {

// How a conversion's value is computed. The raw value is stored in show files.
enum class ConversionType : int {
    array = 0,
    arrayIntensity = 1,
    map = 2,
    mapIntensity = 3,
    sourceTargetPanTilt = 4,
    sourceTargetDistance = 5,
    sourceTargetDistanceIntensity = 6,
};

// The families of types that menus and capture sets offer. Raw value 2 was never a group.
enum class ConversionTypeGroup : int { array = 0, map = 1, sourceTarget = 3 };

// Which input axes a conversion uses.
enum class Dimensions : int {
    oneX = 0,
    oneY = 1,
    oneZ = 2,
    twoXY = 3,
    twoXZ = 4,
    twoYZ = 5,
    threeXYZ = 6,
};

// Which universe/address pair of a conversion an operation changes.
enum class AddressType { control, coordinateIdentifier, output };

struct ConversionTypeRow {
    std::string_view title;
    ConversionType type;
    std::string_view shortTitle;
};

struct ConversionTypeGroupRow {
    std::string_view title;
    std::string_view shortTitle;
    ConversionTypeGroup group;
};

struct DimensionsRow {
    std::string_view title;
    Dimensions dimensions;
};

// The static tables, in case order. A value's title is that of the first row naming it.
std::span<const ConversionTypeRow> conversionTypeTable();
std::span<const ConversionTypeGroupRow> conversionTypeGroupTable();
std::span<const DimensionsRow> dimensionsTable();

// A raw value without a case gives no value.
std::optional<ConversionType> conversionTypeFromRaw(std::int64_t raw);
std::optional<ConversionTypeGroup> conversionTypeGroupFromRaw(std::int64_t raw);
std::optional<Dimensions> dimensionsFromRaw(std::int64_t raw);

constexpr int rawValue(ConversionType type) { return static_cast<int>(type); }
constexpr int rawValue(ConversionTypeGroup group) { return static_cast<int>(group); }
// Also the dimensions' menu index.
constexpr int rawValue(Dimensions dimensions) { return static_cast<int>(dimensions); }

std::string_view title(ConversionType type);
// Array Intensity, Map Intensity and 3D Distance Intensity: their values are percentages of
// the received level. Inline: the output pass asks for each conversion it evaluates.
inline bool isIntensity(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistanceIntensity;
}
std::string_view shortTitle(ConversionType type);
std::string_view title(ConversionTypeGroup group);
std::string_view shortTitle(ConversionTypeGroup group);
std::string_view title(Dimensions dimensions);

// The group's row in conversionTypeGroupTable().
std::size_t indexOf(ConversionTypeGroup group);

// The corner indices (0...26) the dimensions use, ascending. Level 0 (minimum), 1 (50 %) or
// 2 (maximum) per axis gives the grid node (x, z, y) the index x + 3z + 9y.
std::span<const int> indexSetRows(Dimensions dimensions);
int calibrationPointsNeeded(Dimensions dimensions);

}  // namespace pelomar
