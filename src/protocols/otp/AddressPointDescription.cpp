/*
 * Packs a point's address and name into one fixed-layout entry and unpacks it again, with the
 * system at byte 0, group at 1, point at 3 and name from 7 in both directions.
 */
#include "protocols/otp/AddressPointDescription.h"

namespace pelomar::otp {

void appendAddressPointDescription(Bytes& bytes, const AddressPointDescription& description) {
    appendUInt8(bytes, description.systemNumber);
    appendUInt16(bytes, description.groupNumber);
    appendUInt32(bytes, description.pointNumber);
    appendBytes(bytes, fixedWidthData(description.pointName, kNameFieldWidth));
}

std::optional<AddressPointDescription> readAddressPointDescription(ByteView bytes, std::size_t offset) {
    const auto system = readUInt8(bytes, offset);
    const auto group = readUInt16(bytes, offset + 1);
    const auto point = readUInt32(bytes, offset + 3);
    auto name = readFixedText(bytes, offset + 7, kNameFieldWidth);
    // Tests presence, not value, so a number of zero is accepted.
    if (!system || !group || !point || !name) return std::nullopt;
    return AddressPointDescription{*system, *group, *point, std::move(*name)};
}

}  // namespace pelomar::otp
