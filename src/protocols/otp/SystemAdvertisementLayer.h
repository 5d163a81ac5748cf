#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/LayerErrorReporter.h"

namespace pelomar::otp {

inline constexpr std::size_t kSystemAdvertisementLayerHeaderSize = 9;
inline constexpr std::size_t kSystemAdvertisementLayerLengthOffset = 2;

// A request (no list read) or a reply with its valid system numbers.
struct SystemAdvertisementLayer {
    bool isRequest = true;
    std::vector<std::uint8_t> systemNumbers;
};

struct SystemAdvertisementLayerValidationError {
    // invalidSystemNumber is only ever reported, never returned.
    enum class Kind { invalidVector, invalidSystemNumber, unableToParse, insufficientLength, invalidLength,
                      invalidSystemNumbers };
    Kind kind;
    std::uint16_t vector = 0;       // invalidVector
    std::uint8_t systemNumber = 0;  // invalidSystemNumber
    std::string field{};              // unableToParse

    std::string logDescription() const;
    friend bool operator==(const SystemAdvertisementLayerValidationError&,
                           const SystemAdvertisementLayerValidationError&) = default;
};

// An empty list makes a request, any other a reply; numbers are written unchecked; Length 0.
Bytes buildSystemAdvertisementLayer(std::span<const std::uint8_t> systemNumbers);

// Numbers outside 1...200 are reported and dropped; the others keep their order.
Result<SystemAdvertisementLayer, SystemAdvertisementLayerValidationError>
parseSystemAdvertisementLayer(ByteView data, const LayerErrorReporter& report = {});

}  // namespace pelomar::otp
