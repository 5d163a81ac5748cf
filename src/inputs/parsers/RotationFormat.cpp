/*
 * Turns raw values into rotation formats and formats into menu places, hands out the fixed axis
 * label tables, and archives a position through its wrapper. The wrapper's decode and encode share
 * four key strings, so a key changed in one must change in the other.
 */
#include "inputs/parsers/RotationFormat.h"

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

namespace pelomar {

namespace {

constexpr std::array<RotationFormat, 2> kFormats{RotationFormat::degrees, RotationFormat::radians};
constexpr std::array<std::string_view, 3> kAxisLabels{"X", "Y", "Z"};
constexpr std::array<std::string_view, 6> kAxisLabelsWithRotation{"X", "Y", "Z", "X Rot", "Y Rot", "Z Rot"};

}  // namespace

// Checks the number instead of casting it, so a raw value such as 2 gives nullopt and not a format
// without an enumerator.
std::optional<RotationFormat> rotationFormat(std::int64_t rawValue) {
    if (rawValue == 0) return RotationFormat::degrees;
    if (rawValue == 1) return RotationFormat::radians;
    return std::nullopt;
}

const std::array<RotationFormat, 2>& allRotationFormats() { return kFormats; }

// Must agree with the order of kFormats: degrees at 0, radians at 1.
std::size_t menuIndex(RotationFormat format) { return format == RotationFormat::degrees ? 0 : 1; }

const std::array<std::string_view, 3>& axisLabels() { return kAxisLabels; }
const std::array<std::string_view, 6>& axisLabelsWithRotation() { return kAxisLabelsWithRotation; }

std::shared_ptr<Position::HelperClass> Position::HelperClass::decode(archive::KeyedUnarchiver& coder) {
    return std::make_shared<HelperClass>(Position{coder.decodeInteger("identifier"), coder.decodeFloat("x"),
                                                  coder.decodeFloat("y"), coder.decodeFloat("z")});
}

std::vector<std::string> Position::HelperClass::archiveClassChain() const {
    return {std::string(kArchivedClassName), "NSObject"};
}

void Position::HelperClass::encode(archive::KeyedArchiver& coder) const {
    coder.encodeInteger("identifier", position_.identifier);
    coder.encodeFloat("x", position_.x);
    coder.encodeFloat("y", position_.y);
    coder.encodeFloat("z", position_.z);
}

}  // namespace pelomar
