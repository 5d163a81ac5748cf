#pragma once

namespace pelomar {

// A position in room units with three rotations in degrees.
struct Pose {
    double x = 0;
    double y = 0;
    double z = 0;
    double rX = 0;
    double rY = 0;
    double rZ = 0;
    // Field by field as floating point, so a pose holding a NaN equals nothing, not even
    // itself.
    friend bool operator==(const Pose&, const Pose&) = default;
};

}  // namespace pelomar
