#pragma once

#include <cstdint>

namespace pelomar {

// An sACN output slot (and the next one when 16-bit) taken into or out of per-slot priority,
// its level kept.
struct OutputSlotActivity {
    std::int64_t universe = 0;
    std::int64_t address = 0;
    bool bit16 = false;
    bool active = false;
    friend bool operator==(const OutputSlotActivity&, const OutputSlotActivity&) = default;
};

}  // namespace pelomar
