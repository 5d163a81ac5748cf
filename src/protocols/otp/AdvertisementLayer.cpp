/*
 * Builds the header that opens an advertisement layer and parses a whole layer back into its kind
 * and the bytes below. The parser checks size, vector and Length in that order and reports the
 * first that fails. A freshly built header does not parse until its Length has been filled in.
 */
#include "protocols/otp/AdvertisementLayer.h"

namespace pelomar::otp {

// Other numbers give none instead of being cast to an enumerator that does not exist.
std::optional<AdvertisementLayer::Vector> advertisementLayerVector(std::uint16_t raw) {
    switch (raw) {
        case 1: return AdvertisementLayer::Vector::module;
        case 2: return AdvertisementLayer::Vector::name;
        case 3: return AdvertisementLayer::Vector::system;
        default: return std::nullopt;
    }
}

std::string AdvertisementLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Advertisement Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Advertisement Layer.";
        case Kind::insufficientLength: return "Insufficient length for Advertisement Layer.";
        case Kind::invalidLength: return "Invalid Length in Advertisement Layer.";
    }
    return {};
}

Bytes buildAdvertisementLayer(AdvertisementLayer::Vector kind) {
    Bytes bytes;
    bytes.reserve(kAdvertisementLayerHeaderSize);
    appendUInt16(bytes, static_cast<std::uint16_t>(kind));
    appendUInt16(bytes, 0);  // Length
    appendUInt32(bytes, 0);  // Reserved
    return bytes;
}

Result<AdvertisementLayer, AdvertisementLayerValidationError> parseAdvertisementLayer(ByteView data) {
    using Error = AdvertisementLayerValidationError;
    if (data.size() < kAdvertisementLayerHeaderSize) return fail(Error{Error::Kind::insufficientLength});
    const auto rawVector = readUInt16(data, 0);
    if (!rawVector) return fail(Error{Error::Kind::unableToParse, 0, "Vector"});
    const auto vector = advertisementLayerVector(*rawVector);
    if (!vector) return fail(Error{Error::Kind::invalidVector, *rawVector});
    const auto length = readUInt16(data, kAdvertisementLayerLengthOffset);
    if (!length) return fail(Error{Error::Kind::unableToParse, 0, "Length"});
    // Length leaves out the vector and itself, 4 bytes: a layer of 18 bytes must say 14. The size
    // check above keeps the subtraction from wrapping.
    if (std::size_t{*length} != data.size() - 4) return fail(Error{Error::Kind::invalidLength});
    // Skips the reserved bytes unread; the rest may be empty.
    const auto rest = data.subspan(kAdvertisementLayerHeaderSize);
    return AdvertisementLayer{*vector, Bytes(rest.begin(), rest.end())};
}

}  // namespace pelomar::otp
