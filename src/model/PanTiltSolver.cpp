#include "model/PanTiltSolver.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace pelomar {

MoveOptions moveOptionsFromStored(std::int64_t raw) {
    switch (raw) {
        case 1: return MoveOptions::tiltAlwaysPositive;
        case 2: return MoveOptions::tiltAlwaysNegative;
        default: return MoveOptions::shortest;
    }
}

std::string_view caseName(MoveOptions options) {
    switch (options) {
        case MoveOptions::shortest: return "shortest";
        case MoveOptions::tiltAlwaysPositive: return "tiltAlwaysPositive";
        case MoveOptions::tiltAlwaysNegative: return "tiltAlwaysNegative";
    }
    return {};
}

namespace {

struct RotationOrder {
    int first;
    int second;
    int third;
};

// The rotation-frame axes (0 = X', 1 = Y', 2 = Z') in the reverse order of the scheme's
// letters; axis i always turns by -c_i.
RotationOrder rotationOrder(RotationScheme scheme) {
    switch (scheme) {
        case RotationScheme::xyz: return {2, 1, 0};
        case RotationScheme::xzy: return {1, 2, 0};
        case RotationScheme::yxz: return {2, 0, 1};
        case RotationScheme::yzx: return {0, 2, 1};
        case RotationScheme::zxy: return {1, 0, 2};
        case RotationScheme::zyx: return {0, 1, 2};
    }
    return {0, 1, 2};
}

float component(const Vector3F& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

SourceRotation sourceRotation(Vector3F angles, RotationScheme scheme) {
    const RotationOrder order = rotationOrder(scheme);
    SourceRotation rotation;
    const int axes[3] = {order.first, order.second, order.third};
    for (int step = 0; step < 3; ++step) {
        const int axis = axes[step];
        // The turn by -c_i about axis i: (e_i sin(-c_i / 2), cos(-c_i / 2)).
        const float half = -component(angles, axis) / 2.0f;
        const float s = std::sin(half);
        rotation.turns[static_cast<std::size_t>(step)] = {axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f,
                                                          axis == 2 ? s : 0.0f, std::cos(half)};
    }
    return rotation;
}

#if defined(__SSE__)

Vector3F rotateIntoSourceFrame(Vector3F point, Vector3F source, const SourceRotation& rotation) {
    // Each turn is Eigen's unit-quaternion rotation (v + 2w(q x v) + q x 2(q x v)) in its
    // order of operations, so the results stay the same to the bit; the three components in
    // the lanes of one register, each lane doing exactly the scalar operations of the form
    // below, as every aimed conversion turns its target three times in every solve.
    const auto yzx = [](__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)); };
    const auto zxy = [](__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)); };
    // a x b lane by lane: (ay bz - az by, az bx - ax bz, ax by - ay bx).
    const auto cross = [&](__m128 aYZX, __m128 aZXY, __m128 b) {
        return _mm_sub_ps(_mm_mul_ps(aYZX, zxy(b)), _mm_mul_ps(aZXY, yzx(b)));
    };
    const __m128 s = _mm_setr_ps(source.x, source.y, source.z, 0.0f);
    __m128 position = _mm_setr_ps(point.x, point.y, point.z, 0.0f);
    for (const std::array<float, 4>& turn : rotation.turns) {
        const __m128 q = _mm_loadu_ps(turn.data());
        const __m128 qYZX = yzx(q);
        const __m128 qZXY = zxy(q);
        const __m128 qw = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 v = _mm_sub_ps(position, s);
        __m128 uv = cross(qYZX, qZXY, v);
        uv = _mm_add_ps(uv, uv);
        const __m128 turned = cross(qYZX, qZXY, uv);
        position = _mm_add_ps(s, _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(qw, uv)), turned));
    }
    alignas(16) float out[4];
    _mm_store_ps(out, position);
    return {out[0], out[1], out[2]};
}

#else

namespace {

Vector3F cross(float ax, float ay, float az, const Vector3F& b) {
    return {ay * b.z - az * b.y, az * b.x - ax * b.z, ax * b.y - ay * b.x};
}

}  // namespace

Vector3F rotateIntoSourceFrame(Vector3F point, Vector3F source, const SourceRotation& rotation) {
    // Each turn is Eigen's unit-quaternion rotation (v + 2w(q x v) + q x 2(q x v)), written
    // out in its order of operations so the results stay the same to the bit.
    Vector3F position = point;
    for (const std::array<float, 4>& turn : rotation.turns) {
        const float qx = turn[0];
        const float qy = turn[1];
        const float qz = turn[2];
        const float qw = turn[3];
        const Vector3F v{position.x - source.x, position.y - source.y, position.z - source.z};
        Vector3F uv = cross(qx, qy, qz, v);
        uv = {uv.x + uv.x, uv.y + uv.y, uv.z + uv.z};
        const Vector3F turned = cross(qx, qy, qz, uv);
        position = {source.x + (v.x + qw * uv.x + turned.x), source.y + (v.y + qw * uv.y + turned.y),
                    source.z + (v.z + qw * uv.z + turned.z)};
    }
    return position;
}

#endif

float wrapDegrees(float degrees) {
    // Within a turn fmod gives the angle itself; the solver's angles nearly always are.
    float m = -360.0f < degrees && degrees < 360.0f ? degrees : std::fmod(degrees, 360.0f);
    if (m < 0) m += 360.0f;
    if (m > 180.0f) m -= 360.0f;
    return m;
}

