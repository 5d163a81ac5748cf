/*
 * Converts between a list of module identifiers and the bytes of a module advertisement layer: an
 * 8-byte header followed by 4 bytes per identifier. The builder leaves Length at 0, while the
 * parser insists on the real value, so Length has to be filled in between the two. Parsing stops
 * at the first failed check and returns that error, which logDescription turns into text.
 */
#include "protocols/otp/ModuleAdvertisementLayer.h"

namespace pelomar::otp {
namespace {
constexpr std::size_t kEntrySize = 4;
}  // namespace

std::string ModuleAdvertisementLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidVector:
            return "Invalid Vector " + std::to_string(vector) + " in Module Advertisement Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Module Advertisement Layer.";
        case Kind::insufficientLength: return "Insufficient length for Module Advertisement Layer.";
        case Kind::invalidLength: return "Invalid Length in Module Advertisement Layer.";
        case Kind::invalidModuleIdentifiers:
            return "Invalid List of Module Identifiers in Module Advertisement Layer.";
    }
    return {};
}

Bytes buildModuleAdvertisementLayer(std::span<const OTPModuleIdentifier> moduleIdentifiers) {
    Bytes bytes;
    bytes.reserve(kModuleAdvertisementLayerHeaderSize + kEntrySize * moduleIdentifiers.size());
    appendUInt16(bytes, 1);  // Vector
    // The parser expects the layer's size minus 4 here. Two identifiers make 8 + 2 * 4 = 16 bytes,
    // so the value to fill in is 12.
    appendUInt16(bytes, 0);  // Length
    appendUInt32(bytes, 0);  // Reserved
    for (const OTPModuleIdentifier& identifier : moduleIdentifiers) {
        appendUInt16(bytes, identifier.manufacturerID);
        appendUInt16(bytes, identifier.moduleNumber);
    }
    return bytes;
}

Result<std::vector<OTPModuleIdentifier>, ModuleAdvertisementLayerValidationError>
parseModuleAdvertisementLayer(ByteView data) {
    using Error = ModuleAdvertisementLayerValidationError;
    if (data.size() < kModuleAdvertisementLayerHeaderSize) return fail(Error{Error::Kind::insufficientLength});
    const auto vector = readUInt16(data, 0);
    if (!vector) return fail(Error{Error::Kind::unableToParse, 0, "Vector"});
    if (*vector != 1) return fail(Error{Error::Kind::invalidVector, *vector});
    const auto length = readUInt16(data, kModuleAdvertisementLayerLengthOffset);
    if (!length) return fail(Error{Error::Kind::unableToParse, 0, "Length"});
    // Length leaves out the Vector and Length fields themselves. The match must be exact, so
    // `data` has to end where the layer ends; bytes after it make the layer invalid.
    if (std::size_t{*length} != data.size() - 4) return fail(Error{Error::Kind::invalidLength});

    const ByteView list = data.subspan(kModuleAdvertisementLayerHeaderSize);
    // An empty list is refused as well, so a layer built from no identifiers does not parse even
    // with its Length filled in.
    if (list.size() < kEntrySize || list.size() % kEntrySize != 0) {
        return fail(Error{Error::Kind::invalidModuleIdentifiers});
    }
    std::vector<OTPModuleIdentifier> identifiers;
    identifiers.reserve(list.size() / kEntrySize);
    for (std::size_t offset = 0; offset < list.size(); offset += kEntrySize) {
        const auto manufacturerID = readUInt16(list, offset);
        const auto moduleNumber = readUInt16(list, offset + 2);
        if (manufacturerID && moduleNumber) identifiers.push_back({*manufacturerID, *moduleNumber});
    }
    return identifiers;
}

}  // namespace pelomar::otp
