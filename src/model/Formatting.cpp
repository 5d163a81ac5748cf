/*
 * Turns numbers into display text and brings percentages and angles into their ranges. The
 * functions share no state and can be called in any order. formatNumber deals with non-finite
 * values and the sign itself and leaves the rounding to roundedDecimal, which works on decimal
 * digits as text. formatCoordinate and formatWholeNumber take the simpler routes of fixed-point
 * formatting and integer conversion.
 */
#include "model/Formatting.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "app/General/LogLines.h"

namespace pelomar {

namespace {

constexpr int kFractionDigits = 3;

// Rounds the shortest decimal text of the value, not its binary expansion, so 0.0005 ties
// and goes to even (0) the way a decimal formatter rounds.
std::string roundedDecimal(double magnitude) {
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // well within 64 characters: 1500 gives "1.5e+03".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const int integerDigits = exponent + 1;  // digits before the decimal point

    std::string whole, fraction;
    // For 1500 the digits "15" with four integer digits are padded to "1500"; for 0.0005 the
    // exponent -4 gives three leading zeros and the fraction "0005".
    if (integerDigits > 0) {
        whole = digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(integerDigits)));
        whole.append(static_cast<std::size_t>(integerDigits) - whole.size(), '0');
        if (digits.size() > static_cast<std::size_t>(integerDigits)) fraction = digits.substr(static_cast<std::size_t>(integerDigits));
    } else {
        whole = std::string(1, '0');
        fraction = std::string(static_cast<std::size_t>(-integerDigits), '0') + digits;
    }

    std::string kept = fraction.substr(0, std::min<std::size_t>(fraction.size(), kFractionDigits));
    kept.append(kFractionDigits - kept.size(), '0');
    const std::string dropped = fraction.size() > kFractionDigits ? fraction.substr(kFractionDigits) : "";
    bool roundUp = false;
    if (!dropped.empty()) {
        if (dropped[0] > '5') {
            roundUp = true;
        } else if (dropped[0] == '5') {
            // Only an exact tie looks at the last kept digit: 0.0005 stays "0", 0.0015 goes up to
            // "0.002", while 1.23456 drops "56", more than half, and gives "1.235".
            const bool moreThanHalf = dropped.find_first_not_of('0', 1) != std::string::npos;
            const char last = kept.back();
            roundUp = moreThanHalf || (last - '0') % 2 == 1;
        }
    }
    std::string number = whole + kept;
    if (roundUp) {
        // The carry runs through whole and fraction as one digit string: 9.9996 is "9999" before
        // rounding, becomes "0000", gets a leading 1 and splits into "10" and "000".
        int i = static_cast<int>(number.size()) - 1;
        while (i >= 0 && number[static_cast<std::size_t>(i)] == '9') number[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            number.insert(number.begin(), '1');
        else
            ++number[static_cast<std::size_t>(i)];
    }
    std::string integerPart = number.substr(0, number.size() - kFractionDigits);
    std::string fractionPart = number.substr(number.size() - kFractionDigits);
    while (!fractionPart.empty() && fractionPart.back() == '0') fractionPart.pop_back();
    return fractionPart.empty() ? integerPart : integerPart + "." + fractionPart;
}

}  // namespace

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = roundedDecimal(std::fabs(value));
    // The sign is added after rounding, so -0.0004 shows "0" and not "-0".
    if (std::signbit(value) && text != "0") text.insert(text.begin(), '-');
    return text;
}

std::string formatCoordinate(double value) {
    // Trailing zeros stay here, and the test sees the unrounded value: 2.9999 gives "3.000", not
    // "3".
    if (std::trunc(value) == value) return fmt::format("{:.0f}", value);
    return fmt::format("{:.3f}", value);
}

std::string formatWholeNumber(double value) {
    const double truncated = std::trunc(value);
    // The limit sits just below 2^63 (about 9.223e18), because casting a double outside the int64
    // range is undefined.
    if (!std::isfinite(truncated) || std::abs(truncated) >= 9.2e18) return logValueText(truncated);
    return std::to_string(static_cast<std::int64_t>(truncated));
}

double clampPercent(double value) {
    // std::clamp would hand a NaN back unchanged, as its comparisons with both bounds are false.
    if (std::isnan(value)) return 0;
    return std::clamp(std::round(value), 0.0, 100.0);
}

double signedAngle(double degrees) {
    // fmod keeps the sign of its argument, hence the two corrections: -190 becomes 170, 350
    // becomes -10, and -180 becomes 180.
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0) angle += 360.0;
    if (angle > 180.0) angle -= 360.0;
    return angle;
}

}  // namespace pelomar
