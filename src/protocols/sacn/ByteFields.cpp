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
    // Read up to the last byte that is not NUL: a field is mostly padding, and the padding
    // would be trimmed anyway.
    const std::size_t last = field->find_last_not_of('\0');
    const std::string_view text = last == std::string_view::npos ? std::string_view{} : field->substr(0, last + 1);
    std::size_t end = 0;
    while (end < text.size()) {
        const UTF8CodePoint next = decodeUTF8(text, end);
        if (!next.wellFormed || next.value == kReplacementCharacter) break;
        end += next.size;
    }
    return std::string(trimmedNULs(text.substr(0, end)));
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
