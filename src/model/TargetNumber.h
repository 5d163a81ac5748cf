#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelomar {

// A console target number as the operator types it: 0.001 to 9999.999 with at most three
// fraction digits, in the number format of the operator's locale (digits and its decimal
// point, UTF-8, only). The stored text is the shortest "." form: "12.50" gives "12.5",
// "007" gives "7".
struct TargetNumber {
    static constexpr double kMinimum = 0.001;
    static constexpr double kMaximum = 9999.999;
    static constexpr std::string_view kPlaceholder = "9999.999";

    static std::optional<std::string> parse(std::string_view text, std::string_view decimalPoint);
    // A text of the show that reads as a target number in the "." form.
    static bool isValid(std::string_view text);
};

}  // namespace pelomar
