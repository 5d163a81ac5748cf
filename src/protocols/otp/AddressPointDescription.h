#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPAddress.h"

namespace pelomar::otp {

// An address with the name of the point there, as name advertisements carry it.
// Equality, order and hash take the address only: a set holds one entry per address.
struct AddressPointDescription {
    std::uint8_t systemNumber = 0;
    std::uint16_t groupNumber = 0;
    std::uint32_t pointNumber = 0;
    std::string pointName;

    OTPAddress address() const { return {systemNumber, groupNumber, pointNumber}; }

    friend bool operator==(const AddressPointDescription& a, const AddressPointDescription& b) {
        return a.address() == b.address();
    }
    friend std::strong_ordering operator<=>(const AddressPointDescription& a, const AddressPointDescription& b) {
        return a.address() <=> b.address();
    }
};

inline constexpr std::size_t kAddressPointDescriptionSize = 39;

void appendAddressPointDescription(Bytes& bytes, const AddressPointDescription& description);
// No value when the entry is cut short or its name is not UTF-8.
std::optional<AddressPointDescription> readAddressPointDescription(ByteView bytes, std::size_t offset);

}  // namespace pelomar::otp

template <>
struct std::hash<pelomar::otp::AddressPointDescription> {
    std::size_t operator()(const pelomar::otp::AddressPointDescription& d) const noexcept {
        return pelomar::otp::hashOTPAddress(d.systemNumber, d.groupNumber, d.pointNumber);
    }
};
