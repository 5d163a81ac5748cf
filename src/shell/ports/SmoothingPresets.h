#pragma once

#include <cstddef>
#include <vector>

namespace pelomar {

// The smoothing factors the smoothing slider steps through, by position 0 (no smoothing) to
// 14 (0.8), made once on first use; the smoothing popover stores them and the outline's
// smoothing cell shows the position.
const std::vector<double>& smoothingPresets();
// The position of the first preset exactly equal to the factor; 0 when none is (a factor
// stored by hand, or not a number).
std::size_t smoothingPresetIndex(double factor);

}  // namespace pelomar
