/*
 * Writes the transform layer's header and reads the layer back together with the point layers
 * inside it. Parsing has two stages: the header must be right in full or the call fails, then the
 * point layers are walked by offset and a bad one costs at most itself and those after it. Each
 * point layer is handed to parsePointLayer, along with the caller's reporter, wanted module types
 * and spare lists.
 */
#include "protocols/otp/TransformLayer.h"

#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {
namespace {

using TransformError = TransformLayerValidationError;

TransformError unableToParseTransformLayer(const char* field) {
    TransformError error{TransformError::Kind::unableToParse};
    error.field = field;
    return error;
}

}  // namespace

std::string TransformLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::invalidLength: return "Invalid Length " + std::to_string(length) + " in Transform Layer.";
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Transform Layer.";
        case Kind::invalidSystemNumber:
            return "Invalid System Number " + std::to_string(systemNumber) + " in Transform Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Transform Layer.";
        case Kind::insufficientLength: return "Insufficient length for Transform Layer.";
    }
    return {};
}

Bytes buildTransformLayer(std::uint8_t systemNumber, std::uint64_t timestamp, bool fullPointSet) {
    Bytes bytes;
    bytes.reserve(kTransformLayerHeaderSize);
    appendUInt16(bytes, 1);  // Vector
    appendUInt16(bytes, 0);  // Length
    appendUInt8(bytes, systemNumber);
    appendUInt64(bytes, timestamp);
    appendUInt8(bytes, fullPointSet ? 0x80 : 0x00);
    appendUInt32(bytes, 0);  // Reserved
    return bytes;
}

Result<TransformLayer, TransformLayerValidationError> parseTransformLayer(ByteView data,
                                                                          std::span<const OTPModuleType> moduleTypes,
                                                                          const LayerErrorReporter& report,
                                                                          ModuleLists* spareLists) {
    // Must come first: it keeps the subtraction in the Length check from wrapping and the subspan
    // past the header within `data`.
    if (data.size() < kTransformLayerHeaderSize) return fail(TransformError{TransformError::Kind::insufficientLength});
    const auto vector = readUInt16(data, 0);
    if (!vector) return fail(unableToParseTransformLayer("Vector"));
    if (*vector != 1) {
        TransformError error{TransformError::Kind::invalidVector};
        error.vector = *vector;
        return fail(error);
    }
    const auto length = readUInt16(data, kTransformLayerLengthOffset);
    if (!length) return fail(unableToParseTransformLayer("Length"));
    // The Vector and Length fields are not counted: the 18-byte header with one 24-byte point
    // layer is 42 bytes, so Length must be 38. Trailing bytes after the layer make it fail too.
    if (std::size_t{*length} != data.size() - 4) {
        TransformError error{TransformError::Kind::invalidLength};
        error.length = *length;
        return fail(error);
    }
    TransformLayer layer;
    const auto system = readUInt8(data, 4);
    if (!system) return fail(unableToParseTransformLayer("System Number"));
    if (!isValidSystemNumber(*system)) {
        TransformError error{TransformError::Kind::invalidSystemNumber};
        error.systemNumber = *system;
        return fail(error);
    }
    layer.systemNumber = *system;
    const auto timestamp = readUInt64(data, 5);
    if (!timestamp) return fail(unableToParseTransformLayer("Timestamp"));
    layer.timestamp = *timestamp;
    const auto options = readUInt8(data, 13);
    if (!options) return fail(unableToParseTransformLayer("Options"));
    layer.fullPointSet = bitFlags(*options)[7];

    // The fields read end at byte 13; bytes 14 to 17 are reserved and are skipped unread.
    const ByteView points = data.subspan(kTransformLayerHeaderSize);
    // As many as the bytes could hold at most, so a page's points are not moved while it grows.
    layer.pointLayers.reserve(points.size() / kPointLayerHeaderSize);
    std::size_t offset = 0;
    while (offset < points.size()) {
        // Gets all the remaining bytes, since only the point layer's own Length tells where it
        // ends.
        auto parsed = parsePointLayer(points.subspan(offset), moduleTypes, report, spareLists);
        if (parsed) {
            layer.pointLayers.push_back(std::move(parsed->pointLayer));
            // The length is the Length field + 4, so it is never 0 and the loop always moves on.
            offset += parsed->length;
            continue;
        }
        const PointLayerValidationError& error = parsed.error();
        // Reported before the decision to skip or stop, so the fault that ends the walk is logged
        // as well.
        if (report) report(error.logDescription());
        // Without a known size there is no next layer to find.
        const bool skippable = error.length.has_value() &&
                               error.kind != PointLayerValidationError::Kind::insufficientLength &&
                               error.kind != PointLayerValidationError::Kind::invalidLength;
        if (!skippable) break;
        // A layer of 60 bytes with a bad priority at offset 0 puts the next one at 60. An offset
        // past the end simply ends the loop.
        offset += *error.length;
    }
    return layer;
}

}  // namespace pelomar::otp
