#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"

namespace pelomar::sacn {

// Offsets within the discovery framing layer, which starts at datagram byte 38.
inline constexpr std::size_t kUniverseDiscoveryFramingLayerLength = 74;  // without the discovery layer
inline constexpr std::size_t kUniverseDiscoveryFramingVectorOffset = 2;
inline constexpr std::size_t kUniverseDiscoveryFramingSourceNameOffset = 6;
// Offsets within the discovery layer, which starts at datagram byte 112.
inline constexpr std::size_t kUniverseDiscoveryLayerHeaderLength = 8;
inline constexpr std::size_t kUniverseDiscoveryVectorOffset = 2;
inline constexpr std::size_t kUniverseDiscoveryPageOffset = 6;
inline constexpr std::size_t kUniverseDiscoveryLastPageOffset = 7;

// A sender fills pages of at most 512 universes; the 12-bit length field allows 2043.
inline constexpr std::size_t kUniversesPerDiscoveryPage = 512;
inline constexpr std::size_t kMaximumUniversesPerDiscoveryLayer = 2043;

struct UniverseDiscoveryFramingLayer {
    std::string sourceName;
    std::vector<std::uint8_t> data;  // the discovery layer: layer bytes 74 to the end
    friend bool operator==(const UniverseDiscoveryFramingLayer&, const UniverseDiscoveryFramingLayer&) = default;
};

struct UniverseDiscoveryLayer {
    std::uint8_t page = 0;
    std::uint8_t lastPage = 0;
    std::vector<std::uint16_t> universes;  // as received: order and range are the receiver's concern
    friend bool operator==(const UniverseDiscoveryLayer&, const UniverseDiscoveryLayer&) = default;
};

struct UniverseDiscoveryFramingLayerValidationError {
    enum class Kind { invalidVector, unableToParse, lengthOutOfRange, invalidFlagsAndLength };
    Kind kind = Kind::lengthOutOfRange;
    std::uint32_t vector = 0;  // invalidVector
    std::string field;         // unableToParse: "Vector" or "Source Name"

    std::string errorDescription() const;
    friend bool operator==(const UniverseDiscoveryFramingLayerValidationError&,
                           const UniverseDiscoveryFramingLayerValidationError&) = default;
};

struct UniverseDiscoveryLayerValidationError {
    enum class Kind { invalidVector, unableToParse, lengthOutOfRange, invalidFlagsAndLength, invalidUniverseNumbers };
    Kind kind = Kind::lengthOutOfRange;
    std::uint32_t vector = 0;  // invalidVector
    std::string field;         // unableToParse: "Vector", "Page" or "Last Page"

    std::string errorDescription() const;
    friend bool operator==(const UniverseDiscoveryLayerValidationError&,
                           const UniverseDiscoveryLayerValidationError&) = default;
};

// The 74 layer bytes with 0x0000 as flags and length: the sender writes it once the
// discovery layer is appended. Throws std::invalid_argument unless the name field has 64
// bytes.
std::vector<std::uint8_t> buildUniverseDiscoveryFramingLayer(std::span<const std::uint8_t> nameData);
// 8 + 2 per universe bytes; throws std::invalid_argument above 2043 universes.
std::vector<std::uint8_t> buildUniverseDiscoveryLayer(std::uint8_t page, std::uint8_t lastPage,
                                                      std::span<const std::uint16_t> universes);

// Checks in a fixed order: length, flags and length, vector, source name.
Result<UniverseDiscoveryFramingLayer, UniverseDiscoveryFramingLayerValidationError>
parseUniverseDiscoveryFramingLayer(std::span<const std::uint8_t> bytes);
// Checks in a fixed order: length, flags and length, vector, page, last page, an even
// count of universe bytes.
Result<UniverseDiscoveryLayer, UniverseDiscoveryLayerValidationError>
parseUniverseDiscoveryLayer(std::span<const std::uint8_t> bytes);

}  // namespace pelomar::sacn
