#include "inputs/parsers/ByteReaders.h"

#include <algorithm>
#include <string_view>

#include "protocols/otp/UTF8Text.h"

namespace pelomar {

Uuid readUUIDBytes(std::span<const std::uint8_t> data, std::size_t offset) {
    Uuid::Bytes bytes{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
    return Uuid(bytes);
}

std::string readFixedString(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length) {
    const auto* first = reinterpret_cast<const char*>(data.data() + offset);
    const std::string_view text(first, length);
    return otp::isValidUTF8(text) ? std::string(text) : std::string();
}

}  // namespace pelomar
