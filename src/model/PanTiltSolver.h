#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/ClosedRange.h"
#include "model/PanTilt.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"

namespace pelomar {

// The arithmetic of aiming a light, free of any object state: all angles in single
// precision, as the solver works; output values in double precision.

// Which of the two pan/tilt solutions that reach one direction is used. Raw values are
// stored in show files.
enum class MoveOptions : int { shortest = 0, tiltAlwaysPositive = 1, tiltAlwaysNegative = 2 };

// 1 and 2 give their cases; anything else is `shortest`.
MoveOptions moveOptionsFromStored(std::int64_t raw);
// "shortest", "tiltAlwaysPositive", "tiltAlwaysNegative".
std::string_view caseName(MoveOptions options);

// A point of the rotation frame: Y up; stage (x, y, z) is (x, z, -y).
struct Vector3F {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const Vector3F&, const Vector3F&) = default;
};

// A closed range of single-precision degrees, lower end first.
struct AngleRange {
    float lower = 0;
    float upper = 0;
    friend bool operator==(const AngleRange&, const AngleRange&) = default;
};

// Pi rounded toward zero to single precision (one unit below the nearest float); every
// degree/radian conversion of the aiming uses it, so results match stored shows exactly.
inline constexpr float kAimingPi = 3.1415925f;
// Limits and output range of a continuous axis: one million turns.
inline constexpr float kContinuousLimit = 3.6e8f;

// Inline, as angleTriple: a solve takes both for every aimed conversion, and a returned
// Vector3F crosses a call in pieces that its caller reads back whole, which stalls.
inline Vector3F rotationFramePoint(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(z), -static_cast<float>(y)};
}
// The angle triple c of a pose in radians: (rX, rZ, -rY). Multiplied by pi, then divided by
// 180, in single precision.
inline Vector3F angleTriple(const Pose& pose) {
    return {static_cast<float>(pose.rX) * kAimingPi / 180.0f, static_cast<float>(pose.rZ) * kAimingPi / 180.0f,
            static_cast<float>(pose.rY) * -kAimingPi / 180.0f};
}
// The three turns that undo a source's rotations, in the order the scheme gives them:
// unit quaternions (x, y, z, w). Kept while the source does not turn, so a moving target
// costs no trigonometry for them.
struct SourceRotation {
    std::array<std::array<float, 4>, 3> turns{};
};
SourceRotation sourceRotation(Vector3F angles, RotationScheme scheme);

// Turns `point` about `source` by minus each of the source's rotations, so the result is
// the point in the source's own axes.
Vector3F rotateIntoSourceFrame(Vector3F point, Vector3F source, const SourceRotation& rotation);

// Into (-180, 180].
float wrapDegrees(float degrees);

struct AngleSettings {
    float panOffset = 0;
    float tiltOffset = 0;
    AngleRange panLimits;
    AngleRange tiltLimits;
    MoveOptions moveOptions = MoveOptions::shortest;
};

// Pan and tilt towards `relative` (the target seen from the focus point, in the source's
// axes): raw angles, offsets, move option, pan continuation towards `previous`, limits.
PanTilt solveAngles(Vector3F relative, const AngleSettings& settings, std::optional<PanTilt> previous);

// Moves `pan` by whole turns towards `previous`, taking only results within `limits`.
float continuePan(float pan, float previous, AngleRange limits);

// How one axis's angle maps to output values.
struct AngleOutputMapping {
    AngleRange limits;
    ClosedRange output;  // ascending; `inverted` says which end belongs to the low angle
    double zero = 0;
    bool inverted = false;
};

// A continuous axis spans +-3.6e8 degrees onto +-3.6e8, never inverted, about its own zero.
AngleOutputMapping continuousMapping(double zero);

// Not clamped: an angle outside the limits gives a value outside the output range.
double outputValueForAngle(float angle, const AngleOutputMapping& mapping);
float angleForOutputValue(double value, const AngleOutputMapping& mapping);

}  // namespace pelomar
