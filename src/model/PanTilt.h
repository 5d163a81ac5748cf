#pragma once

namespace pelomar {

// Pan and tilt of a moving light in single-precision degrees, as the aiming solves them.
struct PanTilt {
    float pan = 0;
    float tilt = 0;
    friend bool operator==(const PanTilt&, const PanTilt&) = default;
};

}  // namespace pelomar
