#include "protocols/otp/ByteCodec.h"

#include <algorithm>
#include <stdexcept>

#include "app/base/UTF8Text.h"

namespace pelomar::otp {
namespace {

bool holds(ByteView bytes, std::size_t offset, std::size_t count) {
    return offset <= bytes.size() && count <= bytes.size() - offset;
}

template <typename T>
std::optional<T> readBigEndian(ByteView bytes, std::size_t offset) {
    if (!holds(bytes, offset, sizeof(T))) return std::nullopt;
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>((value << 8) | bytes[offset + i]);
    }
    return value;
}

template <typename T>
void appendBigEndian(Bytes& bytes, T value) {
    for (std::size_t i = sizeof(T); i-- > 0;) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

template <typename T>
void writeBigEndian(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        throw std::out_of_range("field lies outside the message");
    }
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
    }
}

}  // namespace

std::optional<std::uint8_t> readUInt8(ByteView bytes, std::size_t offset) {
    return readBigEndian<std::uint8_t>(bytes, offset);
}

std::optional<std::uint16_t> readUInt16(ByteView bytes, std::size_t offset) {
    return readBigEndian<std::uint16_t>(bytes, offset);
}

std::optional<std::uint32_t> readUInt32(ByteView bytes, std::size_t offset) {
    return readBigEndian<std::uint32_t>(bytes, offset);
}

std::optional<std::int32_t> readInt32(ByteView bytes, std::size_t offset) {
    const auto raw = readBigEndian<std::uint32_t>(bytes, offset);
    if (!raw) return std::nullopt;
    return static_cast<std::int32_t>(*raw);
}

std::optional<std::uint64_t> readUInt64(ByteView bytes, std::size_t offset) {
    return readBigEndian<std::uint64_t>(bytes, offset);
}

std::optional<Uuid> readUUID(ByteView bytes, std::size_t offset) {
    Uuid::Bytes raw{};
    if (!holds(bytes, offset, raw.size())) return std::nullopt;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), raw.size(), raw.begin());
    return Uuid(raw);
}

std::optional<std::string> readFixedText(ByteView bytes, std::size_t length, std::size_t offset) {
    if (!holds(bytes, offset, length)) return std::nullopt;
    const auto field = bytes.subspan(offset, length);
    std::string text(field.begin(), field.end());
    if (!isValidUTF8(text)) return std::nullopt;
    const auto first = text.find_first_not_of('\0');
    if (first == std::string::npos) return std::string();
    const auto last = text.find_last_not_of('\0');
    return text.substr(first, last - first + 1);
}

std::array<bool, 8> bitFlags(std::uint8_t byte) {
    std::array<bool, 8> flags{};
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = ((byte >> i) & 1u) != 0;
    return flags;
}

void appendUInt8(Bytes& bytes, std::uint8_t value) { bytes.push_back(value); }
void appendUInt16(Bytes& bytes, std::uint16_t value) { appendBigEndian(bytes, value); }
void appendUInt32(Bytes& bytes, std::uint32_t value) { appendBigEndian(bytes, value); }
void appendInt32(Bytes& bytes, std::int32_t value) { appendBigEndian(bytes, static_cast<std::uint32_t>(value)); }
void appendUInt64(Bytes& bytes, std::uint64_t value) { appendBigEndian(bytes, value); }

void appendUUID(Bytes& bytes, const Uuid& uuid) {
    bytes.insert(bytes.end(), uuid.bytes().begin(), uuid.bytes().end());
}

void appendBytes(Bytes& bytes, ByteView more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

void writeUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    writeBigEndian(bytes, offset, value);
}

void writeUInt32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    writeBigEndian(bytes, offset, value);
}

Bytes fixedWidthData(std::string_view text, std::size_t length) {
    Bytes field(length, 0);
    if (!isValidUTF8(text)) return field;
    // The last byte stays NUL: receivers may read the name up to its terminator.
    const std::string prefix = truncatedUTF8(text, length > 0 ? length - 1 : 0);
    std::copy(prefix.begin(), prefix.end(), field.begin());
    return field;
}

std::string truncatedUTF8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = nextGraphemeClusterBoundary(text, end);
        if (next > maxBytes) break;
        end = next;
    }
    return std::string(text.substr(0, end));
}

}  // namespace pelomar::otp
