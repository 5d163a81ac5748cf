#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar {

// Relative numeric entry in editor fields: "++n" adds n to the current value, "--n"
// subtracts it (every "+" or "-" at either end is dropped first), a plain number replaces
// the value, and anything unreadable keeps it. A result outside the type's range also keeps
// the current value.
double parseNumericEntry(std::string_view text, double current);
float parseNumericEntryFloat(std::string_view text, float current);
std::int64_t parseNumericEntryInt(std::string_view text, std::int64_t current);
// The same entry, but none when the text is no entry or its result overflows, so a caller
// can tell a refused entry from one that gives the current value back.
std::optional<std::int64_t> readIntegerEntry(std::string_view text, std::int64_t current);
// True when parseNumericEntry would read a number from the text.
bool isValidNumericEntry(std::string_view text);

// Strict readers behind the entry rules. A double or float is the whole text as strtod or
// strtof reads it in the POSIX locale, without leading white space, and finite: "nan",
// "inf" and out-of-range exponents are refused. An integer is an optional sign and decimal
// digits within the 64-bit signed range.
std::optional<double> readDouble(std::string_view text);
std::optional<float> readFloat(std::string_view text);
std::optional<std::int64_t> readInteger(std::string_view text);

inline constexpr int kSlotsPerUniverse = 512;
inline constexpr int kMaximumTextUniverse = 255;
inline constexpr std::int64_t kMaximumAbsoluteSlot = std::int64_t{kMaximumTextUniverse} * kSlotsPerUniverse;

struct DMXAddress {
    std::int64_t universe = 0;
    std::int64_t address = 0;
    friend bool operator==(const DMXAddress&, const DMXAddress&) = default;
};

// What a field accepts besides "universe/address" with 1...255 and 1...512, or one absolute
// slot of 1 or more.
struct DMXAddressPolicy {
    // The highest universe an absolute slot may reach; the slash form stays within 255.
    std::int64_t largestAbsoluteUniverse = kMaximumTextUniverse;
    // "0/0" is taken as universe 0, address 0 (clears an override).
    bool zeroOverride = false;
    // The fine byte of a 16-bit value takes the next slot, so the address stops at 511.
    bool bit16 = false;
};
inline constexpr std::int64_t kLargestSACNUniverse = 63999;

// Decimal integers with an optional sign, no blanks: "universe/address" (exactly two
// parts) or one absolute slot, under the policy. The default policy reads 1...130560.
std::optional<DMXAddress> parseDMXAddress(std::string_view text, const DMXAddressPolicy& policy = {});
// The universe and slot of an absolute slot of 1 or more, with no upper bound on the
// universe; none below 1.
std::optional<DMXAddress> dmxUniverseAndSlot(std::int64_t absolute);

// The text itself when it is an IPv6 or IPv4 address as inet_pton reads it.
std::optional<std::string> isValidIPAddress(std::string_view text);

// Ports typed by the operator: pieces between commas, each a whole decimal number with an
// optional sign, kept to 1...65535, without duplicates, ascending. Nothing read: empty.
std::vector<std::int64_t> parsePortList(std::string_view text);

}  // namespace pelomar
