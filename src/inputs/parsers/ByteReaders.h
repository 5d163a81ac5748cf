#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/base/Uuid.h"

namespace pelomar {

// The received datagram readers the input parsers and the sACN hub share. The caller
// guarantees that the bytes they read are there.

// Bytes offset to offset + 15, the first being the first of the UUID's text form.
Uuid readUUIDBytes(std::span<const std::uint8_t> data, std::size_t offset);
// `length` bytes as UTF-8, zero bytes kept as U+0000; bytes that are not valid UTF-8 give
// the empty text.
std::string readFixedString(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length);
// Fixed-width numbers: PosiStageNet and Foy are little-endian, the automation formats
// big-endian. The floats are IEEE 754 single precision, widened.
std::uint16_t readUInt16LE(std::span<const std::uint8_t> data, std::size_t offset);
double readFloat32LE(std::span<const std::uint8_t> data, std::size_t offset);
std::uint16_t readUInt16BE(std::span<const std::uint8_t> data, std::size_t offset);
std::uint32_t readUInt32BE(std::span<const std::uint8_t> data, std::size_t offset);

}  // namespace pelomar
