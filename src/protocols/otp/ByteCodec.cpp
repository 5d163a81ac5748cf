#include "protocols/otp/ByteCodec.h"

#include <algorithm>

#include "app/base/UTF8Text.h"

namespace pelomar::otp {

std::optional<std::string> readFixedText(ByteView bytes, std::size_t offset, std::size_t length) {
    const std::optional<std::string_view> field = readText(bytes, offset, length);
    if (!field || !isValidUTF8(*field)) return std::nullopt;
    return std::string(trimmedNULs(*field));
}

Bytes fixedWidthData(std::string_view text, std::size_t length) {
    Bytes field(length, 0);
    if (!isValidUTF8(text)) return field;
    // A name that fills the field exactly carries no NUL; receivers read the whole width.
    const std::string_view prefix = truncatedToUTF8Length(text, length);
    std::copy(prefix.begin(), prefix.end(), field.begin());
    return field;
}

}  // namespace pelomar::otp
