#include "protocols/sacn/ByteFields.h"

#include "app/base/UTF8Text.h"

namespace pelomar::sacn {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

}  // namespace

std::optional<std::string> readPaddedString(std::span<const std::uint8_t> bytes, std::size_t offset,
                                            std::size_t length) {
    const std::optional<std::string_view> field = readText(bytes, offset, length);
    if (!field) return std::nullopt;
    std::size_t end = 0;
    while (end < field->size()) {
        const UTF8CodePoint next = decodeUTF8(*field, end);
        if (!next.wellFormed || next.value == kReplacementCharacter) break;
        end += next.size;
    }
    return std::string(trimmedNULs(field->substr(0, end)));
}

std::vector<std::uint8_t> paddedStringData(std::string_view text, std::size_t length) {
    // The last byte stays NUL: receivers may read the name up to its terminator.
    const std::string repaired = repairedUTF8(text);
    const std::string_view kept = truncatedToUTF8Length(repaired, length > 0 ? length - 1 : 0);
    std::vector<std::uint8_t> field(kept.begin(), kept.end());
    field.resize(length, 0);
    return field;
}

}  // namespace pelomar::sacn
