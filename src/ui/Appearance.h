#pragma once

#include "model/Device.h"

namespace pelomar {

// automatic: the style's own palette (as the desktop sets it); dark and light: fixed palettes.
void applyAppearance(Device::Appearance appearance);

}  // namespace pelomar
