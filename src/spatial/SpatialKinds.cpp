/*
 * Turns the spatial enums into names, axis flags and, for the rotation format, back from a stored
 * number.
 */
#include "spatial/SpatialKinds.h"

namespace pelomar {

std::string_view caseName(RotationFormat format) {
    switch (format) {
        case RotationFormat::degrees: return "degrees";
        case RotationFormat::radians: return "radians";
    }
    return "degrees";
}

RotationFormat rotationFormatFromStored(std::int64_t raw) {
    // Lenient on purpose of the fallback: 0, 2 and -1 all give degrees, so reading can't fail.
    return raw == 1 ? RotationFormat::radians : RotationFormat::degrees;
}

// Flags are in x, y, z order, so twoXZ gives {true, false, true}.
DimensionAxes axesOf(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX: return {true, false, false};
        case Dimensions::oneY: return {false, true, false};
        case Dimensions::oneZ: return {false, false, true};
        case Dimensions::twoXY: return {true, true, false};
        case Dimensions::twoXZ: return {true, false, true};
        case Dimensions::twoYZ: return {false, true, true};
        case Dimensions::threeXYZ: return {true, true, true};
    }
    // A value outside the enum counts as all three axes, in step with the "threeXYZ" fallback of
    // dimensionsCaseName.
    return {true, true, true};
}

std::string_view dimensionsCaseName(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX: return "oneX";
        case Dimensions::oneY: return "oneY";
        case Dimensions::oneZ: return "oneZ";
        case Dimensions::twoXY: return "twoXY";
        case Dimensions::twoXZ: return "twoXZ";
        case Dimensions::twoYZ: return "twoYZ";
        case Dimensions::threeXYZ: return "threeXYZ";
    }
    return "threeXYZ";
}

}  // namespace pelomar
