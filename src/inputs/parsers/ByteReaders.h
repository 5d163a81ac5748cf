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

}  // namespace pelomar
