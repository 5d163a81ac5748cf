#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

inline constexpr std::size_t kModuleAdvertisementLayerHeaderSize = 8;
inline constexpr std::size_t kModuleAdvertisementLayerLengthOffset = 2;

struct ModuleAdvertisementLayerValidationError {
    enum class Kind { invalidVector, unableToParse, insufficientLength, invalidLength, invalidModuleIdentifiers };
    Kind kind;
    std::uint16_t vector = 0;  // invalidVector
    std::string field{};         // unableToParse

    std::string logDescription() const;
    friend bool operator==(const ModuleAdvertisementLayerValidationError&,
                           const ModuleAdvertisementLayerValidationError&) = default;
};

// The identifiers a consumer wants, in the order given; Length 0.
Bytes buildModuleAdvertisementLayer(std::span<const OTPModuleIdentifier> moduleIdentifiers);

// At least one whole identifier, in wire order.
Result<std::vector<OTPModuleIdentifier>, ModuleAdvertisementLayerValidationError>
parseModuleAdvertisementLayer(ByteView data);

}  // namespace pelomar::otp
