/*
 * Reads typed values from a keyed archive and keeps three outcomes apart: nothing stored, a value
 * of the wanted kind, and a value of another kind. Single values go through one shared routine
 * that tries the plain form before decoding in full, while lists are decoded in full at once.
 * WrongKinds sits on top for decoding a whole record: it hands out values or fallbacks and gathers
 * the troubles it meets. Its destructor reports them in one log line at most, so the message
 * appears when that object's scope ends, not at the read itself.
 */
#include "model/ArchiveReading.h"

#include <cmath>
#include <limits>

#include "app/General/Log.h"

namespace pelomar::record_reading {

namespace {

using Plain = archive::KeyedUnarchiver::Plain;

// A stored number as a real, whatever kind of number it was stored as.
std::optional<double> numberOf(const archive::ArchiveValue& value) {
    // A flag counts as a number, true as 1 and false as 0, so it can also be read through
    // readInteger and readDouble.
    if (const bool* flag = value.asBool()) return *flag ? 1.0 : 0.0;
    if (const std::int64_t* integer = value.asInteger()) return static_cast<double>(*integer);
    if (const double* real = value.asDouble()) return *real;
    return std::nullopt;
}

std::optional<double> numberOf(const Plain& plain) {
    switch (plain.kind) {
    case Plain::Kind::boolean: return plain.boolean ? 1.0 : 0.0;
    case Plain::Kind::integer: return static_cast<double>(plain.integer);
    case Plain::Kind::real: return plain.real;
    default: return std::nullopt;
    }
}

// Out of range or not finite cannot be a whole number: of another kind.
std::optional<std::int64_t> wholeNumberOf(std::optional<double> number) {
    // The bound lies just under 2^63, about 9.223e18, because casting a double beyond the 64-bit
    // range is undefined. A fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (number && std::isfinite(*number) && std::abs(*number) < 9.2e18) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

// The key read in place when it holds a plain value, else in full: `fromPlain` or
// `fromValue` gives the value of the kind asked for, if it is one.
template <typename T, typename FromPlain, typename FromValue>
Read<T> readKey(archive::KeyedUnarchiver& coder, std::string_view key, FromPlain fromPlain, FromValue fromValue) {
    Read<T> read;
    const Plain plain = coder.decodePlain(key);
    switch (plain.kind) {
    case Plain::Kind::absent:
    case Plain::Kind::null: return read;
    case Plain::Kind::other: {
        std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
        // A full decode that yields nothing or null counts as nothing stored, like the two cases
        // above, and not as a wrong kind.
        if (!value || value->isNull()) return read;
        read.present = true;
        read.value = fromValue(*value);
        return read;
    }
    default:
        // Set whatever the conversion gives: present without a value is how a value of another
        // kind is told from a missing key.
        read.present = true;
        read.value = fromPlain(plain);
        return read;
    }
}

}  // namespace

Read<Uuid> readUUID(archive::KeyedUnarchiver& coder, std::string_view key) {
    return readKey<Uuid>(
        coder, key,
        [](const Plain& plain) { return plain.kind == Plain::Kind::uuid ? std::optional(plain.uuid) : std::nullopt; },
        [](const archive::ArchiveValue& value) {
            const Uuid* uuid = value.asUUID();
            return uuid ? std::optional(*uuid) : std::nullopt;
        });
}

Read<std::string> readString(archive::KeyedUnarchiver& coder, std::string_view key) {
    return readKey<std::string>(
        coder, key,
        [](const Plain& plain) {
            return plain.kind == Plain::Kind::text ? std::optional<std::string>(plain.text) : std::nullopt;
        },
        [](const archive::ArchiveValue& value) {
            const std::string* text = value.asString();
            return text ? std::optional(*text) : std::nullopt;
        });
}

Read<std::int64_t> readInteger(archive::KeyedUnarchiver& coder, std::string_view key) {
    return readKey<std::int64_t>(
        coder, key,
        [](const Plain& plain) {
            // An integer skips the route through double, which would round sizes above 2^53:
            // 9007199254740993 would become 9007199254740992. Reals and flags do take it, so 3.7
            // gives 3 and true gives 1.
            return plain.kind == Plain::Kind::integer ? std::optional(plain.integer) : wholeNumberOf(numberOf(plain));
        },
        [](const archive::ArchiveValue& value) {
            const std::int64_t* integer = value.asInteger();
            return integer ? std::optional(*integer) : wholeNumberOf(numberOf(value));
        });
}

Read<double> readDouble(archive::KeyedUnarchiver& coder, std::string_view key) {
    return readKey<double>(
        coder, key, [](const Plain& plain) { return numberOf(plain); },
        [](const archive::ArchiveValue& value) { return numberOf(value); });
}

Read<bool> readBool(archive::KeyedUnarchiver& coder, std::string_view key) {
    // Everything but zero is true, so 0.5 and -1 count as true, and so does NaN because it
    // compares unequal to 0.
    auto nonZero = [](std::optional<double> number) { return number ? std::optional(*number != 0) : std::nullopt; };
    return readKey<bool>(
        coder, key, [&](const Plain& plain) { return nonZero(numberOf(plain)); },
        [&](const archive::ArchiveValue& value) { return nonZero(numberOf(value)); });
}

namespace {

template <typename T, typename Element>
Read<std::vector<T>> readList(archive::KeyedUnarchiver& coder, std::string_view key, Element element) {
    Read<std::vector<T>> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    const archive::ArchiveArray* elements = value->asArray();
    if (!elements) return read;
    std::vector<T> list;
    list.reserve(elements->size());
    for (const archive::ArchiveValue& item : *elements) {
        const T* typed = element(item);
        // All or nothing: one unsuitable item refuses the whole list, leaving it present without a
        // value, so callers never get a shortened list. A stored empty list passes and gives an
        // empty vector.
        if (!typed) return read;
        list.push_back(*typed);
    }
    read.value = std::move(list);
    return read;
}

}  // namespace

Read<std::vector<std::int64_t>> readIntegers(archive::KeyedUnarchiver& coder, std::string_view key) {
    // Items get no conversion here, unlike in readInteger: one that asInteger does not answer for
    // refuses the list.
    return readList<std::int64_t>(coder, key, [](const archive::ArchiveValue& item) { return item.asInteger(); });
}

Read<std::vector<Uuid>> readUUIDs(archive::KeyedUnarchiver& coder, std::string_view key) {
    return readList<Uuid>(coder, key, [](const archive::ArchiveValue& item) { return item.asUUID(); });
}

bool WrongKinds::boolean(std::string_view key, bool fallback) {
    return valueOr(readBool(*coder_, key), key, fallback);
}

std::int64_t WrongKinds::integer(std::string_view key, std::int64_t fallback) {
    return valueOr(readInteger(*coder_, key), key, fallback);
}

double WrongKinds::real(std::string_view key, double fallback) {
    return valueOr(readDouble(*coder_, key), key, fallback);
}

float WrongKinds::single(std::string_view key, float fallback) {
    const double value = real(key, fallback);
    // The range is checked first because casting a double beyond float's range is undefined. 1e39
    // becomes infinity and -1e39 minus infinity; NaN fails both comparisons and passes through the
    // cast as NaN.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::optional<std::string> WrongKinds::text(std::string_view key) {
    Read<std::string> read = readString(*coder_, key);
    // The caller gets none for a missing key as well as for a wrong kind; just the latter is noted
    // for the log.
    if (read.wrongKind()) keys_.emplace_back(key);
    return std::move(read.value);
}

std::optional<Uuid> WrongKinds::uuid(std::string_view key) {
    const Read<Uuid> read = readUUID(*coder_, key);
    if (read.wrongKind()) keys_.emplace_back(key);
    return read.value;
}

std::nullptr_t WrongKinds::leaveOut(std::string_view key) {
    // Returning null lets a decoder whose result is a pointer note the key and give up in one
    // return statement. A later call replaces the key, and an empty key would count as no call,
    // since the destructor tests for emptiness.
    leftOutBy_ = key;
    return nullptr;
}

WrongKinds::~WrongKinds() {
    // A record left out is reported by this key alone; the noted keys are dropped, as their
    // defaults no longer matter.
    if (!leftOutBy_.empty()) {
        fileInfo("[Error] A " + record_ + " record of the show cannot be read (\"" + leftOutBy_ + "\") and was left out");
        return;
    }
    if (keys_.empty()) return;
    std::string keys;
    // Keys "a" and "b" are joined as "a", "b", in the order they were noted.
    for (const std::string& key : keys_) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    fileInfo("[Error] A " + record_ + " record of the show holds values of another kind under " + keys +
             "; their defaults were used");
}

}  // namespace pelomar::record_reading
