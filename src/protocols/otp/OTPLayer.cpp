/*
 * Builds the fixed header that opens an OTP datagram, and turns a received datagram back into an
 * OTPLayer or the first error met. The builder can't know the payload size, so its caller patches
 * Length after appending the payload. The parser settles all size questions before it copies the
 * payload out, so that slice stays inside the datagram.
 */
#include "protocols/otp/OTPLayer.h"

#include <algorithm>

namespace pelomar::otp {
namespace {

using OTPLayerError = OTPLayerValidationError;

// Fills the error by position, with the field name last, so reordering the struct's members would
// break it.
OTPLayerError unableToParseOTPLayer(const char* field) {
    return {OTPLayerError::Kind::unableToParse, 0, 0, 0, {}, field};
}

}  // namespace

// Lists the known numbers instead of casting, so an unknown vector is refused and never becomes an
// unnamed enum value.
std::optional<OTPLayer::Vector> otpLayerVector(std::uint16_t raw) {
    switch (raw) {
        case 1: return OTPLayer::Vector::transformMessage;
        case 2: return OTPLayer::Vector::advertisementMessage;
        default: return std::nullopt;
    }
}

std::string OTPLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidLength:
            return "Invalid Length " + std::to_string(length) + " or Footer Length " + std::to_string(footerLength) +
                   " in OTP Layer.";
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in OTP Layer.";
        case Kind::folioOutOfRange:
            return "Folio Number not 'part of current communication' for " + cid.toString();
        case Kind::unableToParse: return "Unable to parse " + field + " in OTP Layer.";
        case Kind::lengthOutOfRange: return "Length out of range for OTP Layer.";
        case Kind::invalidPacketIdentifier: return "Invalid Packet Identifier in OTP Layer.";
    }
    return {};
}

Bytes buildOTPLayer(OTPLayer::Vector vector, const Uuid& cid, ByteView nameData, std::uint32_t folio,
                    std::uint16_t page, std::uint16_t lastPage) {
    Bytes bytes;
    // With a 32-byte name this is 79 - 32 + 32 = 79 bytes. The name is appended as given, without
    // padding, so a shorter one would shift the payload away from where parseOTPLayer looks.
    bytes.reserve(kOTPLayerHeaderSize - kNameFieldWidth + nameData.size());
    appendBytes(bytes, otpPacketIdentifier);
    appendUInt16(bytes, static_cast<std::uint16_t>(vector));
    appendUInt16(bytes, 0);  // Length
    appendUInt8(bytes, 0);   // Footer Options
    appendUInt8(bytes, 0);   // Footer Length
    appendUUID(bytes, cid);
    appendUInt32(bytes, folio);
    appendUInt16(bytes, page);
    appendUInt16(bytes, lastPage);
    appendUInt8(bytes, 0);   // Options
    appendUInt32(bytes, 0);  // Reserved
    appendBytes(bytes, nameData);
    return bytes;
}

Result<OTPLayer, OTPLayerValidationError> parseOTPLayer(ByteView datagram) {
    // Has to come first: the identifier comparison below reads 12 bytes without a bounds check of
    // its own.
    if (datagram.size() < kMinimumDatagramSize || datagram.size() > kMaximumDatagramSize) {
        return fail(OTPLayerError{OTPLayerError::Kind::lengthOutOfRange});
    }
    if (!std::equal(otpPacketIdentifier.begin(), otpPacketIdentifier.end(), datagram.begin())) {
        return fail(OTPLayerError{OTPLayerError::Kind::invalidPacketIdentifier});
    }
    const auto rawVector = readUInt16(datagram, 12);
    if (!rawVector) return fail(unableToParseOTPLayer("Vector"));
    const auto vector = otpLayerVector(*rawVector);
    if (!vector) return fail(OTPLayerError{OTPLayerError::Kind::invalidVector, 0, 0, *rawVector});
    const auto length = readUInt16(datagram, kOTPLayerLengthOffset);
    if (!length) return fail(unableToParseOTPLayer("Length"));
    const auto footerLength = readUInt8(datagram, 17);
    if (!footerLength) return fail(unableToParseOTPLayer("Footer Length"));
    // Wide enough for 65535 + 255.
    const std::size_t counted = std::size_t{*length} + std::size_t{*footerLength};
    // The size is at least 79 here, so the subtraction cannot wrap. A bare header gives 79 - 16 =
    // 63, the smallest Length allowed; a footer of 4 bytes would need a datagram of 83.
    if (*length < kOTPLayerMinimumLength || datagram.size() - 16 != counted) {
        return fail(OTPLayerError{OTPLayerError::Kind::invalidLength, *length, *footerLength});
    }

    OTPLayer layer;
    layer.vector = *vector;
    const auto cid = readUUID(datagram, 18);
    if (!cid) return fail(unableToParseOTPLayer("CID"));
    layer.cid = *cid;
    const auto folio = readUInt32(datagram, kOTPLayerFolioOffset);
    if (!folio) return fail(unableToParseOTPLayer("Folio Number"));
    layer.folio = *folio;
    const auto page = readUInt16(datagram, kOTPLayerPageOffset);
    if (!page) return fail(unableToParseOTPLayer("Page"));
    layer.page = *page;
    const auto lastPage = readUInt16(datagram, kOTPLayerLastPageOffset);
    if (!lastPage) return fail(unableToParseOTPLayer("Last Page"));
    layer.lastPage = *lastPage;
    auto name = readFixedText(datagram, 47, kNameFieldWidth);
    if (!name) return fail(unableToParseOTPLayer("Component Name"));
    layer.componentName = std::move(*name);
    // Stops where Length ends, which leaves the footer out. A 100-byte datagram with a 5-byte
    // footer has Length 79, so the payload is 79 + 16 - 79 = 16 bytes, from offset 79 up to 95.
    const auto payload = datagram.subspan(kOTPLayerHeaderSize, std::size_t{*length} + 16 - kOTPLayerHeaderSize);
    layer.data.assign(payload.begin(), payload.end());
    return layer;
}

}  // namespace pelomar::otp

