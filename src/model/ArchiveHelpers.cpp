/*
 * Stores and fetches optional keyed values so that a missing or unsuitable one comes back as none
 * instead of raising a failure. An empty number is still written, as a null object, so its key
 * exists either way.
 */
#include "model/ArchiveHelpers.h"

#include <cmath>

namespace pelomar {

void encodeOptionalNumber(archive::KeyedArchiver& coder, std::string_view key, std::optional<std::int64_t> value) {
    if (value) {
        coder.encodeValue(key, archive::ArchiveValue(*value));
    } else {
        coder.encodeObject(key, nullptr);
    }
}

std::optional<std::int64_t> decodeOptionalNumber(archive::KeyedUnarchiver& coder, std::string_view key) {
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value) return std::nullopt;
    if (const std::int64_t* integer = value->asInteger()) return *integer;
    // Another writer may have stored the number as a real.
    if (const double* real = value->asDouble(); real && std::isfinite(*real) && *real == std::trunc(*real) &&
                                                std::abs(*real) < 9.0e15) {
        // A fraction is refused, not cut: 12.0 gives 12, 12.5 gives none. Below the bound, which
        // is under 2^53, a double holds whole numbers exactly and the cast cannot overflow.
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

std::optional<std::string> decodeStringIf(archive::KeyedUnarchiver& coder, std::string_view key) {
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value) return std::nullopt;
    if (const std::string* text = value->asString()) return *text;
    return std::nullopt;
}

}  // namespace pelomar
