#pragma once

#include <cstdint>

namespace pelomar {

class Conversion;

// An sACN output slot (and the next one when 16-bit) taken into or out of per-slot priority,
// its level kept.
struct OutputSlotActivity {
    std::int64_t universe = 0;
    std::int64_t address = 0;
    bool bit16 = false;
    bool active = false;
    friend bool operator==(const OutputSlotActivity&, const OutputSlotActivity&) = default;
};

// The same asked by the conversion that writes the slots: a slot another conversion still
// writes stays active when one lets go of it. The owner only tells conversions apart.
struct OutputSlotClaim {
    const Conversion* owner = nullptr;
    OutputSlotActivity activity;
    friend bool operator==(const OutputSlotClaim&, const OutputSlotClaim&) = default;
};

}  // namespace pelomar
