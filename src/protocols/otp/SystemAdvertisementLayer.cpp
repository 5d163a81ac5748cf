/*
 * Writes and reads the layer with which system numbers are asked for or listed. An options flag
 * tells the two apart: clear for a request, set for a reply whose list fills the rest of the
 * layer. Parsing checks the header field by field and stops at the first fault, whereas a bad
 * number in the list goes to the reporter and parsing continues.
 */
#include "protocols/otp/SystemAdvertisementLayer.h"

#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {

std::string SystemAdvertisementLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidVector:
            return "Invalid Vector " + std::to_string(vector) + " in System Advertisement Layer.";
        case Kind::invalidSystemNumber:
            return "Invalid System Number " + std::to_string(systemNumber) +
                   " in List of System Numbers in System Advertisement Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in System Advertisement Layer.";
        case Kind::insufficientLength: return "Insufficient length for System Advertisement Layer.";
        case Kind::invalidLength: return "Invalid Length in System Advertisement Layer.";
        case Kind::invalidSystemNumbers: return "Invalid List of System Numbers in System Advertisement Layer.";
    }
    return {};
}

Bytes buildSystemAdvertisementLayer(std::span<const std::uint8_t> systemNumbers) {
    Bytes bytes;
    bytes.reserve(kSystemAdvertisementLayerHeaderSize + systemNumbers.size());
    appendUInt16(bytes, 1);  // Vector
    // Has to be filled in once the layer's size is settled, because the parser rejects a Length
    // that does not match.
    appendUInt16(bytes, 0);  // Length
    appendUInt8(bytes, systemNumbers.empty() ? 0x00 : 0x80);
    appendUInt32(bytes, 0);  // Reserved
    appendBytes(bytes, systemNumbers);
    return bytes;
}

Result<SystemAdvertisementLayer, SystemAdvertisementLayerValidationError>
parseSystemAdvertisementLayer(ByteView data, const LayerErrorReporter& report) {
    using Error = SystemAdvertisementLayerValidationError;
    if (data.size() < kSystemAdvertisementLayerHeaderSize) return fail(Error{Error::Kind::insufficientLength});
    const auto vector = readUInt16(data, 0);
    if (!vector) return fail(Error{Error::Kind::unableToParse, 0, 0, "Vector"});
    if (*vector != 1) return fail(Error{Error::Kind::invalidVector, *vector});
    const auto length = readUInt16(data, kSystemAdvertisementLayerLengthOffset);
    if (!length) return fail(Error{Error::Kind::unableToParse, 0, 0, "Length"});
    // Length leaves out the Vector and itself: three numbers after the 9-byte header make 12
    // bytes, so it must be 8. `data` must therefore end exactly where the layer does. The size
    // check above keeps the subtraction from wrapping.
    if (std::size_t{*length} != data.size() - 4) return fail(Error{Error::Kind::invalidLength});
    const auto options = readUInt8(data, 4);
    if (!options) return fail(Error{Error::Kind::unableToParse, 0, 0, "Options"});
    // A request is complete here; bytes after its header are ignored.
    if (!bitFlags(*options)[7]) return SystemAdvertisementLayer{};

    const ByteView list = data.subspan(kSystemAdvertisementLayerHeaderSize);
    // A reply needs at least one byte of list. One whose numbers are all invalid still succeeds,
    // with an empty list.
    if (list.empty()) return fail(Error{Error::Kind::invalidSystemNumbers});
    SystemAdvertisementLayer layer{false, {}};
    for (std::uint8_t number : list) {
        if (isValidSystemNumber(number)) {
            layer.systemNumbers.push_back(number);
        } else if (report) {
            report(Error{Error::Kind::invalidSystemNumber, 0, number}.logDescription());
        }
    }
    return layer;
}

}  // namespace pelomar::otp
