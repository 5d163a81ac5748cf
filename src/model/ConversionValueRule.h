#pragma once

#include <optional>

#include "model/Conversion.h"
#include "model/ConversionKinds.h"

namespace pelomar {

// What the value rule takes besides the conversion's own evaluation and its filter.
struct ConversionValueInputs {
    ConversionType type = ConversionType::array;
    // The level received on the conversion's own output address; read by intensity types.
    int level = 0;
    // Intensity types: the evaluation is a percentage of the level; otherwise the inhibit
    // level (percent) is, and the evaluation is not run.
    bool scaleByEvaluation = true;
    double inhibitLevel = 0;
    // The filter starts again from the new value instead of smoothing toward it.
    bool resetFilter = false;
};

// One conversion's output value: a value type's evaluation as it is, an intensity type's
// level scaled as above, then smoothed by the low-pass filter, whose value it returns. An
// evaluation that gives no value (not a finite number) gives none and leaves the filter as
// it was. `evaluate` returns std::optional<double>; it runs on the output loop, so this
// takes it as it is rather than as a std::function.
template <typename Evaluate>
std::optional<double> conversionValue(const ConversionValueInputs& inputs, LowPassFilter& filter, Evaluate&& evaluate) {
    const bool intensity = isIntensity(inputs.type);
    double v = 0;
    if (intensity && !inputs.scaleByEvaluation) {
        v = inputs.level * inputs.inhibitLevel / 100;
    } else {
        const std::optional<double> own = evaluate();
        if (!own) return std::nullopt;
        v = intensity ? *own / 100 * inputs.level : *own;
    }
    filter.value = inputs.resetFilter ? v : filter.value * filter.filterFactor + v * (1 - filter.filterFactor);
    return filter.value;
}

}  // namespace pelomar
