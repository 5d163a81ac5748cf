/*
 * Maps slider positions to smoothing factors and back by an exact linear search, so 0.24 gives
 * position 2 while 0.25, which matches no preset, gives 0.
 */
#include "shell/ports/SmoothingPresets.h"

namespace pelomar {

const std::vector<double>& smoothingPresets() {
    static const std::vector<double> presets{0.0,  0.09, 0.24, 0.38, 0.48, 0.55, 0.61, 0.65,
                                             0.68, 0.71, 0.74, 0.76, 0.77, 0.79, 0.8};
    return presets;
}

std::size_t smoothingPresetIndex(double factor) {
    const std::vector<double>& presets = smoothingPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i] == factor) return i;
    return 0;
}

}  // namespace pelomar
