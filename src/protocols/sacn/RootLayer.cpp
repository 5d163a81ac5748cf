#include "protocols/sacn/RootLayer.h"

#include <algorithm>

#include "protocols/sacn/ByteFields.h"

namespace pelomar::sacn {

namespace {

using Error = RootLayerValidationError;

Failure<Error> failWith(Error::Kind kind) {
    return fail(Error{kind, 0, {}});
}

Failure<Error> unableToParse(std::string field) {
    return fail(Error{Error::Kind::unableToParse, 0, std::move(field)});
}

}  // namespace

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

std::vector<std::uint8_t> buildRootLayer(RootLayer::Vector vector, const Uuid& cid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRootLayerLength);
    appendUInt16(bytes, 0x0010);  // preamble size
    appendUInt16(bytes, 0x0000);  // postamble size
    bytes.insert(bytes.end(), kACNPacketIdentifier.begin(), kACNPacketIdentifier.end());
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
    if (datagram.size() < kRootLayerMinimumDatagramLength) return failWith(Error::Kind::lengthOutOfRange);
    if (readUInt16(datagram, 0) != 0x0010) return failWith(Error::Kind::invalidPreamblePostambleSize);
    if (readUInt16(datagram, 2) != 0x0000) return failWith(Error::Kind::invalidPreamblePostambleSize);
    if (!std::equal(kACNPacketIdentifier.begin(), kACNPacketIdentifier.end(), datagram.begin() + 4)) {
        return failWith(Error::Kind::invalidPacketIdentifier);
    }
    const auto flagsAndLength = readUInt16(datagram, kRootFlagsAndLengthOffset);
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != datagram.size() - kRootFlagsAndLengthOffset) {
        return failWith(Error::Kind::invalidFlagsAndLength);
    }
    const auto rawVector = readUInt32(datagram, kRootVectorOffset);
    if (!rawVector) return unableToParse("Vector");
    const auto vector = rootLayerVector(*rawVector);
    if (!vector) return fail(Error{Error::Kind::invalidVector, *rawVector, {}});
    const auto cid = readUUID(datagram, kRootCIDOffset);
    if (!cid) return unableToParse("CID");
    return RootLayerView{*vector, *cid, datagram.subspan(kRootLayerLength)};
}

void writeFlagsAndLength(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    writeUInt16(bytes, offset, static_cast<std::uint16_t>(0x7000u | (length & 0x0FFFu)));
}

}  // namespace pelomar::sacn
