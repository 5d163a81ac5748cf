#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "protocols/sacn/RootLayer.h"

namespace pelomar::sacn {

// Offsets within the layer, which starts at datagram byte 38.
inline constexpr std::size_t kDataFramingLayerLength = 77;  // without the DMP layer
inline constexpr std::size_t kDataFramingVectorOffset = 2;
inline constexpr std::uint32_t kDataFramingVector = 2;  // E1.31 data packet
inline constexpr std::size_t kDataFramingSourceNameOffset = 6;
inline constexpr std::size_t kDataFramingPriorityOffset = 70;
inline constexpr std::size_t kDataFramingSequenceNumberOffset = 73;
inline constexpr std::size_t kDataFramingOptionsOffset = 74;
inline constexpr std::size_t kDataFramingUniverseOffset = 75;

inline constexpr std::uint8_t kOptionsPreviewData = 0x80;
inline constexpr std::uint8_t kOptionsStreamTerminated = 0x40;

inline constexpr std::uint8_t kMaximumPriority = 200;
inline constexpr std::uint16_t kMinimumUniverse = 1;
inline constexpr std::uint16_t kMaximumUniverse = 63999;

// A data packet of this package: root 38 + framing 77 + DMP 523 bytes. A sender stamps
// the sequence number and options of its prebuilt copy at these datagram offsets.
inline constexpr std::size_t kDataPacketLength = 638;
inline constexpr std::size_t kDataPacketSequenceNumberOffset = kRootLayerLength + kDataFramingSequenceNumberOffset;
inline constexpr std::size_t kDataPacketOptionsOffset = kRootLayerLength + kDataFramingOptionsOffset;

struct DataFramingLayer {
    std::string sourceName;
    std::uint8_t priority = 0;
    std::uint8_t sequenceNumber = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = 0;
    std::vector<std::uint8_t> data;  // the DMP layer: layer bytes 77 to the end
    friend bool operator==(const DataFramingLayer&, const DataFramingLayer&) = default;
};

// The same read in place: the spans point into the datagram, valid while it is. The source
// name field is left as its 64 bytes; readSourceName gives the name.
struct DataFramingLayerView {
    std::span<const std::uint8_t> sourceNameField;
    std::uint8_t priority = 0;
    std::uint8_t sequenceNumber = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = 0;
    std::span<const std::uint8_t> data;
};

std::string readSourceName(std::span<const std::uint8_t> sourceNameField);

struct DataFramingLayerValidationError {
    enum class Kind {
        invalidVector,
        invalidPriority,
        invalidUniverse,
        unableToParse,
        lengthOutOfRange,
        invalidFlagsAndLength,
    };
    Kind kind = Kind::lengthOutOfRange;
    std::uint32_t vector = 0;    // invalidVector
    std::uint8_t priority = 0;   // invalidPriority
    std::uint16_t universe = 0;  // invalidUniverse
    std::string field;           // unableToParse

    std::string errorDescription() const;
    friend bool operator==(const DataFramingLayerValidationError&, const DataFramingLayerValidationError&) = default;
};

// The 77 layer bytes with flags and length 0x7258 (a 523-byte DMP layer follows), sequence
// number and options 0. Throws std::invalid_argument unless the name field has 64 bytes
// and the priority is at most 200.
std::vector<std::uint8_t> buildDataFramingLayer(std::span<const std::uint8_t> nameData, std::uint8_t priority,
                                                std::uint16_t universe);

// Checks in a fixed order: length, flags and length, vector, source name, priority,
// sequence number, options, universe.
Result<DataFramingLayer, DataFramingLayerValidationError> parseDataFramingLayer(std::span<const std::uint8_t> bytes);
// The same checks, copying and decoding nothing.
Result<DataFramingLayerView, DataFramingLayerValidationError> parseDataFramingLayerInPlace(
    std::span<const std::uint8_t> bytes);

}  // namespace pelomar::sacn
