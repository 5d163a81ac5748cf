/*
 * Writes modules as module layers and reads them back, using the caller's table of module types to
 * recognise and decode the data. There are two ways to read: parseModuleLayer explains each
 * failure with an error, while appendModuleLayer adds to an existing list and answers a failure
 * with just 0. Both return the layer's full size on success, which is its Length field plus 4.
 */
#include "protocols/otp/ModuleLayer.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace pelomar::otp {

namespace {

constexpr std::size_t kModuleLayerLengthOffset = 2;

// The result points into the caller's span and is null when no type matches.
const OTPModuleType* typeOf(OTPModuleIdentifier identifier, std::span<const OTPModuleType> moduleTypes) {
    const auto type = std::find_if(moduleTypes.begin(), moduleTypes.end(),
                                   [&](const OTPModuleType& t) { return t.identifier == identifier; });
    return type != moduleTypes.end() ? &*type : nullptr;
}

}  // namespace

// `out` must hold at least moduleLayerSize(module) bytes.
void writeModuleLayer(std::span<std::uint8_t> out, const OTPModule& module) {
    std::visit(
        [out](const auto& m) {
            using Module = std::decay_t<decltype(m)>;
            writeUInt16(out, 0, Module::identifier.manufacturerID);
            // Length does not count the manufacturer ID or itself, 4 bytes together: a module of
            // 20 bytes stores 16.
            writeUInt16(out, kModuleLayerLengthOffset, Module::moduleLength - 4);
            writeUInt16(out, 4, Module::identifier.moduleNumber);
            m.writeData(out.subspan(kModuleLayerHeaderSize));
        },
        module);
}

Bytes buildModuleLayer(const OTPModule& module) {
    Bytes bytes(moduleLayerSize(module));
    writeModuleLayer(bytes, module);
    return bytes;
}

std::size_t moduleLayerSize(const OTPModule& module) {
    return std::visit([](const auto& m) -> std::size_t { return std::decay_t<decltype(m)>::moduleLength; }, module);
}

Result<ParsedModuleLayer, ModuleLayerValidationError> parseModuleLayer(ByteView data,
                                                                       std::span<const OTPModuleType> moduleTypes) {
    using Error = ModuleLayerValidationError;
    if (data.size() < kModuleLayerHeaderSize) return fail(Error::insufficientLength());
    const auto manufacturerID = readUInt16(data, 0);
    if (!manufacturerID) return fail(Error::unableToParse("Manufacturer ID", std::nullopt));
    const auto length = readUInt16(data, kModuleLayerLengthOffset);
    if (!length) return fail(Error::unableToParse("Length", std::nullopt));
    const std::uint32_t layerSize = std::uint32_t{*length} + 4;
    const auto moduleNumber = readUInt16(data, 4);
    if (!moduleNumber) return fail(Error::unableToParse("Module Number", layerSize));
    // Below 2 the layer could not even hold its module number.
    if (*length > data.size() - 4 || *length < 2) return fail(Error::invalidLength());

    const OTPModuleIdentifier identifier{*manufacturerID, *moduleNumber};
    const OTPModuleType* type = typeOf(identifier, moduleTypes);
    // Length has been checked against the data by now, so errors from here on can carry the size
    // of the whole layer.
    if (!type) return fail(Error::unknownModule(identifier, layerSize));

    // Length also covers the 2-byte module number. A Length of 16 means 14 bytes of data in a
    // layer of 20; data longer than the type needs is accepted.
    const std::size_t dataSize = std::size_t{*length} - 2;
    if (dataSize < type->dataLength) return fail(Error::insufficientLength(layerSize));
    auto module = type->parse(data.subspan(kModuleLayerHeaderSize, dataSize));
    if (!module) {
        Error error = module.error();
        // A length set by the type's parser is replaced with that of the whole layer; an error
        // without one stays without.
        if (error.length) error.length = layerSize;
        return fail(std::move(error));
    }
    return ParsedModuleLayer{std::move(module).value(), layerSize};
}

// On failure `modules` ends as it began. The 0 cannot be mistaken for a size, since an accepted
// layer has a Length of at least 2 and so returns 6 or more.
std::uint32_t appendModuleLayer(ByteView data, std::span<const OTPModuleType> moduleTypes,
                                std::vector<OTPModule>& modules) {
    if (data.size() < kModuleLayerHeaderSize) return 0;
    const std::uint32_t length = *readUInt16(data, kModuleLayerLengthOffset);
    if (length > data.size() - 4 || length < 2) return 0;
    const OTPModuleType* type = typeOf({*readUInt16(data, 0), *readUInt16(data, 4)}, moduleTypes);
    // The subtraction cannot wrap, because lengths below 2 were turned away above.
    if (!type || length - 2 < type->dataLength) return 0;
    // The module is decoded in place at the end of the list, so a failed parse has to take the new
    // element off again.
    OTPModule& module = modules.emplace_back();
    if (!type->parseInto(data.subspan(kModuleLayerHeaderSize, length - 2), module)) {
        modules.pop_back();
        return 0;
    }
    return length + 4;
}

}  // namespace pelomar::otp
