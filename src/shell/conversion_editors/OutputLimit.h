#pragma once

#include "model/ConversionKinds.h"

namespace pelomar {

// What a conversion's output values are held to when an editor or a tool changes them.
enum class OutputBound {
    none,     // any number
    percent,  // rounded, then 0...100
    whole,    // rounded, then 0...65535
};

// Intensity types are held to percentages, other types with integer output to whole
// numbers, the rest to nothing.
OutputBound outputBound(ConversionType type, bool integerOutput);

// Rounds half away from zero and bounds to the range: above the top gives the top, below 0
// or not a number gives 0. `none` returns the value as it is.
double limitOutput(double value, OutputBound bound);

}  // namespace pelomar
