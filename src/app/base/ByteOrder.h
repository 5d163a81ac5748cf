#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar {

// The fixed-width fields of datagrams, read and written in one place. Every reader takes
// the bytes, the offset, then (for a field of any width) the length, and gives no value when
// the bytes do not hold the whole field: a parser never reads past the end of a datagram.
// Numbers are big-endian, the network order; the readers ending in LE read little-endian.

// Whether `bytes` hold `length` bytes from `offset`, for any offset and length.
constexpr bool holdsField(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

namespace detail {

template <std::unsigned_integral T>
constexpr T byteSwapped(T value) {
    if constexpr (sizeof(T) == 1) {
        return value;
    } else if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(T) == 4) {
        return __builtin_bswap32(value);
    } else {
        static_assert(sizeof(T) == 8);
        return __builtin_bswap64(value);
    }
}

// One load and at most one swap: the compiler does not always merge a loop of byte reads.
template <std::unsigned_integral T, std::endian order>
constexpr T load(const std::uint8_t* bytes) {
    if (std::is_constant_evaluated()) {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t shift = order == std::endian::big ? 8 * (sizeof(T) - 1 - i) : 8 * i;
            value = static_cast<T>(value | (T{bytes[i]} << shift));
        }
        return value;
    }
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return order == std::endian::native ? value : byteSwapped(value);
}

}  // namespace detail

template <std::unsigned_integral T>
constexpr std::optional<T> readBigEndian(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holdsField(bytes, offset, sizeof(T))) return std::nullopt;
    return detail::load<T, std::endian::big>(bytes.data() + offset);
}

template <std::unsigned_integral T>
constexpr std::optional<T> readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holdsField(bytes, offset, sizeof(T))) return std::nullopt;
    return detail::load<T, std::endian::little>(bytes.data() + offset);
}

constexpr std::optional<std::uint8_t> readUInt8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readBigEndian<std::uint8_t>(bytes, offset);
}
constexpr std::optional<std::uint16_t> readUInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readBigEndian<std::uint16_t>(bytes, offset);
}
constexpr std::optional<std::uint32_t> readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readBigEndian<std::uint32_t>(bytes, offset);
}
constexpr std::optional<std::uint64_t> readUInt64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readBigEndian<std::uint64_t>(bytes, offset);
}
// Two's complement.
constexpr std::optional<std::int16_t> readInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const auto raw = readUInt16(bytes, offset);
    if (!raw) return std::nullopt;
    return std::bit_cast<std::int16_t>(*raw);
}
constexpr std::optional<std::int32_t> readInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const auto raw = readUInt32(bytes, offset);
    if (!raw) return std::nullopt;
    return std::bit_cast<std::int32_t>(*raw);
}

constexpr std::optional<std::uint16_t> readUInt16LE(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return readLittleEndian<std::uint16_t>(bytes, offset);
}
// IEEE 754 single precision.
constexpr std::optional<float> readFloat32LE(std::span<const std::uint8_t> bytes, std::size_t offset) {
    const auto raw = readLittleEndian<std::uint32_t>(bytes, offset);
    if (!raw) return std::nullopt;
    return std::bit_cast<float>(*raw);
}

// The 16 bytes in their own order, the first being the first of the text form.
inline std::optional<Uuid> readUUID(std::span<const std::uint8_t> bytes, std::size_t offset) {
    Uuid::Bytes raw{};
    if (!holdsField(bytes, offset, raw.size())) return std::nullopt;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), raw.size(), raw.begin());
    return Uuid(raw);
}

constexpr std::optional<std::span<const std::uint8_t>> readBytes(std::span<const std::uint8_t> bytes,
                                                                 std::size_t offset, std::size_t length) {
    if (!holdsField(bytes, offset, length)) return std::nullopt;
    return bytes.subspan(offset, length);
}

// The field's bytes as they are, NULs and ill-formed UTF-8 included.
inline std::optional<std::string_view> readText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                                std::size_t length) {
    if (!holdsField(bytes, offset, length)) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), length);
}

template <std::unsigned_integral T>
void appendBigEndian(std::vector<std::uint8_t>& bytes, T value) {
    for (std::size_t i = sizeof(T); i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendUInt8(std::vector<std::uint8_t>& bytes, std::uint8_t value) { bytes.push_back(value); }
inline void appendUInt16(std::vector<std::uint8_t>& bytes, std::uint16_t value) { appendBigEndian(bytes, value); }
inline void appendUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value) { appendBigEndian(bytes, value); }
inline void appendUInt64(std::vector<std::uint8_t>& bytes, std::uint64_t value) { appendBigEndian(bytes, value); }
inline void appendInt32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    appendBigEndian(bytes, std::bit_cast<std::uint32_t>(value));
}
inline void appendUUID(std::vector<std::uint8_t>& bytes, const Uuid& uuid) {
    bytes.insert(bytes.end(), uuid.bytes().begin(), uuid.bytes().end());
}
inline void appendBytes(std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Kept out of the writers, so that a patch inlines into a few stores.
[[noreturn]] inline void throwFieldOutsideMessage() { throw std::out_of_range("field lies outside the message"); }

// Patches a field of a built message in place (a length, a sequence number). A field that
// lies outside the message is a programming error and throws std::out_of_range.
template <std::unsigned_integral T>
void writeBigEndian(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    if (!holdsField(bytes, offset, sizeof(T))) throwFieldOutsideMessage();
    const T stored = std::endian::native == std::endian::big ? value : detail::byteSwapped(value);
    std::memcpy(bytes.data() + offset, &stored, sizeof(T));
}

inline void writeUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    writeBigEndian(bytes, offset, value);
}
inline void writeUInt32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    writeBigEndian(bytes, offset, value);
}

}  // namespace pelomar
