#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/otp/ByteCodec.h"

namespace pelomar::otp {

// "OTP-E1.59" and three zero bytes.
inline constexpr std::array<std::uint8_t, 12> otpPacketIdentifier = {0x4F, 0x54, 0x50, 0x2D, 0x45, 0x31,
                                                                     0x2E, 0x35, 0x39, 0x00, 0x00, 0x00};

inline constexpr std::size_t kOTPLayerHeaderSize = 79;
inline constexpr std::size_t kMinimumDatagramSize = 79;
inline constexpr std::size_t kMaximumDatagramSize = 1472;
// Length counts from the byte after itself; the header leaves this many after it.
inline constexpr std::uint16_t kOTPLayerMinimumLength = 63;

// Fields the message assemblers patch after building the header.
inline constexpr std::size_t kOTPLayerLengthOffset = 14;    // datagram size - 16
inline constexpr std::size_t kOTPLayerFolioOffset = 34;     // every send stamps its folio here
inline constexpr std::size_t kOTPLayerPageOffset = 38;
inline constexpr std::size_t kOTPLayerLastPageOffset = 40;

struct OTPLayer {
    enum class Vector : std::uint16_t { transformMessage = 1, advertisementMessage = 2 };

    Vector vector = Vector::transformMessage;
    Uuid cid;
    std::uint32_t folio = 0;
    std::uint16_t page = 0;
    std::uint16_t lastPage = 0;
    std::string componentName;
    Bytes data;  // the payload, without any footer

    friend bool operator==(const OTPLayer&, const OTPLayer&) = default;
};

std::optional<OTPLayer::Vector> otpLayerVector(std::uint16_t raw);

struct OTPLayerValidationError {
    enum class Kind { invalidLength, invalidVector, folioOutOfRange, unableToParse, lengthOutOfRange,
                      invalidPacketIdentifier };
    Kind kind;
    std::uint16_t length = 0;       // invalidLength
    std::uint8_t footerLength = 0;  // invalidLength
    std::uint16_t vector = 0;       // invalidVector
    Uuid cid{};                       // folioOutOfRange
    std::string field{};              // unableToParse

    std::string logDescription() const;
    friend bool operator==(const OTPLayerValidationError&, const OTPLayerValidationError&) = default;
};

// The 79-byte header (for a 32-byte name) with Length 0; the assembler sets Length once the
// payload is appended.
Bytes buildOTPLayer(OTPLayer::Vector vector, const Uuid& cid, ByteView nameData, std::uint32_t folio,
                    std::uint16_t page, std::uint16_t lastPage);

// Checks, in order: size, packet identifier, vector, Length against size and footer, then
// reads CID, folio, pages and name.
Result<OTPLayer, OTPLayerValidationError> parseOTPLayer(ByteView datagram);

}  // namespace pelomar::otp
