/*
 * Builds log text for model values. Composite values join the texts of their fields, each made by
 * the logValueText overload for that field's type, so number formatting stays in one place.
 * Enumerations give a fixed word, taken from a switch or from the type's own name function.
 */
#include "model/LogText.h"

#include <cctype>

#include "app/General/LogLines.h"

namespace pelomar {

std::string logValueText(const Pose& pose) {
    return "Pose(x: " + logValueText(pose.x) + ", y: " + logValueText(pose.y) + ", z: " + logValueText(pose.z) +
           ", rX: " + logValueText(pose.rX) + ", rY: " + logValueText(pose.rY) + ", rZ: " + logValueText(pose.rZ) +
           ")";
}

std::string logValueText(RotationScheme scheme) {
    std::string text(title(scheme));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string logValueText(const ClosedRange& range) {
    return logValueText(range.lower) + "..." + logValueText(range.upper);
}

std::string logValueText(const HangToFocus& offset) {
    return "x: " + logValueText(offset.x) + ", y: " + logValueText(offset.y) + ", z: " + logValueText(offset.z);
}

std::string logValueText(OutputSystemType type) { return std::string(caseName(type)); }

std::string logValueText(ConversionTypeGroup group) {
    switch (group) {
        case ConversionTypeGroup::array: return "array";
        case ConversionTypeGroup::map: return "map";
        case ConversionTypeGroup::sourceTarget: return "sourceTarget";
    }
    // Only a value outside the enumerators gets here, and it logs as empty text.
    return {};
}

std::string logValueText(Dimensions dimensions) {
    switch (dimensions) {
        case Dimensions::oneX: return "oneX";
        case Dimensions::oneY: return "oneY";
        case Dimensions::oneZ: return "oneZ";
        case Dimensions::twoXY: return "twoXY";
        case Dimensions::twoXZ: return "twoXZ";
        case Dimensions::twoYZ: return "twoYZ";
        case Dimensions::threeXYZ: return "threeXYZ";
    }
    return {};
}

}  // namespace pelomar
