#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pelomar {

// At most three fraction digits, rounded half to even, no grouping, "." as the decimal
// point (the same text the numeric entry reads back): 1.23456 -> "1.235", 3 -> "3".
// Non-finite values give "nan", "inf" or "-inf".
std::string formatNumber(double value);
// "%.0f" for a whole number, else "%.3f": 2 -> "2", 2.25 -> "2.250".
std::string formatCoordinate(double value);
// The value with its fraction cut off (127.6 -> "127", -2.9 -> "-2"). A value that is not
// finite or lies outside the 64-bit range is not converted: it shows its own text ("nan",
// "inf", "1e+19").
std::string formatWholeNumber(double value);

// Rounded half away from zero and limited to 0...100; not-a-number gives 0.
double clampPercent(double value);
// The same direction in (-180, 180].
double signedAngle(double degrees);

// How many channels of `first` also occur in `second` (the same object); a channel listed
// twice in `first` counts twice.
template <typename Channel>
std::size_t commonChannelCount(const std::vector<std::shared_ptr<Channel>>& first,
                               const std::vector<std::shared_ptr<Channel>>& second) {
    return static_cast<std::size_t>(std::count_if(first.begin(), first.end(), [&](const auto& channel) {
        return std::find(second.begin(), second.end(), channel) != second.end();
    }));
}

}  // namespace pelomar
