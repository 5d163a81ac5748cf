/*
 * Turns typed text into numbers, DMX addresses, checked IP addresses and port lists. The number
 * readers accept a text only when all of it is a number; the entry functions add a relative form
 * on top, where a leading "++" or "--" changes the current value instead of replacing it. Text
 * that cannot be read gives none, except that the parseNumericEntry functions fall back to the
 * current value and parsePortList skips the piece.
 */
#include "model/TextEntry.h"

#include <arpa/inet.h>
#include <locale.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace pelomar {

namespace {

// The "C" locale fixes "." as the decimal point whatever locale the process runs in. It is made
// once and kept.
locale_t posixLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename F, typename Convert>
std::optional<F> readFloating(std::string_view text, Convert convert) {
    // The strto functions skip leading blanks by themselves, so these are refused here; trailing
    // ones fail the check of the end pointer.
    if (text.empty() || isWhiteSpace(text.front())) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    // A string_view need not end in a NUL, which the C functions rely on.
    const std::string copy(text);
    char* end = nullptr;
    // The conversion sets errno only on failure, so an old ERANGE would otherwise be taken for its
    // own.
    errno = 0;
    const F value = convert(copy.c_str(), &end, posixLocale());
    // The whole text must be used up: "12abc" stops at "a" and is refused, while "1e3" reads as
    // 1000.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    // A value read with ERANGE over- or underflowed its type: not the number the operator typed.
    if (errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text, char c) {
    while (!text.empty() && text.front() == c) text.remove_prefix(1);
    while (!text.empty() && text.back() == c) text.remove_suffix(1);
    return text;
}

bool startsWithTwo(std::string_view text, char c) {
    return text.size() >= 2 && text[0] == c && text[1] == c;
}

// The three steps in their fixed order: "--", then "++", then a plain number.
template <typename T, typename Read, typename Add, typename Subtract>
T parseEntry(std::string_view text, T current, Read read, Add add, Subtract subtract) {
    // Only a doubled sign is relative. With 10 as the current value, "--4" gives 6, but "-4" gives
    // -4. Trimming takes off the whole run of signs, so "---4" also gives 6, and "--" alone leaves
    // nothing to read and keeps 10.
    if (startsWithTwo(text, '-')) {
        auto number = read(trim(text, '-'));
        if (!number) return current;
        return subtract(current, *number).value_or(current);
    }
    if (startsWithTwo(text, '+')) {
        auto number = read(trim(text, '+'));
        if (!number) return current;
        return add(current, *number).value_or(current);
    }
    return read(text).value_or(current);
}

// Two finite numbers can still add up to infinity; none then makes parseEntry keep the current
// value.
template <typename F>
std::optional<F> finiteOrNone(F value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Takes an optional sign and digits, and pulls any number into 1 to 65535: "0" and "-5" give 1,
// "70000" gives 65535.
std::optional<std::int64_t> portNumber(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // Too many digits is still a number, just far out of range.
    if (std::from_chars(piece.data(), piece.data() + piece.size(), value).ec != std::errc{}) value = 65535;
    // When the digits overflow, value is 65535 by now, so a huge negative number still ends up as
    // 1.
    return std::clamp<std::int64_t>(negative ? -value : value, 1, 65535);
}

}  // namespace

std::optional<double> readDouble(std::string_view text) {
    return readFloating<double>(text, strtod_l);
}

std::optional<float> readFloat(std::string_view text) {
    return readFloating<float>(text, strtof_l);
}

std::optional<std::int64_t> readInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated negatively, so the most negative value fits too.
    std::int64_t value = 0;
    // "12" runs through 0, -1 and -12, and the sign is turned at the end.
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, c - '0', &value)) return std::nullopt;
    }
    if (negative) return value;
    // The lowest value has no positive counterpart, so 9223372036854775808 is refused while the
    // same digits after "-" are accepted.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

double parseNumericEntry(std::string_view text, double current) {
    return parseEntry<double>(
        text, current, readDouble, [](double a, double b) { return finiteOrNone(a + b); },
        [](double a, double b) { return finiteOrNone(a - b); });
}

float parseNumericEntryFloat(std::string_view text, float current) {
    return parseEntry<float>(
        text, current, readFloat, [](float a, float b) { return finiteOrNone(a + b); },
        [](float a, float b) { return finiteOrNone(a - b); });
}

