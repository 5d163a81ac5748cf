#include "model/TargetNumber.h"

#include "model/Formatting.h"
#include "model/TextEntry.h"

namespace pelomar {

std::optional<std::string> TargetNumber::parse(std::string_view text, std::string_view decimalPoint) {
    if (decimalPoint.empty()) return std::nullopt;
    // Digits and one decimal point: no sign, exponent, grouping or blanks, so the text the
    // console is sent is always a plain number.
    std::string plain;
    std::size_t digits = 0;
    std::size_t fractionDigits = 0;
    bool afterPoint = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
            if (afterPoint) ++fractionDigits;
            plain += text[i++];
        } else if (!afterPoint && text.substr(i).starts_with(decimalPoint)) {
            afterPoint = true;
            plain += '.';
            i += decimalPoint.size();
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || fractionDigits > 3) return std::nullopt;
    const std::optional<double> value = readDouble(plain);
    if (!value || *value < kMinimum || *value > kMaximum) return std::nullopt;
    return formatNumber(*value);
}

bool TargetNumber::isValid(std::string_view text) { return parse(text, ".").has_value(); }

}  // namespace pelomar
