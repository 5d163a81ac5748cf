#include "protocols/sacn/ByteFields.h"

#include "app/base/UTF8Text.h"

#include <algorithm>

namespace pelomar::sacn {

namespace {

bool holds(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at `at`; gives its code point and length, or no
// value for an ill-formed (or cut-off) sequence.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

std::optional<Decoded> decodeOne(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    if (bytes.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = bytes[at + i];
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    return Decoded{value, length};
}

// Each ill-formed byte becomes U+FFFD, so a cut name stays valid UTF-8.
std::string repairedUTF8(std::string_view text) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string repaired;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (auto decoded = decodeOne(bytes, at)) {
            repaired.append(text.substr(at, decoded->length));
            at += decoded->length;
        } else {
            repaired.append("\xEF\xBF\xBD");
            ++at;
        }
    }
    return repaired;
}

}  // namespace

std::optional<std::uint8_t> readUInt8(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holds(bytes, offset, 1)) return std::nullopt;
    return bytes[offset];
}

std::optional<std::uint16_t> readUInt16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holds(bytes, offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::optional<std::uint32_t> readUInt32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holds(bytes, offset, 4)) return std::nullopt;
    return (static_cast<std::uint32_t>(bytes[offset]) << 24) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) | static_cast<std::uint32_t>(bytes[offset + 3]);
}

std::optional<Uuid> readUUID(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (!holds(bytes, offset, 16)) return std::nullopt;
    Uuid::Bytes raw{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), raw.size(), raw.begin());
    return Uuid(raw);
}

std::optional<std::string> readPaddedString(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::size_t length) {
    if (!holds(bytes, offset, length)) return std::nullopt;
    const auto field = bytes.subspan(offset, length);
    std::size_t end = 0;
    while (end < field.size()) {
        auto decoded = decodeOne(field, end);
        if (!decoded || decoded->codePoint == kReplacement) break;
        end += decoded->length;
    }
    std::size_t begin = 0;
    while (begin < end && field[begin] == 0) ++begin;
    while (end > begin && field[end - 1] == 0) --end;
    return std::string(field.begin() + static_cast<std::ptrdiff_t>(begin),
                       field.begin() + static_cast<std::ptrdiff_t>(end));
}

void appendUInt16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void appendUInt32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    appendUInt16(bytes, static_cast<std::uint16_t>(value >> 16));
    appendUInt16(bytes, static_cast<std::uint16_t>(value));
}

void writeUInt16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

std::string truncatedToUTF8Length(std::string_view text, std::size_t length) {
    std::string repaired = repairedUTF8(text);
    std::size_t end = 0;
    while (end < repaired.size()) {
        const std::size_t next = nextGraphemeClusterBoundary(repaired, end);
        if (next > length) break;
        end = next;
    }
    repaired.resize(end);
    return repaired;
}

std::vector<std::uint8_t> paddedStringData(std::string_view text, std::size_t length) {
    // The last byte stays NUL: receivers may read the name up to its terminator.
    const std::string truncated = truncatedToUTF8Length(text, length > 0 ? length - 1 : 0);
    std::vector<std::uint8_t> field(truncated.begin(), truncated.end());
    field.resize(length, 0);
    return field;
}

}  // namespace pelomar::sacn
