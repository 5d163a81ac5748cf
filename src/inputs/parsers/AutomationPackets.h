#pragma once

#include <cstdint>
#include <span>

#include "inputs/parsers/PacketConversion.h"

namespace pelomar {

class InputSystem_Foy;

// The fixed-layout automation formats. Foy is little-endian; EN-NET14, Simotion and
// MARDECK NET are big-endian. None reports names.

// X, Y and Z of each variable record whose data type and size field match; the publisher
// address and the variable count must match the system's settings.
PacketConversionResult parseFoyPacket(std::span<const std::uint8_t> data, const InputSystem_Foy& system);
// One axis value.
PacketConversionResult parseENNet14Packet(std::span<const std::uint8_t> data);
// One value per record, all in the datagram's world, numbered on from the first identifier.
PacketConversionResult parseSimotionPacket(std::span<const std::uint8_t> data);
// One value per record; with scaling on, identifiers ending in 3, 4 or 5 are hundredths.
// A datagram without the tag is not ours and yields nothing.
PacketConversionResult parseMardeckNetPacket(std::span<const std::uint8_t> data);

}  // namespace pelomar
