/*
 * Builds and reads the DMP layer, which carries a START code and slot values behind a fixed
 * header. Building writes the full 512-slot form only, while parsing accepts shorter layers too.
 * Both parsers share one set of checks: the copying one runs the in-place one and then copies the
 * values out of its view.
 */
#include "protocols/sacn/DMPLayer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "protocols/sacn/ByteFields.h"

namespace pelomar::sacn {

namespace {

using DMPError = DMPLayerValidationError;

Failure<DMPError> failDMPLayer(DMPError::Kind kind) { return fail(DMPError{kind, 0, 0, {}}); }

Failure<DMPError> unableToParseDMPLayer(std::string field) {
    return fail(DMPError{DMPError::Kind::unableToParse, 0, 0, std::move(field)});
}

// The START code plus 512 slot values, as the count covers both.
constexpr std::uint16_t kMaximumPropertyValueCount = 513;

}  // namespace

std::string DMPLayerValidationError::errorDescription() const {
    switch (kind) {
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in DMP Layer.";
        case Kind::invalidPropertyValueCount:
            return "Invalid Property Value Count " + std::to_string(propertyValueCount) + " in DMP Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in DMP Layer.";
        case Kind::lengthOutOfRange: return "Invalid Length for DMP Layer.";
        case Kind::invalidFlagsAndLength: return "Invalid Flags & Length in DMP Layer.";
        case Kind::invalidAddressPropertyBlock:
            return "Invalid Address Type & Data Type/First Property Address/Address Increment in DMP Layer.";
    }
    return {};
}

std::vector<std::uint8_t> buildDMPLayer(DMX::STARTCode startCode, std::span<const std::uint8_t> values) {
    if (values.size() != DMX::addressCount) throw std::invalid_argument("a DMP layer carries exactly 512 values");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kDMPLayerLength);
    // The top four bits, 0x7, are flags; the rest, 0x20B, is 523, the whole layer including these
    // two bytes. It must agree with kDMPLayerLength.
    appendUInt16(bytes, 0x720B);
    bytes.push_back(kDMPVector);
    bytes.insert(bytes.end(), kDMPAddressPropertyBlock.begin(), kDMPAddressPropertyBlock.end());
    appendUInt16(bytes, 0x0201);  // 512 values and the START code
    bytes.push_back(DMX::rawValue(startCode));
    bytes.insert(bytes.end(), values.begin(), values.end());
    return bytes;
}

Result<DMPLayer, DMPLayerValidationError> parseDMPLayer(std::span<const std::uint8_t> bytes) {
    auto view = parseDMPLayerInPlace(bytes);
    if (!view) return fail(view.error());
    return DMPLayer{view->startCode, {view->values.begin(), view->values.end()}};
}

Result<DMPLayerView, DMPLayerValidationError> parseDMPLayerInPlace(std::span<const std::uint8_t> bytes) {
    // Twelve bytes reach the START code at 10 and one value at 11. This check keeps the fixed
    // offsets below, the address block comparison and the count's subtraction within bounds.
    if (bytes.size() < kDMPLayerMinimumLength) return failDMPLayer(DMPError::Kind::lengthOutOfRange);
    const auto flagsAndLength = readUInt16(bytes, 0);
    // Only the low 12 bits are compared, so the flag bits may differ. The length must match
    // exactly, so a span with trailing bytes is refused.
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != bytes.size()) {
        return failDMPLayer(DMPError::Kind::invalidFlagsAndLength);
    }
    const auto vector = readUInt8(bytes, kDMPVectorOffset);
    if (!vector) return unableToParseDMPLayer("Vector");
    if (*vector != kDMPVector) return fail(DMPError{DMPError::Kind::invalidVector, *vector, 0, {}});
    if (!std::equal(kDMPAddressPropertyBlock.begin(), kDMPAddressPropertyBlock.end(),
                    bytes.begin() + kDMPAddressTypeOffset)) {
        return failDMPLayer(DMPError::Kind::invalidAddressPropertyBlock);
    }
    const auto count = readUInt16(bytes, kDMPPropertyValueCountOffset);
    if (!count) return unableToParseDMPLayer("Property Value Count");
    // A full layer leaves 523 - 10 = 513 bytes for the count, a 12-byte one only 2. Refusing zero
    // also keeps the `*count - 1` below from going negative and turning into a huge size.
    if (*count == 0 || *count > kMaximumPropertyValueCount || *count > bytes.size() - kDMPStartCodeOffset) {
        return fail(DMPError{DMPError::Kind::invalidPropertyValueCount, 0, *count, {}});
    }
    const auto rawStartCode = readUInt8(bytes, kDMPStartCodeOffset);
    const auto startCode = rawStartCode ? DMX::startCode(*rawStartCode) : std::nullopt;
    if (!startCode) return unableToParseDMPLayer("START Code");
    // The count includes the START code, hence one less: 513 gives 512 values and 1 gives an empty
    // span.
    return DMPLayerView{*startCode, bytes.subspan(kDMPValuesOffset, static_cast<std::size_t>(*count - 1))};
}

}  // namespace pelomar::sacn
