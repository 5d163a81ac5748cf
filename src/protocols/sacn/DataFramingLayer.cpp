/*
 * Builds and reads the framing layer that sits between the root layer and the DMP data of an sACN
 * data packet. The builder writes the fields in wire order with zeros where a sender later stamps
 * its own values. The reader exists once, as the in-place parse, which checks the fields and
 * returns spans into the caller's bytes. The owning parse runs it and then copies the name and
 * data out, so both accept and refuse the same input. A refusal carries its kind and, where there
 * is one, the offending value, from which the error text is made.
 */
#include "protocols/sacn/DataFramingLayer.h"

#include <stdexcept>

#include "protocols/sacn/ByteFields.h"

namespace pelomar::sacn {

namespace {

using DataFramingError = DataFramingLayerValidationError;

Failure<DataFramingError> failDataFramingLayer(DataFramingError::Kind kind) {
    return fail(DataFramingError{kind, 0, 0, 0, {}});
}

Failure<DataFramingError> unableToParseDataFramingLayer(std::string field) {
    return fail(DataFramingError{DataFramingError::Kind::unableToParse, 0, 0, 0, std::move(field)});
}

}  // namespace

std::string DataFramingLayerValidationError::errorDescription() const {
    switch (kind) {
        // std::to_string widens its argument, so the 8-bit priority below also prints as a number
        // and not as a character.
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Data Framing Layer.";
        case Kind::invalidPriority: return "Invalid Priority " + std::to_string(priority) + " in Data Framing Layer.";
        case Kind::invalidUniverse: return "Invalid Universe " + std::to_string(universe) + " in Data Framing Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Data Framing Layer.";
        case Kind::lengthOutOfRange: return "Invalid Length for Data Framing Layer.";
        case Kind::invalidFlagsAndLength: return "Invalid Flags & Length in Data Framing Layer.";
    }
    return {};
}

std::vector<std::uint8_t> buildDataFramingLayer(std::span<const std::uint8_t> nameData, std::uint8_t priority,
                                                std::uint16_t universe) {
    if (nameData.size() != kSourceNameFieldLength) throw std::invalid_argument("source name field must be 64 bytes");
    if (priority > kMaximumPriority) throw std::invalid_argument("priority above 200");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kDataFramingLayerLength);
    // The low 12 bits hold the length: 0x258 is 600, the 77 bytes here plus the 523 of the DMP
    // layer. A DMP layer of another size would fail the length check in
    // parseDataFramingLayerInPlace.
    appendUInt16(bytes, 0x7258);
    appendUInt32(bytes, kDataFramingVector);
    bytes.insert(bytes.end(), nameData.begin(), nameData.end());
    bytes.push_back(priority);
    appendUInt16(bytes, 0);  // synchronization address: never used
    // With the 38-byte root layer in front, this is datagram byte 111 and the options are byte
    // 112, the two a sender overwrites in place. Adding or moving a field above would shift both.
    bytes.push_back(0);      // sequence number
    bytes.push_back(0);      // options
    appendUInt16(bytes, universe);
    return bytes;
}

std::string readSourceName(std::span<const std::uint8_t> sourceNameField) {
    // A field that cannot be read gives an empty name, so a bad name never makes a packet invalid.
    return readPaddedString(sourceNameField, 0, sourceNameField.size()).value_or(std::string());
}

Result<DataFramingLayer, DataFramingLayerValidationError> parseDataFramingLayer(std::span<const std::uint8_t> bytes) {
    auto view = parseDataFramingLayerInPlace(bytes);
    if (!view) return fail(view.error());
    // The name and data are copied here, so the result may outlive the datagram.
    return DataFramingLayer{readSourceName(view->sourceNameField), view->priority, view->sequenceNumber,
                            view->options, view->universe, {view->data.begin(), view->data.end()}};
}

Result<DataFramingLayerView, DataFramingLayerValidationError> parseDataFramingLayerInPlace(
    std::span<const std::uint8_t> bytes) {
    // The extra byte demands at least one byte of DMP data, so 77 bytes fail and 78 pass.
    if (bytes.size() < kDataFramingLayerLength + 1) {
        return failDataFramingLayer(DataFramingError::Kind::lengthOutOfRange);
    }
    const auto flagsAndLength = readUInt16(bytes, 0);
    // Only the 12 length bits are compared, and they must match the span exactly. The caller
    // therefore passes the layer without the root layer or trailing bytes; 0x7258 needs exactly
    // 600.
    if (!flagsAndLength || (*flagsAndLength & 0x0FFFu) != bytes.size()) {
        return failDataFramingLayer(DataFramingError::Kind::invalidFlagsAndLength);
    }
    const auto vector = readUInt32(bytes, kDataFramingVectorOffset);
    if (!vector) return unableToParseDataFramingLayer("Vector");
    if (*vector != kDataFramingVector) {
        return fail(DataFramingError{DataFramingError::Kind::invalidVector, *vector, 0, 0, {}});
    }
    // Its bytes are there (the length is checked); any bytes make a name.
    const auto sourceNameField = bytes.subspan(kDataFramingSourceNameOffset, kSourceNameFieldLength);
    const auto priority = readUInt8(bytes, kDataFramingPriorityOffset);
    if (!priority) return unableToParseDataFramingLayer("Priority");
    if (*priority > kMaximumPriority) {
        return fail(DataFramingError{DataFramingError::Kind::invalidPriority, 0, *priority, 0, {}});
    }
    const auto sequenceNumber = readUInt8(bytes, kDataFramingSequenceNumberOffset);
    if (!sequenceNumber) return unableToParseDataFramingLayer("Sequence Number");
    const auto options = readUInt8(bytes, kDataFramingOptionsOffset);
    if (!options) return unableToParseDataFramingLayer("Options");
    const auto universe = readUInt16(bytes, kDataFramingUniverseOffset);
    if (!universe) return unableToParseDataFramingLayer("Universe Number");
    // Refuses 0 and 64000 to 65535, which the 16-bit field could otherwise carry.
    if (*universe < kMinimumUniverse || *universe > kMaximumUniverse) {
        return fail(DataFramingError{DataFramingError::Kind::invalidUniverse, 0, 0, *universe, {}});
    }
    return DataFramingLayerView{sourceNameField, *priority,           *sequenceNumber,
                                *options,        *universe,           bytes.subspan(kDataFramingLayerLength)};
}

}  // namespace pelomar::sacn
