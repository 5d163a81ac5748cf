#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/LayerErrorReporter.h"
#include "protocols/otp/OTPModule.h"

namespace pelomar::otp {

inline constexpr std::size_t kPointLayerHeaderSize = 24;
// The sender sets it to the point layer's size, module layers included, - 4.
inline constexpr std::size_t kPointLayerLengthOffset = 2;
inline constexpr std::uint16_t kPointLayerMinimumLength = 20;

struct PointLayer {
    std::uint8_t priority = 0;
    std::uint16_t groupNumber = 0;
    std::uint32_t pointNumber = 0;
    std::uint64_t timestamp = 0;
    std::vector<OTPModule> modules;  // in the order received

    friend bool operator==(const PointLayer&, const PointLayer&) = default;
};

struct ParsedPointLayer {
    PointLayer pointLayer;
    std::size_t length = 0;  // Length + 4, however the module list ended
};

struct PointLayerValidationError {
    enum class Kind { insufficientLength, invalidLength, invalidVector, invalidPriority, invalidPointNumber,
                      invalidGroupNumber, unableToParse };
    Kind kind;
    std::size_t bytesAvailable = 0;   // insufficientLength
    std::uint16_t lengthField = 0;    // invalidLength: the Length read
    std::uint16_t vector = 0;         // invalidVector
    std::uint8_t priority = 0;        // invalidPriority
    std::uint32_t pointNumber = 0;    // invalidPointNumber
    std::uint16_t groupNumber = 0;    // invalidGroupNumber
    std::string field{};                // unableToParse
    // The point layer's whole size, to step over it; set once the Length was read, except
    // for invalidLength. Never part of the text.
    std::optional<std::uint32_t> length{};

    std::string logDescription() const;
    friend bool operator==(const PointLayerValidationError&, const PointLayerValidationError&) = default;
};

// The 24-byte header with Length 0; the module layers follow it.
Bytes buildPointLayer(std::uint8_t priority, std::uint16_t groupNumber, std::uint32_t pointNumber,
                      std::uint64_t timestamp);
// The same into the first 24 bytes of `out`.
void writePointLayer(std::span<std::uint8_t> out, std::uint8_t priority, std::uint16_t groupNumber,
                     std::uint32_t pointNumber, std::uint64_t timestamp);

// Emptied module lists a receiver keeps for the next parse, which takes them from the back,
// so a steady stream of points allocates none.
using ModuleLists = std::vector<std::vector<OTPModule>>;

// `data` starts at the point layer and may run on past it. Bad module layers are reported
// and skipped; modules of types not in `moduleTypes` are skipped silently.
Result<ParsedPointLayer, PointLayerValidationError> parsePointLayer(ByteView data,
                                                                    std::span<const OTPModuleType> moduleTypes,
                                                                    const LayerErrorReporter& report = {},
                                                                    ModuleLists* spareLists = nullptr);

}  // namespace pelomar::otp
