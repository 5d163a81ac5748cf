#pragma once

namespace pelomar {

class Conversion;

// Wired to the console patch: its address, 16-bit flag, output system and template come
// from the patch.
bool boundToConsole(const Conversion& conversion);

}  // namespace pelomar
