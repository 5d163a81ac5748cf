/*
 * Builds and parses the two inner layers of an sACN universe discovery packet: the framing layer
 * with the source name, and the list layer with a page of universe numbers. Parsing goes from
 * outside in: the framing parser checks its header and hands on the bytes after it, which are the
 * input for the list parser. Builders throw on arguments of the wrong size, while parsers return
 * an error naming the first check that failed.
 */
#include "protocols/sacn/UniverseDiscoveryLayer.h"

#include <stdexcept>

#include "protocols/sacn/ByteFields.h"

namespace pelomar::sacn {

namespace {

using FramingError = UniverseDiscoveryFramingLayerValidationError;
using LayerError = UniverseDiscoveryLayerValidationError;

// Builder and parser share these two vectors, so a change here alters what is sent and what is
// accepted alike.
constexpr std::uint32_t kUniverseDiscoveryFramingVector = 2;
constexpr std::uint32_t kUniverseDiscoveryListVector = 1;

}  // namespace

// `vector` is used only for invalidVector and `field` only for unableToParse; for the other kinds
// the parser leaves them zero and empty.
std::string UniverseDiscoveryFramingLayerValidationError::errorDescription() const {
    switch (kind) {
        case Kind::invalidVector:
            return "Invalid Vector " + std::to_string(vector) + " in Universe Discovery Framing Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Universe Discovery Framing Layer.";
        case Kind::lengthOutOfRange: return "Invalid Length for Universe Discovery Framing Layer.";
        case Kind::invalidFlagsAndLength: return "Invalid Flags & Length in Universe Discovery Framing Layer.";
    }
    return {};
}

std::string UniverseDiscoveryLayerValidationError::errorDescription() const {
    switch (kind) {
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Universe Discovery Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Universe Discovery Layer.";
        case Kind::lengthOutOfRange: return "Invalid Length for Universe Discovery Layer.";
        case Kind::invalidFlagsAndLength: return "Invalid Flags & Length in Universe Discovery Layer.";
        case Kind::invalidUniverseNumbers: return "Invalid Universe Numbers in Universe Discovery Layer.";
    }
    return {};
}

// Takes the name already padded to its fixed field width, because the reserved field and the list
// layer sit at fixed offsets behind it.
std::vector<std::uint8_t> buildUniverseDiscoveryFramingLayer(std::span<const std::uint8_t> nameData) {
    if (nameData.size() != kSourceNameFieldLength) throw std::invalid_argument("source name field must be 64 bytes");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kUniverseDiscoveryFramingLayerLength);
    // Flags and length stay zero, as the size of the list layer is not known here. They have to be
    // filled in before sending: parseUniverseDiscoveryFramingLayer compares them with the real
    // size and refuses zero.
    appendUInt16(bytes, 0x0000);
    appendUInt32(bytes, kUniverseDiscoveryFramingVector);
    bytes.insert(bytes.end(), nameData.begin(), nameData.end());
    appendUInt32(bytes, 0);  // reserved
    return bytes;
}

// Writes one page. Splitting a longer list and numbering the pages is up to the caller, and both
// page numbers are written as given.
std::vector<std::uint8_t> buildUniverseDiscoveryLayer(std::uint8_t page, std::uint8_t lastPage,
                                                      std::span<const std::uint16_t> universes) {
    if (universes.size() > kMaximumUniversesPerDiscoveryLayer) {
        throw std::invalid_argument("too many universes for one discovery layer");
    }
    const std::size_t length = kUniverseDiscoveryLayerHeaderLength + 2 * universes.size();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length);
    // The top four bits hold the flags and the lower twelve the length, which counts this field
    // too. Three universes give 8 + 6 = 14 bytes, so 0x700E. The limit on universes keeps the
    // length from spilling into the flags.
    appendUInt16(bytes, static_cast<std::uint16_t>(0x7000u + length));
    appendUInt32(bytes, kUniverseDiscoveryListVector);
    bytes.push_back(page);
    bytes.push_back(lastPage);
    for (std::uint16_t universe : universes) appendUInt16(bytes, universe);
    return bytes;
}

