#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/base/Result.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/ModuleLayerValidationError.h"
#include "protocols/otp/OTPModule.h"

namespace pelomar::otp {

inline constexpr std::size_t kModuleLayerHeaderSize = 6;

struct ParsedModuleLayer {
    OTPModule module;
    std::size_t length = 0;  // the whole module layer: its Length + 4
};

// The complete module layer, Length filled in.
Bytes buildModuleLayer(const OTPModule& module);
// The same into the first moduleLayerSize(module) bytes of `out`.
void writeModuleLayer(std::span<std::uint8_t> out, const OTPModule& module);
std::size_t moduleLayerSize(const OTPModule& module);

// `data` starts at the module layer and may run on past it. A module of a type not in
// `moduleTypes` fails with unknownModule, carrying the size to step over it. The module's
// type decodes exactly the Length - 2 data bytes, and every length handed back (on success
// or in an error) is the layer's own Length + 4, so a peer that sends more data than the
// type needs does not shift the layers after it.
Result<ParsedModuleLayer, ModuleLayerValidationError> parseModuleLayer(ByteView data,
                                                                       std::span<const OTPModuleType> moduleTypes);
// The same onto the end of `modules`, for the receive path: the layer's size, or 0 when
// parseModuleLayer would fail, which then says why. `modules` is unchanged on failure.
std::uint32_t appendModuleLayer(ByteView data, std::span<const OTPModuleType> moduleTypes,
                                std::vector<OTPModule>& modules);

}  // namespace pelomar::otp
