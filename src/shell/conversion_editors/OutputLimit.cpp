/*
 * Picks the limit for a conversion's output values and applies it, rounding first and bounding
 * second.
 */
#include "shell/conversion_editors/OutputLimit.h"

#include <cmath>

namespace pelomar {

OutputBound outputBound(ConversionType type, bool integerOutput) {
    if (isIntensity(type)) return OutputBound::percent;
    return integerOutput ? OutputBound::whole : OutputBound::none;
}

double limitOutput(double value, OutputBound bound) {
    if (bound == OutputBound::none) return value;
    const double top = bound == OutputBound::percent ? 100.0 : 65535.0;
    const double rounded = std::round(value);
    // Not a number fails both this test and the next, so it ends at 0.
    if (rounded >= 0 && rounded <= top) return rounded;
    return rounded > top ? top : 0.0;
}

}  // namespace pelomar
