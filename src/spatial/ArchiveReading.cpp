/*
 * Pulls single values out of a keyed archive and tells three outcomes apart: a key that is absent
 * or null, one that holds the wanted kind, and one that holds something else. The number readers
 * share one conversion, so a number stored as another kind still reads. WrongKinds remembers the
 * keys that gave trouble within one record and logs at most one line, when it is destroyed.
 */
#include "spatial/ArchiveReading.h"

#include <cmath>

#include "app/General/Log.h"

namespace pelomar::spatial_archive {

Read<Uuid> readUUID(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<Uuid> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    // With present set, an empty value tells the caller that the key holds something other than a
    // UUID.
    if (const Uuid* uuid = value->asUUID()) read.value = *uuid;
    return read;
}

Read<std::string> readString(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<std::string> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    if (const std::string* text = value->asString()) read.value = *text;
    return read;
}

namespace {

// A stored number as a real, whatever kind of number it was stored as.
std::optional<double> numberOf(const archive::ArchiveValue& value) {
    if (const bool* flag = value.asBool()) return *flag ? 1.0 : 0.0;
    if (const std::int64_t* integer = value.asInteger()) return static_cast<double>(*integer);
    if (const double* real = value.asDouble()) return *real;
    return std::nullopt;
}

}  // namespace

Read<std::int64_t> readInteger(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<std::int64_t> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    // An integer is taken as stored, since a detour through double would round large ones above
    // 2^53. Other kinds are converted: true gives 1, and 2.7 gives 2. The bound 9.2e18 lies just
    // under 2^63, so the cast cannot overflow.
    if (const std::int64_t* integer = value->asInteger()) {
        read.value = *integer;
    } else if (std::optional<double> number = numberOf(*value)) {
        // Out of range or not finite cannot be a whole number: of another kind.
        if (std::isfinite(*number) && std::abs(*number) < 9.2e18) read.value = static_cast<std::int64_t>(*number);
    }
    return read;
}

Read<double> readDouble(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<double> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    read.value = numberOf(*value);
    return read;
}

Read<bool> readBool(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<bool> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    // Any number but zero is true, 0.5 and -1 included.
    if (std::optional<double> number = numberOf(*value)) read.value = *number != 0;
    return read;
}

std::nullptr_t WrongKinds::leaveOut(std::string_view key) {
    leftOutBy_ = key;
    return nullptr;
}

WrongKinds::~WrongKinds() {
    // A record left out is logged with that one key; the defaults used in it no longer matter.
    if (!leftOutBy_.empty()) {
        fileInfo("[Error] A " + record_ + " record of the show cannot be read (\"" + leftOutBy_ + "\") and was left out");
        return;
    }
    if (keys_.empty()) return;
    std::string keys;
    for (const std::string& key : keys_) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    fileInfo("[Error] A " + record_ + " record of the show holds values of another kind under " + keys +
             "; their defaults were used");
}

}  // namespace pelomar::spatial_archive
