#include "protocols/sacn/ByteFields.h"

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

std::vector<char32_t> decodeRepairing(std::string_view text) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::vector<char32_t> codePoints;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (auto decoded = decodeOne(bytes, at)) {
            codePoints.push_back(decoded->codePoint);
            at += decoded->length;
        } else {
            codePoints.push_back(kReplacement);
            ++at;
        }
    }
    return codePoints;
}

std::size_t utf8Length(char32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    return 4;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code points that never start a user-perceived character: the common combining marks,
// joiners, variation selectors, emoji modifiers and tags. Without a Unicode library this
// covers the names a device is likely to carry; a cut elsewhere still gives valid UTF-8.
bool isExtending(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kRanges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
        {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
        {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0903},
        {0x093A, 0x093C}, {0x093E, 0x094F}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},
        {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D},
        {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
        {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    return std::any_of(std::begin(kRanges), std::end(kRanges),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool isHangul(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xD7B0 && c <= 0xD7FF);
}
bool isHangulVowelOrTrail(char32_t c) { return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF); }

// Lengths in code points of the characters of `text`, in order.
std::vector<std::size_t> clusterLengths(const std::vector<char32_t>& text) {
    std::vector<std::size_t> lengths;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i + 1;
        if (text[i] == U'\r' && end < text.size() && text[end] == U'\n') {
            ++end;
        } else {
            if (isRegionalIndicator(text[i]) && end < text.size() && isRegionalIndicator(text[end])) ++end;
            while (end < text.size()) {
                const char32_t previous = text[end - 1];
                const char32_t next = text[end];
                if (isExtending(next) || (isHangul(previous) && isHangulVowelOrTrail(next))) {
                    ++end;
                } else if (previous == 0x200D) {  // a zero-width joiner glues the next one on
                    ++end;
                } else {
                    break;
                }
            }
        }
        lengths.push_back(end - i);
        i = end;
    }
    return lengths;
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
    const std::vector<char32_t> codePoints = decodeRepairing(text);
    std::string out;
    std::size_t at = 0;
    for (std::size_t clusterLength : clusterLengths(codePoints)) {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < clusterLength; ++i) bytes += utf8Length(codePoints[at + i]);
        if (out.size() + bytes > length) break;
        for (std::size_t i = 0; i < clusterLength; ++i) appendUtf8(out, codePoints[at + i]);
        at += clusterLength;
    }
    return out;
}

std::vector<std::uint8_t> paddedStringData(std::string_view text, std::size_t length) {
    const std::string truncated = truncatedToUTF8Length(text, length);
    std::vector<std::uint8_t> field(truncated.begin(), truncated.end());
    field.resize(length, 0);
    return field;
}

}  // namespace pelomar::sacn
