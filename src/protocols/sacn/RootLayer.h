#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"

namespace pelomar::sacn {

inline constexpr std::size_t kRootLayerLength = 38;
// A shorter datagram cannot carry a next layer and is refused.
inline constexpr std::size_t kRootLayerMinimumDatagramLength = 39;
inline constexpr std::size_t kRootFlagsAndLengthOffset = 16;
inline constexpr std::size_t kRootVectorOffset = 18;
inline constexpr std::size_t kRootCIDOffset = 22;
inline constexpr std::array<std::uint8_t, 12> kACNPacketIdentifier{'A', 'S', 'C', '-', 'E', '1',
                                                                   '.', '1', '7', 0,   0,   0};

struct RootLayer {
    enum class Vector : std::uint32_t {
        data = 4,      // E1.31 data packet
        extended = 8,  // universe discovery (or synchronization, not handled)
    };

    Vector vector = Vector::data;
    Uuid cid;
    std::vector<std::uint8_t> data;  // the next layer: datagram bytes 38 to the end
    friend bool operator==(const RootLayer&, const RootLayer&) = default;
};

// The same read in place: `data` points into the datagram, valid while it is.
struct RootLayerView {
    RootLayer::Vector vector = RootLayer::Vector::data;
    Uuid cid;
    std::span<const std::uint8_t> data;
};

std::optional<RootLayer::Vector> rootLayerVector(std::uint32_t raw);

struct RootLayerValidationError {
    enum class Kind {
        invalidVector,
        unableToParse,
        lengthOutOfRange,
        invalidPreamblePostambleSize,
        invalidPacketIdentifier,
        invalidFlagsAndLength,
    };
    Kind kind = Kind::lengthOutOfRange;
    std::uint32_t vector = 0;  // invalidVector
    std::string field;         // unableToParse: "Vector" or "CID"

    std::string errorDescription() const;
    friend bool operator==(const RootLayerValidationError&, const RootLayerValidationError&) = default;
};

// The 38 header bytes, flags and length 0x726E (a full 638-byte data packet) whatever the
// vector; a sender of any other length patches them with writeFlagsAndLength.
std::vector<std::uint8_t> buildRootLayer(RootLayer::Vector vector, const Uuid& cid);

// Checks in a fixed order: length, preamble, postamble, packet identifier, flags and
// length, vector, CID.
Result<RootLayer, RootLayerValidationError> parseRootLayer(std::span<const std::uint8_t> datagram);
// The same checks, copying nothing.
Result<RootLayerView, RootLayerValidationError> parseRootLayerInPlace(std::span<const std::uint8_t> datagram);

// An ACN flags-and-length field: flags 0x7 and the low 12 bits of `length`.
void writeFlagsAndLength(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t length);

}  // namespace pelomar::sacn