std::int64_t parseNumericEntryInt(std::string_view text, std::int64_t current) {
    return readIntegerEntry(text, current).value_or(current);
}

// Unlike parseNumericEntryInt, this gives none for unreadable text or an overflowing result, so
// the caller can tell a refused entry from one that leaves the value as it was.
std::optional<std::int64_t> readIntegerEntry(std::string_view text, std::int64_t current) {
    std::int64_t result = 0;
    if (startsWithTwo(text, '-')) {
        const auto number = readInteger(trim(text, '-'));
        if (!number || __builtin_sub_overflow(current, *number, &result)) return std::nullopt;
        return result;
    }
    if (startsWithTwo(text, '+')) {
        const auto number = readInteger(trim(text, '+'));
        if (!number || __builtin_add_overflow(current, *number, &result)) return std::nullopt;
        return result;
    }
    return readInteger(text);
}

// Checks only that the number reads as a double, not what adding it would give. "1.5" passes here
// although readInteger refuses it.
bool isValidNumericEntry(std::string_view text) {
    if (startsWithTwo(text, '-')) return readDouble(trim(text, '-')).has_value();
    if (startsWithTwo(text, '+')) return readDouble(trim(text, '+')).has_value();
    return readDouble(text).has_value();
}

std::optional<DMXAddress> parseDMXAddress(std::string_view text, const DMXAddressPolicy& policy) {
    // With bit16 the last slot of a universe is refused as an address, in the "universe/address"
    // form and the absolute one alike.
    const std::int64_t lastAddress = policy.bit16 ? kSlotsPerUniverse - 1 : kSlotsPerUniverse;
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view universeText = text.substr(0, slash);
        const std::string_view addressText = text.substr(slash + 1);
        if (addressText.find('/') != std::string_view::npos) return std::nullopt;  // exactly two parts
        auto universe = readInteger(universeText);
        auto address = readInteger(addressText);
        if (!universe || !address) return std::nullopt;
        // This must come before the range checks, which refuse zero. Only "0/0" gets through;
        // "0/5" is still refused.
        if (policy.zeroOverride && *universe == 0 && *address == 0) return DMXAddress{0, 0};
        if (*universe < 1 || *universe > kMaximumTextUniverse) return std::nullopt;
        if (*address < 1 || *address > lastAddress) return std::nullopt;
        return DMXAddress{*universe, *address};
    }
    auto slot = readInteger(text);
    if (!slot || *slot < 1) return std::nullopt;
    // A policy with a largest universe below 1 still allows the first universe.
    const std::int64_t largest = std::max<std::int64_t>(policy.largestAbsoluteUniverse, 1);
    if (*slot > largest * kSlotsPerUniverse) return std::nullopt;
    std::optional<DMXAddress> parsed = dmxUniverseAndSlot(*slot);
    if (parsed && parsed->address > lastAddress) return std::nullopt;
    return parsed;
}

// Both numbers count from 1, hence the shift by one around the division. With 512 slots to a
// universe, 512 gives universe 1, address 512, and 513 gives universe 2, address 1.
std::optional<DMXAddress> dmxUniverseAndSlot(std::int64_t absolute) {
    if (absolute < 1) return std::nullopt;
    return DMXAddress{(absolute - 1) / kSlotsPerUniverse + 1, (absolute - 1) % kSlotsPerUniverse + 1};
}

std::optional<std::string> isValidIPAddress(std::string_view text) {
    // inet_pton would see only the part before a NUL and could accept the text on that alone.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::string copy(text);
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1 || inet_pton(AF_INET, copy.c_str(), &v4) == 1) return copy;
    return std::nullopt;
}

// Cuts the text at its commas: "80, 22,,x,80" gives 22 and 80, since empty and unreadable pieces
// are passed over. An empty text gives an empty list.
std::vector<std::int64_t> parsePortList(std::string_view text) {
    std::vector<std::int64_t> ports;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view piece = trimmed(text.substr(0, comma));
        if (!piece.empty())
            if (auto port = portNumber(piece)) ports.push_back(*port);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // std::unique drops only equal neighbours, so the list is sorted first. Ports pulled to the
    // same limit also become one.
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace pelomar
