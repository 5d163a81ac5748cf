/*
 * Builds and checks the root layer at the front of an sACN datagram. Building writes the header
 * fields in wire order; parsing reads them back at fixed offsets and stops at the first mismatch.
 * The checks live in parseRootLayerInPlace(), and parseRootLayer() only adds a copy of the
 * payload, so a change to the rules belongs in the former.
 */
#include "protocols/sacn/RootLayer.h"

#include <algorithm>

#include "protocols/sacn/ByteFields.h"

namespace pelomar::sacn {

namespace {

using RootError = RootLayerValidationError;

Failure<RootError> failRootLayer(RootError::Kind kind) { return fail(RootError{kind, 0, {}}); }

Failure<RootError> unableToParseRootLayer(std::string field) {
    return fail(RootError{RootError::Kind::unableToParse, 0, std::move(field)});
}

}  // namespace

// Works as a filter as well as a conversion: a raw value other than 4 or 8 gives none, which the
// parser reports as invalidVector with that value.
std::optional<RootLayer::Vector> rootLayerVector(std::uint32_t raw) {
    switch (raw) {
        case 4: return RootLayer::Vector::data;
        case 8: return RootLayer::Vector::extended;
        default: return std::nullopt;
    }
}

std::string RootLayerValidationError::errorDescription() const {
    switch (kind) {
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Root Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Root Layer.";
        case Kind::lengthOutOfRange: return "Invalid Length for Root Layer.";
        case Kind::invalidPreamblePostambleSize: return "Invalid Preamble or Postamble Size in Root Layer.";
        case Kind::invalidPacketIdentifier: return "Invalid Packet Identifier in Root Layer.";
        case Kind::invalidFlagsAndLength: return "Invalid Flags & Length in Root Layer.";
    }
    return {};
}

// The fields add up to kRootLayerLength: 2 + 2 + 12 + 2 + 4 + 16 = 38 bytes.
std::vector<std::uint8_t> buildRootLayer(RootLayer::Vector vector, const Uuid& cid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRootLayerLength);
    appendUInt16(bytes, 0x0010);  // preamble size
    appendUInt16(bytes, 0x0000);  // postamble size
    bytes.insert(bytes.end(), kACNPacketIdentifier.begin(), kACNPacketIdentifier.end());
    // 0x7000 | 622, where 622 = 638 - 16 counts from this field to the end of the packet.
    appendUInt16(bytes, 0x726E);
    appendUInt32(bytes, static_cast<std::uint32_t>(vector));
    bytes.insert(bytes.end(), cid.bytes().begin(), cid.bytes().end());
    return bytes;
}

Result<RootLayer, RootLayerValidationError> parseRootLayer(std::span<const std::uint8_t> datagram) {
    auto view = parseRootLayerInPlace(datagram);
    if (!view) return fail(view.error());
    return RootLayer{view->vector, view->cid, {view->data.begin(), view->data.end()}};
}

Result<RootLayerView, RootLayerValidationError> parseRootLayerInPlace(std::span<const std::uint8_t> datagram) {
    // This also guards the identifier comparison below, which reads bytes 4 to 15 without a bounds
    // check of its own.
    if (datagram.size() < kRootLayerMinimumDatagramLength) return failRootLayer(RootError::Kind::lengthOutOfRange);
    if (readUInt16(datagram, 0) != 0x0010) return failRootLayer(RootError::Kind::invalidPreamblePostambleSize);
    if (readUInt16(datagram, 2) != 0x0000) return failRootLayer(RootError::Kind::invalidPreamblePostambleSize);
    if (!std::equal(kACNPacketIdentifier.begin(), kACNPacketIdentifier.end(), datagram.begin() + 4)) {
        return failRootLayer(RootError::Kind::invalidPacketIdentifier);
    }
    const auto flagsAndLength = readUInt16(datagram, kRootFlagsAndLengthOffset);
    // The length must match the datagram exactly: 638 bytes need 622 in the low 12 bits. The flag
    // bits are masked off and not compared.
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != datagram.size() - kRootFlagsAndLengthOffset) {
        return failRootLayer(RootError::Kind::invalidFlagsAndLength);
    }
    const auto rawVector = readUInt32(datagram, kRootVectorOffset);
    if (!rawVector) return unableToParseRootLayer("Vector");
    const auto vector = rootLayerVector(*rawVector);
    if (!vector) return fail(RootError{RootError::Kind::invalidVector, *rawVector, {}});
    const auto cid = readUUID(datagram, kRootCIDOffset);
    if (!cid) return unableToParseRootLayer("CID");
    // At least one byte remains, given the minimum length of 39.
    return RootLayerView{*vector, *cid, datagram.subspan(kRootLayerLength)};
}

// Lengths up to 4095 fit the field; 622 is written as 0x726E.
void writeFlagsAndLength(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    writeUInt16(bytes, offset, static_cast<std::uint16_t>(0x7000u | (length & 0x0FFFu)));
}

}  // namespace pelomar::sacn