namespace {

PanTilt alternative(PanTilt solution) {
    return {solution.pan > 0 ? solution.pan - 180.0f : solution.pan + 180.0f, -solution.tilt};
}

// Within 20 degrees of `centre` around the circle, bounds included.
bool withinFlipWindow(float pan, float centre) {
    const float lo = centre - 20.0f;
    const float hi = centre + 20.0f;
    if (lo <= pan && pan <= hi) return true;
    if (lo < -180.0f && pan >= lo + 360.0f) return true;
    if (hi > 180.0f && pan <= hi - 360.0f) return true;
    return false;
}

bool within(float value, AngleRange limits) { return limits.lower <= value && value <= limits.upper; }

float clampAngle(float value, AngleRange limits) {
    if (value <= limits.lower) value = limits.lower;
    if (limits.upper < value) value = limits.upper;
    return value;
}

}  // namespace

PanTilt solveAngles(Vector3F relative, const AngleSettings& settings, std::optional<PanTilt> previous) {
    const float horizontal = std::sqrt(relative.x * relative.x + relative.z * relative.z);
    const float tiltRaw = std::atan2(relative.y, horizontal) * 180.0f / kAimingPi;
    const float panRaw = std::atan2(-relative.x, relative.z) * 180.0f / kAimingPi;

    PanTilt solution;
    // A target straight ahead on the very first solve faces pan 0, not the far side.
    if (!previous && panRaw == 0.0f)
        solution.pan = wrapDegrees(0.0f - settings.panOffset);
    else
        solution.pan = wrapDegrees(180.0f - panRaw - settings.panOffset);
    solution.tilt = tiltRaw + 90.0f - settings.tiltOffset;

    bool continuation = true;
    switch (settings.moveOptions) {
        case MoveOptions::shortest:
            if (!previous) {
                continuation = false;
            } else {
                const PanTilt other = alternative(solution);
                if (withinFlipWindow(other.pan, wrapDegrees(previous->pan))) solution = other;
            }
            break;
        case MoveOptions::tiltAlwaysPositive:
            break;
        case MoveOptions::tiltAlwaysNegative:
            solution = alternative(solution);
            break;
    }
    if (continuation && previous) solution.pan = continuePan(solution.pan, previous->pan, settings.panLimits);

    solution.pan = clampAngle(solution.pan, settings.panLimits);
    solution.tilt = clampAngle(solution.tilt, settings.tiltLimits);
    return solution;
}

float continuePan(float pan, float previous, AngleRange limits) {
    const float p = previous;
    if (p > 0) {
        float k;
        if (pan >= 0)
            k = std::round(p / 360.0f);
        else if (p > 90.0f)
            k = std::ceil(p / 360.0f);
        else
            return pan;
        float candidate = 360.0f * k + pan;
        if (candidate > p + 180.0f) candidate -= 360.0f;
        if (within(candidate, limits)) return candidate;
        candidate -= 360.0f;
        if (within(candidate, limits)) return candidate;
        return pan;
    }
    if (p < 0) {
        float k;
        if (pan <= 0)
            k = std::round(p / 360.0f);
        else if (p < -90.0f)
            k = std::floor(p / 360.0f);
        else
            return pan;
        float candidate = 360.0f * k + pan;
        if (candidate < p - 180.0f) candidate += 360.0f;
        if (within(candidate, limits)) return candidate;
        candidate += 360.0f;
        if (within(candidate, limits)) return candidate;
        return pan;
    }
    return pan;  // zero, or no number
}

AngleOutputMapping continuousMapping(double zero) {
    return {{-kContinuousLimit, kContinuousLimit}, {-kContinuousLimit, kContinuousLimit}, zero, false};
}

namespace {

double fraction(double numerator, double denominator) { return denominator == 0 ? 0 : numerator / denominator; }

}  // namespace

double outputValueForAngle(float angle, const AngleOutputMapping& mapping) {
    const double a = angle;
    const double lo = mapping.limits.lower;
    const double hi = mapping.limits.upper;
    const double oLo = mapping.output.lower;
    const double oHi = mapping.output.upper;
    const double zero = mapping.zero;
    if (lo <= 0 && 0 <= hi) {
        if (a >= 0) {
            const double end = mapping.inverted ? oLo : oHi;
            return zero + (end - zero) * fraction(a, hi);
        }
        const double begin = mapping.inverted ? oHi : oLo;
        return begin + (zero - begin) * fraction(a - lo, 0 - lo);
    }
    const double f = fraction(a - lo, hi - lo);
    return mapping.inverted ? oHi + (oLo - oHi) * f : oLo + (oHi - oLo) * f;
}

float angleForOutputValue(double value, const AngleOutputMapping& mapping) {
    const double lo = mapping.limits.lower;
    const double hi = mapping.limits.upper;
    const double oLo = mapping.output.lower;
    const double oHi = mapping.output.upper;
    const double zero = mapping.zero;
    // Formed in double and rounded once: formed in single precision, a continuous axis
    // (limits of 3.6e8) would come back tens of degrees off.
    double angle;
    if (lo <= 0 && 0 <= hi) {
        if (!mapping.inverted) {
            angle = value >= zero ? hi * fraction(value - zero, oHi - zero)
                                  : lo + (0 - lo) * fraction(value - oLo, zero - oLo);
        } else {
            angle = value <= zero ? hi * fraction(value - zero, oLo - zero)
                                  : lo + (0 - lo) * fraction(value - oHi, zero - oHi);
        }
    } else {
        angle = mapping.inverted ? lo + (hi - lo) * fraction(value - oHi, oLo - oHi)
                                 : lo + (hi - lo) * fraction(value - oLo, oHi - oLo);
    }
    return static_cast<float>(angle);
}

}  // namespace pelomar
