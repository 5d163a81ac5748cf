/*
 * Decodes UUIDs, text and numbers at a given offset of a datagram, assembling numbers byte by byte
 * so that neither the host's byte order nor alignment matters. The functions are stateless and
 * check no bounds, so the size test has to come before the call.
 */
#include "inputs/parsers/ByteReaders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/base/UTF8Text.h"

namespace pelomar {

Uuid readUUIDBytes(std::span<const std::uint8_t> data, std::size_t offset) {
    Uuid::Bytes bytes{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
    return Uuid(bytes);
}

std::string readFixedString(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length) {
    const auto* first = reinterpret_cast<const char*>(data.data() + offset);
    const std::string_view text(first, length);
    // One invalid sequence, such as a character cut off by `length`, empties the whole text. Zero
    // padding counts towards the size: "A" and two zero bytes give three characters.
    return isValidUTF8(text) ? std::string(text) : std::string();
}

std::uint16_t readUInt16LE(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

double readFloat32LE(std::span<const std::uint8_t> data, std::size_t offset) {
    // Widened before shifting, because a top byte of 0x80 or more would not fit a signed int. The
    // bytes 00 00 80 3F make 0x3F800000, which is 1.0.
    const std::uint32_t bits = static_cast<std::uint32_t>(data[offset]) |
                               (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
                               (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
                               (static_cast<std::uint32_t>(data[offset + 3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return static_cast<double>(value);
}

std::uint16_t readUInt16BE(std::span<const std::uint8_t> data, std::size_t offset) {
    return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
}

std::uint32_t readUInt32BE(std::span<const std::uint8_t> data, std::size_t offset) {
    return (static_cast<std::uint32_t>(data[offset]) << 24) | (static_cast<std::uint32_t>(data[offset + 1]) << 16) |
           (static_cast<std::uint32_t>(data[offset + 2]) << 8) | static_cast<std::uint32_t>(data[offset + 3]);
}

}  // namespace pelomar
