/*
 * Writes the fixed header of a Point Layer, and parses a received layer with its modules into a
 * PointLayer. Parsing checks the header field by field and fails the whole layer at the first bad
 * one. A bad module does not fail it: the loop steps over the module where its length is known, or
 * else stops and keeps the modules read so far. The Length field counts from byte 4, so the whole
 * layer is 4 bytes longer than it says.
 */
#include "protocols/otp/PointLayer.h"

#include <algorithm>

#include "protocols/otp/ModuleLayer.h"
#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {
namespace {

using PointError = PointLayerValidationError;

// An absent length means that the layer's end is not known, so the error offers no size by which
// to step over it.
PointError unableToParsePointLayer(const char* field, std::optional<std::uint32_t> length) {
    PointError error{PointError::Kind::unableToParse};
    error.field = field;
    error.length = length;
    return error;
}

void send(const LayerErrorReporter& report, const std::string& text) {
    if (report) report(text);
}

// Whether the module loop can step over the module that failed.
bool canSkip(const ModuleLayerValidationError& error) {
    using Kind = ModuleLayerValidationError::Kind;
    // The first two kinds must come with a length, because the module loop dereferences it
    // unchecked. After an invalidLength the start of the next module cannot be found, so the loop
    // has to stop.
    switch (error.kind) {
        case Kind::unknownModule:
        case Kind::invalidValue: return true;
        case Kind::unableToParse:
        case Kind::insufficientLength: return error.length.has_value();
        case Kind::invalidLength: return false;
    }
    return false;
}

}  // namespace

// Each text uses only the value that belongs to its kind, since the parser leaves the others
// unset.
std::string PointLayerValidationError::logDescription() const {
    switch (kind) {
        case Kind::insufficientLength:
            return "Insufficient length " + std::to_string(bytesAvailable) + " for Point Layer.";
        case Kind::invalidLength: return "Invalid Length " + std::to_string(lengthField) + " in Point Layer.";
        case Kind::invalidVector: return "Invalid Vector " + std::to_string(vector) + " in Point Layer.";
        case Kind::invalidPriority: return "Invalid Priority " + std::to_string(priority) + " in Point Layer.";
        case Kind::invalidPointNumber:
            return "Invalid Point Number " + std::to_string(pointNumber) + " in Point Layer.";
        case Kind::invalidGroupNumber:
            return "Invalid Group Number " + std::to_string(groupNumber) + " in Point Layer.";
        case Kind::unableToParse: return "Unable to parse " + field + " in Point Layer.";
    }
    return {};
}

// `out` must hold at least 24 bytes. Length stays 0 until the caller has appended the modules and
// stores the total size minus 4 at kPointLayerLengthOffset.
void writePointLayer(std::span<std::uint8_t> out, std::uint8_t priority, std::uint16_t groupNumber,
                     std::uint32_t pointNumber, std::uint64_t timestamp) {
    writeUInt16(out, 0, 1);                        // Vector
    writeUInt16(out, kPointLayerLengthOffset, 0);  // Length
    writeBigEndian(out, 4, priority);
    writeUInt16(out, 5, groupNumber);
    writeUInt32(out, 7, pointNumber);
    writeBigEndian(out, 11, timestamp);
    writeBigEndian<std::uint8_t>(out, 19, 0);  // Options
    writeUInt32(out, 20, 0);                   // Reserved
}

Bytes buildPointLayer(std::uint8_t priority, std::uint16_t groupNumber, std::uint32_t pointNumber,
                      std::uint64_t timestamp) {
    Bytes bytes(kPointLayerHeaderSize);
    writePointLayer(bytes, priority, groupNumber, pointNumber, timestamp);
    return bytes;
}

