/*
 * Creates, parses, prints and hashes 128-bit identifiers. Random ones take their bytes from the
 * kernel, with libuuid as fallback; text conversion goes through libuuid's C strings, hence the
 * 37-byte buffers with room for the terminator.
 */
#include "app/base/Uuid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>

namespace pelomar {

Uuid Uuid::generate() {
    // Straight from the kernel: libuuid reseeds its fallback generator on every call,
    // which made creating many model objects slow.
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // The fallback overwrites all 16 bytes, including those already filled, and sets the
        // version and variant bits itself.
        if (n <= 0) {
            uuid_generate_random(bytes.data());
            return Uuid(bytes);
        }
        filled += static_cast<std::size_t>(n);
    }
    // Only the high four bits change: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    char buffer[37];
    std::memcpy(buffer, text.data(), 36);
    buffer[36] = '\0';
    Bytes bytes{};
    if (uuid_parse(buffer, bytes.data()) != 0) return std::nullopt;
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    char buffer[37];
    uuid_unparse_upper(bytes_.data(), buffer);
    return std::string(buffer, 36);
}

bool Uuid::isNil() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace pelomar

std::size_t std::hash<pelomar::Uuid>::operator()(const pelomar::Uuid& uuid) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, uuid.bytes().data(), 8);
    std::memcpy(&b, uuid.bytes().data() + 8, 8);
    // Multiplying one half first keeps identifiers with two equal halves from all cancelling to
    // zero.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