// Expects the span to start at this layer and to end with the packet, since the length field is
// compared with the whole span.
Result<UniverseDiscoveryFramingLayer, UniverseDiscoveryFramingLayerValidationError>
parseUniverseDiscoveryFramingLayer(std::span<const std::uint8_t> bytes) {
    // The extra byte means that something must follow the framing layer; a header alone is
    // refused.
    if (bytes.size() < kUniverseDiscoveryFramingLayerLength + 1) return fail(FramingError{FramingError::Kind::lengthOutOfRange, 0, {}});
    const auto flagsAndLength = readUInt16(bytes, 0);
    // Only the lower twelve bits are compared, so the flags play no part. The length must match
    // exactly: trailing bytes are refused just like missing ones.
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != bytes.size()) {
        return fail(FramingError{FramingError::Kind::invalidFlagsAndLength, 0, {}});
    }
    const auto vector = readUInt32(bytes, kUniverseDiscoveryFramingVectorOffset);
    if (!vector) return fail(FramingError{FramingError::Kind::unableToParse, 0, "Vector"});
    // A synchronization packet (extended vector 1) ends here.
    if (*vector != kUniverseDiscoveryFramingVector) return fail(FramingError{FramingError::Kind::invalidVector, *vector, {}});
    auto sourceName = readPaddedString(bytes, kUniverseDiscoveryFramingSourceNameOffset, kSourceNameFieldLength);
    if (!sourceName) return fail(FramingError{FramingError::Kind::unableToParse, 0, "Source Name"});
    // Everything behind the header goes on unexamined, for parseUniverseDiscoveryLayer to check.
    return UniverseDiscoveryFramingLayer{std::move(*sourceName),
                                         {bytes.begin() + kUniverseDiscoveryFramingLayerLength, bytes.end()}};
}

// Accepts a layer with a header and no universes, which yields an empty list. Universe numbers are
// returned in the order received, without a check of range or order.
Result<UniverseDiscoveryLayer, UniverseDiscoveryLayerValidationError>
parseUniverseDiscoveryLayer(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kUniverseDiscoveryLayerHeaderLength) return fail(LayerError{LayerError::Kind::lengthOutOfRange, 0, {}});
    const auto flagsAndLength = readUInt16(bytes, 0);
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != bytes.size()) {
        return fail(LayerError{LayerError::Kind::invalidFlagsAndLength, 0, {}});
    }
    const auto vector = readUInt32(bytes, kUniverseDiscoveryVectorOffset);
    if (!vector) return fail(LayerError{LayerError::Kind::unableToParse, 0, "Vector"});
    if (*vector != kUniverseDiscoveryListVector) return fail(LayerError{LayerError::Kind::invalidVector, *vector, {}});
    const auto page = readUInt8(bytes, kUniverseDiscoveryPageOffset);
    if (!page) return fail(LayerError{LayerError::Kind::unableToParse, 0, "Page"});
    const auto lastPage = readUInt8(bytes, kUniverseDiscoveryLastPageOffset);
    if (!lastPage) return fail(LayerError{LayerError::Kind::unableToParse, 0, "Last Page"});
    // Each universe number takes two bytes, so an odd remainder means one is cut in half. The read
    // in the loop below relies on this check.
    if ((bytes.size() - kUniverseDiscoveryLayerHeaderLength) % 2 != 0) {
        return fail(LayerError{LayerError::Kind::invalidUniverseNumbers, 0, {}});
    }
    UniverseDiscoveryLayer layer{*page, *lastPage, {}};
    layer.universes.reserve((bytes.size() - kUniverseDiscoveryLayerHeaderLength) / 2);
    for (std::size_t at = kUniverseDiscoveryLayerHeaderLength; at < bytes.size(); at += 2) {
        // Dereferenced without a test because the remainder is even: whenever `at` is below the
        // size, two bytes are left. With 14 bytes the loop reads at 8, 10 and 12.
        layer.universes.push_back(*readUInt16(bytes, at));
    }
    return layer;
}

}  // namespace pelomar::sacn