Result<ParsedPointLayer, PointLayerValidationError> parsePointLayer(ByteView data,
                                                                    std::span<const OTPModuleType> moduleTypes,
                                                                    const LayerErrorReporter& report,
                                                                    ModuleLists* spareLists) {
    if (data.size() < kPointLayerHeaderSize) {
        PointError error{PointError::Kind::insufficientLength};
        error.bytesAvailable = data.size();
        return fail(error);
    }
    const auto vector = readUInt16(data, 0);
    if (!vector) return fail(unableToParsePointLayer("Vector", std::nullopt));
    const auto length = readUInt16(data, kPointLayerLengthOffset);
    if (!length) return fail(unableToParsePointLayer("Length", std::nullopt));
    // 32 bits: a Length near 65535 plus 4 must not wrap.
    const std::uint32_t layerSize = std::uint32_t{*length} + 4;
    // This comes before the check of Length, so the size in the error may reach past the end of
    // `data`: a Length of 65535 gives 65539.
    if (*vector != 1) {
        PointError error{PointError::Kind::invalidVector};
        error.vector = *vector;
        error.length = layerSize;
        return fail(error);
    }
    // The subtraction cannot wrap, as the size check above ruled out shorter data. With 100 bytes
    // of data, Length may be at most 96.
    if (*length < kPointLayerMinimumLength || *length > data.size() - 4) {
        PointError error{PointError::Kind::invalidLength};
        error.lengthField = *length;
        return fail(error);
    }

    PointLayer layer;
    // From here on layerSize is known to fit in `data`, so the errors below carry it as the
    // distance to the layer's end.
    const auto priority = readUInt8(data, 4);
    if (!priority) return fail(unableToParsePointLayer("Priority", layerSize));
    if (!isValidPriority(*priority)) {
        PointError error{PointError::Kind::invalidPriority};
        error.priority = *priority;
        error.length = layerSize;
        return fail(error);
    }
    layer.priority = *priority;
    const auto group = readUInt16(data, 5);
    if (!group) return fail(unableToParsePointLayer("Group Number", layerSize));
    if (!isValidGroupNumber(*group)) {
        PointError error{PointError::Kind::invalidGroupNumber};
        error.groupNumber = *group;
        error.length = layerSize;
        return fail(error);
    }
    layer.groupNumber = *group;
    const auto point = readUInt32(data, 7);
    if (!point) return fail(unableToParsePointLayer("Point Number", layerSize));
    if (!isValidPointNumber(*point)) {
        PointError error{PointError::Kind::invalidPointNumber};
        error.pointNumber = *point;
        error.length = layerSize;
        return fail(error);
    }
    layer.pointNumber = *point;
    const auto timestamp = readUInt64(data, 11);
    if (!timestamp) return fail(unableToParsePointLayer("Timestamp", layerSize));
    layer.timestamp = *timestamp;

    const ByteView modules = data.subspan(kPointLayerHeaderSize, layerSize - kPointLayerHeaderSize);
    // Taken only once the header is valid, so a rejected layer uses up no spare list. The list is
    // not cleared here: it must arrive empty, or its old modules would show up in this point.
    if (spareLists && !spareLists->empty()) {
        layer.modules = std::move(spareLists->back());
        spareLists->pop_back();
    }
    // Mostly one module of each asked-for type: one allocation, if any.
    layer.modules.reserve(std::min(moduleTypes.size(), modules.size() / kModuleLayerHeaderSize));
    std::size_t offset = 0;
    while (offset < modules.size()) {
        const ByteView rest = modules.subspan(offset);
        // Zero means that nothing was appended; the full parser then handles the same bytes and
        // supplies the error if they are bad.
        if (const std::uint32_t appended = appendModuleLayer(rest, moduleTypes, layer.modules)) {
            offset += appended;
            continue;
        }
        auto parsed = parseModuleLayer(rest, moduleTypes);
        if (parsed) {
            layer.modules.push_back(std::move(parsed->module));
            offset += parsed->length;
            continue;
        }
        const ModuleLayerValidationError& error = parsed.error();
        // Modules of an unknown type are passed over silently; every other error is reported, even
        // when parsing goes on.
        if (error.kind != ModuleLayerValidationError::Kind::unknownModule) send(report, error.logDescription());
        if (!canSkip(error)) break;
        // A length beyond the remaining bytes puts the offset past the end, which simply ends the
        // loop.
        offset += *error.length;
    }
    // The size is returned because `data` may continue after this layer, and the caller needs it
    // to find what follows.
    return ParsedPointLayer{std::move(layer), layerSize};
}

}  // namespace pelomar::otp
