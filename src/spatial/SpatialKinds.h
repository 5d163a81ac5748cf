#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/ConversionKinds.h"

namespace pelomar {

// How a coordinate's rotation axis is given; the raw value is stored in show files.
enum class RotationFormat : int { degrees = 0, radians = 1 };

std::string_view caseName(RotationFormat format);
// 1 is radians; every other stored value reads as degrees.
RotationFormat rotationFormatFromStored(std::int64_t raw);

// The axes of a coordinate's dimensions: the ones every zone test compares.
struct DimensionAxes {
    bool x = false;
    bool y = false;
    bool z = false;
    friend bool operator==(const DimensionAxes&, const DimensionAxes&) = default;
};
DimensionAxes axesOf(Dimensions dimensions);

// The case name the change lines print ("oneX" ... "threeXYZ").
std::string_view dimensionsCaseName(Dimensions dimensions);

}  // namespace pelomar
