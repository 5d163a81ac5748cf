#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/LayerErrorReporter.h"
#include "protocols/otp/OTPModule.h"
#include "protocols/otp/PointLayer.h"

namespace pelomar::otp {

inline constexpr std::size_t kTransformLayerHeaderSize = 18;
// The sender sets it to the transform layer's size, point layers included, - 4.
inline constexpr std::size_t kTransformLayerLengthOffset = 2;

struct TransformLayer {
    std::uint8_t systemNumber = 0;
    std::uint64_t timestamp = 0;
    std::vector<PointLayer> pointLayers;  // in the order received
    bool fullPointSet = false;

    friend bool operator==(const TransformLayer&, const TransformLayer&) = default;
};

struct TransformLayerValidationError {
    enum class Kind { invalidLength, invalidVector, invalidSystemNumber, unableToParse, insufficientLength };
    Kind kind;
    std::uint16_t length = 0;        // invalidLength
    std::uint16_t vector = 0;        // invalidVector
    std::uint8_t systemNumber = 0;   // invalidSystemNumber
    std::string field{};               // unableToParse

    std::string logDescription() const;
    friend bool operator==(const TransformLayerValidationError&, const TransformLayerValidationError&) = default;
};

// The 18-byte header with Length 0; the point layers follow it.
Bytes buildTransformLayer(std::uint8_t systemNumber, std::uint64_t timestamp, bool fullPointSet);

// Only a bad header fails the message. Bad point layers are reported and skipped where their
// size is known; otherwise the points read so far are returned.
Result<TransformLayer, TransformLayerValidationError> parseTransformLayer(ByteView data,
                                                                          std::span<const OTPModuleType> moduleTypes,
                                                                          const LayerErrorReporter& report = {},
                                                                          ModuleLists* spareLists = nullptr);

}  // namespace pelomar::otp
