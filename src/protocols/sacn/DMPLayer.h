#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/sacn/DMX.h"

namespace pelomar::sacn {

// Offsets within the layer, which starts at datagram byte 115.
inline constexpr std::size_t kDMPLayerLength = 523;  // as built: START code and 512 values
inline constexpr std::size_t kDMPLayerMinimumLength = 12;
inline constexpr std::size_t kDMPVectorOffset = 2;
inline constexpr std::size_t kDMPAddressTypeOffset = 3;
inline constexpr std::size_t kDMPPropertyValueCountOffset = 8;
inline constexpr std::size_t kDMPStartCodeOffset = 10;
inline constexpr std::size_t kDMPValuesOffset = 11;  // slot n's value at 11 + n

inline constexpr std::uint8_t kDMPVector = 0x02;  // set property
// Address type and data type, first property address 0, address increment 1.
inline constexpr std::array<std::uint8_t, 5> kDMPAddressPropertyBlock{0xA1, 0x00, 0x00, 0x00, 0x01};

struct DMPLayer {
    DMX::STARTCode startCode = DMX::STARTCode::null;
    std::vector<std::uint8_t> values;  // slot 1 first; bytes past the count are not kept
    friend bool operator==(const DMPLayer&, const DMPLayer&) = default;
};

// The same read in place: `values` points into the datagram, valid while it is.
struct DMPLayerView {
    DMX::STARTCode startCode = DMX::STARTCode::null;
    std::span<const std::uint8_t> values;
};

struct DMPLayerValidationError {
    enum class Kind {
        invalidVector,
        invalidPropertyValueCount,
        unableToParse,
        lengthOutOfRange,
        invalidFlagsAndLength,
        invalidAddressPropertyBlock,
    };
    Kind kind = Kind::lengthOutOfRange;
    std::uint8_t vector = 0;               // invalidVector
    std::uint16_t propertyValueCount = 0;  // invalidPropertyValueCount
    std::string field;                     // unableToParse

    std::string errorDescription() const;
    friend bool operator==(const DMPLayerValidationError&, const DMPLayerValidationError&) = default;
};

// The 523-byte layer; its header is fixed for 512 values, so it throws
// std::invalid_argument for any other count.
std::vector<std::uint8_t> buildDMPLayer(DMX::STARTCode startCode, std::span<const std::uint8_t> values);

// Checks in a fixed order: length, flags and length, vector, address and data type block,
// property value count, START code. A count beyond the layer refuses the whole layer.
Result<DMPLayer, DMPLayerValidationError> parseDMPLayer(std::span<const std::uint8_t> bytes);
// The same checks, copying nothing.
Result<DMPLayerView, DMPLayerValidationError> parseDMPLayerInPlace(std::span<const std::uint8_t> bytes);

}  // namespace pelomar::sacn
