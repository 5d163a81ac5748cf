#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"

namespace pelomar::otp {

inline constexpr std::size_t kAdvertisementLayerHeaderSize = 8;
// The assembler sets it to the advertisement layer's size, lower layer included, - 4.
inline constexpr std::size_t kAdvertisementLayerLengthOffset = 2;

struct AdvertisementLayer {
    enum class Vector : std::uint16_t { module = 1, name = 2, system = 3 };

    Vector vector = Vector::module;
    Bytes data;  // the module, name or system advertisement layer

    friend bool operator==(const AdvertisementLayer&, const AdvertisementLayer&) = default;
};

std::optional<AdvertisementLayer::Vector> advertisementLayerVector(std::uint16_t raw);

struct AdvertisementLayerValidationError {
    enum class Kind { invalidVector, unableToParse, insufficientLength, invalidLength };
    Kind kind;
    std::uint16_t vector = 0;  // invalidVector
    std::string field{};         // unableToParse

    std::string logDescription() const;
    friend bool operator==(const AdvertisementLayerValidationError&,
                           const AdvertisementLayerValidationError&) = default;
};

// The 8-byte header with Length 0.
Bytes buildAdvertisementLayer(AdvertisementLayer::Vector kind);

// Length must cover exactly the rest of the layer.
Result<AdvertisementLayer, AdvertisementLayerValidationError> parseAdvertisementLayer(ByteView data);

}  // namespace pelomar::otp
