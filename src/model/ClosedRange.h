#pragma once

namespace pelomar {

// A closed range of doubles, lower end first; the parameter ranges and output ranges.
struct ClosedRange {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

}  // namespace pelomar
