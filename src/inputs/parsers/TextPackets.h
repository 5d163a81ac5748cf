#pragma once

#include <cstdint>
#include <span>

#include "inputs/parsers/PacketConversion.h"

namespace pelomar {

class InputSystem_PRG;

// The text automation formats, read as UTF-8. Each input carries one value and no world; a
// field that is not wholly one number reads as 0.

// Records "identifier:value:x" separated by ";" (":" and "," both separate fields).
PacketConversionResult parseSTSPacket(std::span<const std::uint8_t> data);
// Comma-separated groups of an axis name and the system's count of properties, one of which
// is the position. A property count below 0, or a position index outside the group, is
// refused with the layout error rather than read.
PacketConversionResult parsePRGPacket(std::span<const std::uint8_t> data, const InputSystem_PRG& system);
// setInput "name" value [ignored words].
PacketConversionResult parseSpikemarkPacket(std::span<const std::uint8_t> data);

}  // namespace pelomar
