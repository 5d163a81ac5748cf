/*
 * Writes and reads the name advertisement layer: a fixed header of Vector, Length, Options and
 * Reserved, then address point descriptions of equal size. The top bit of Options tells a reply
 * from a request. The builder leaves Length at 0 while the parser insists on the real count, so
 * Length has to be filled in before built bytes will parse.
 */
#include "protocols/otp/NameAdvertisementLayer.h"

namespace pelomar::otp {

std::string NameAdvertisementLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Name Advertisement Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Name Advertisement Layer.";
        case Kind::insufficientLength: return "Insufficient length for Name Advertisement Layer.";
        case Kind::invalidLength: return "Invalid Length in Name Advertisement Layer.";
        case Kind::invalidAddressPointDescriptions:
            return "Invalid List of Address Point Descriptions in Name Advertisement Layer.";
    }
    return {};
}

Bytes buildNameAdvertisementLayer(std::span<const AddressPointDescription> descriptions) {
    Bytes bytes;
    bytes.reserve(kNameAdvertisementLayerHeaderSize + kAddressPointDescriptionSize * descriptions.size());
    appendUInt16(bytes, 1);  // Vector
    appendUInt16(bytes, 0);  // Length
    // The bit follows from the list alone, so a reply without descriptions cannot be built; it
    // would go out as a request.
    appendUInt8(bytes, descriptions.empty() ? 0x00 : 0x80);
    appendUInt32(bytes, 0);  // Reserved
    for (const AddressPointDescription& description : descriptions) {
        appendAddressPointDescription(bytes, description);
    }
    return bytes;
}

Result<NameAdvertisementLayer, NameAdvertisementLayerValidationError> parseNameAdvertisementLayer(ByteView data) {
    using Error = NameAdvertisementLayerValidationError;
    // Comes first because the size - 4 and the subspan below rely on a whole header being present.
    if (data.size() < kNameAdvertisementLayerHeaderSize) return fail(Error{Error::Kind::insufficientLength});
    const auto vector = readUInt16(data, 0);
    if (!vector) return fail(Error{Error::Kind::unableToParse, 0, "Vector"});
    if (*vector != 1) return fail(Error{Error::Kind::invalidVector, *vector});
    const auto length = readUInt16(data, kNameAdvertisementLayerLengthOffset);
    if (!length) return fail(Error{Error::Kind::unableToParse, 0, "Length"});
    // Length counts the bytes after itself, so a bare 9-byte request must carry 5. Extra bytes at
    // the end fail as well as missing ones.
    if (std::size_t{*length} != data.size() - 4) return fail(Error{Error::Kind::invalidLength});
    const auto options = readUInt8(data, 4);
    if (!options) return fail(Error{Error::Kind::unableToParse, 0, "Options"});
    // With the bit clear the result is a default layer, a request, and whatever follows the header
    // is ignored.
    if (!bitFlags(*options)[7]) return NameAdvertisementLayer{};

    const ByteView list = data.subspan(kNameAdvertisementLayerHeaderSize);
    // The remainder test alone would let an empty list through, since 0 % n is 0.
    if (list.size() < kAddressPointDescriptionSize || list.size() % kAddressPointDescriptionSize != 0) {
        return fail(Error{Error::Kind::invalidAddressPointDescriptions});
    }
    NameAdvertisementLayer layer{false, {}};
    layer.addressPointDescriptions.reserve(list.size() / kAddressPointDescriptionSize);
    for (std::size_t offset = 0; offset < list.size(); offset += kAddressPointDescriptionSize) {
        // A description that cannot be read is skipped while the offset still moves one full
        // entry, so later entries stay aligned. The reply may thus end up with fewer descriptions,
        // or none.
        if (auto description = readAddressPointDescription(list, offset)) {
            layer.addressPointDescriptions.push_back(std::move(*description));
        }
    }
    return layer;
}

}  // namespace pelomar::otp
