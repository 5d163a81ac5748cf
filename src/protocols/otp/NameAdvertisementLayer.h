#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/AddressPointDescription.h"
#include "protocols/otp/ByteCodec.h"

namespace pelomar::otp {

inline constexpr std::size_t kNameAdvertisementLayerHeaderSize = 9;
inline constexpr std::size_t kNameAdvertisementLayerLengthOffset = 2;

// A request (no list read) or a reply with its descriptions.
struct NameAdvertisementLayer {
    bool isRequest = true;
    std::vector<AddressPointDescription> addressPointDescriptions;
};

struct NameAdvertisementLayerValidationError {
    enum class Kind { invalidVector, unableToParse, insufficientLength, invalidLength,
                      invalidAddressPointDescriptions };
    Kind kind;
    std::uint16_t vector = 0;  // invalidVector
    std::string field{};         // unableToParse

    std::string logDescription() const;
    friend bool operator==(const NameAdvertisementLayerValidationError&,
                           const NameAdvertisementLayerValidationError&) = default;
};

// An empty list makes a request, any other a reply; Length 0.
Bytes buildNameAdvertisementLayer(std::span<const AddressPointDescription> descriptions);

// Entries cut short or with a name that is not UTF-8 are left out without a report.
Result<NameAdvertisementLayer, NameAdvertisementLayerValidationError> parseNameAdvertisementLayer(ByteView data);

}  // namespace pelomar::otp
