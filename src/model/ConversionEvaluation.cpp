// Conversion::evaluate: the array grid, the map points and the 3D aiming.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionShape.h"
#include "model/Lagrange.h"

namespace pelomar {

namespace {

// One input axis of the grid, read in place in the shape: a copy is stored in pieces and
// loaded whole, which stalls.
using Axis = ConversionExtents;

bool increasing(const Axis& a) { return a.min < a.max; }
bool decreasing(const Axis& a) { return a.max < a.min; }
std::array<double, 3> levels(const Axis& a) { return {a.min, a.mid, a.max}; }
// 0 for a zero-width axis.
double axisFraction(const Axis& a, double v) { return a.max - a.min == 0 ? 0 : (v - a.min) / (a.max - a.min); }
double clamp(const Axis& a, double v) { return std::max(std::min(std::max(a.max, a.min), v), std::min(a.min, a.max)); }

// Whether a value sits at an end of its axis. An increasing axis tests its own direction;
// any other (and every axis of a grid with one unordered axis) the other way.
struct Ends {
    bool atMax;
    bool atMin;
};

Ends endsOf(double v, const Axis& axis, bool ownDirection) {
    if (ownDirection && increasing(axis)) return {axis.max <= v, v <= axis.min};
    return {v <= axis.max, axis.min <= v};
}

// One used axis of the grid: its value, extents and corner-index stride (X 1, Z 3, Y 9).
// The extents by reference: a copy is stored in pieces and loaded whole, which stalls.
struct UsedAxis {
    double value;
    const Axis& axis;
    int stride;
};

// The corners and each axis's corner-index stride: a shape's own X 1, Z 3, Y 9, a packed
// shape's first used axis 1 and second 3 (see PackedShape). An unused axis is never read.
struct Grid {
    const Axis& x;
    const Axis& y;
    const Axis& z;
    const double* corners;
    int strideX = 1;
    int strideY = 9;
    int strideZ = 3;

    double at(int index) const { return corners[index]; }
};

// The Lagrange terms of one axis at one value: each either a weight for its node's value or,
// where its numerator or denominator fails (coinciding nodes), a replacement of the sum.
// They depend on the nodes and the value only, so one axis's terms serve every row of the
// grid; applied to values they give exactly what lagrange() gives.
struct AxisTerms {
    std::array<double, 3> weight{};
    std::array<bool, 3> replaces{};

    // Written out as lagrange() forms each product (its leading 1 × changes nothing).
    AxisTerms(const Axis& axis, double x) {
        const double n0 = axis.min;
        const double n1 = axis.mid;
        const double n2 = axis.max;
        term(0, (x - n1) * (x - n2), (n0 - n1) * (n0 - n2));
        term(1, (x - n0) * (x - n2), (n1 - n0) * (n1 - n2));
        term(2, (x - n0) * (x - n1), (n2 - n0) * (n2 - n1));
    }

    void term(std::size_t i, double numerator, double denominator) {
        replaces[i] = !(std::isfinite(denominator) && denominator != 0 && std::isfinite(numerator));
        weight[i] = replaces[i] ? 0 : numerator / denominator;
    }

    // Written out: as a loop the values go through memory, on up to 13 calls an evaluation.
    double apply(double v0, double v1, double v2) const {
        double sum = 0;
        sum = replaces[0] ? v0 : sum + weight[0] * v0;
        sum = replaces[1] ? v1 : sum + weight[1] * v1;
        sum = replaces[2] ? v2 : sum + weight[2] * v2;
        return sum;
    }
};

double valueOfOneAxis(const Grid& grid, const UsedAxis& a, bool linear) {
    const Ends ends = endsOf(a.value, a.axis, true);
    if (ends.atMax) return grid.at(2 * a.stride);
    if (ends.atMin) return grid.at(0);
    if (linear) return grid.at(0) + axisFraction(a.axis, a.value) * (grid.at(2 * a.stride) - grid.at(0));
    const std::array<double, 3> values{grid.at(0), grid.at(a.stride), grid.at(2 * a.stride)};
    return lagrange(levels(a.axis), values, a.value);
}

double valueOfTwoAxes(const Grid& grid, UsedAxis a, UsedAxis b, bool linear) {
    a.value = clamp(a.axis, a.value);
    b.value = clamp(b.axis, b.value);
    const bool ordered = (increasing(a.axis) || decreasing(a.axis)) && (increasing(b.axis) || decreasing(b.axis));
    const Ends ea = endsOf(a.value, a.axis, ordered);
    const Ends eb = endsOf(b.value, b.axis, ordered);
    if (ea.atMax && eb.atMax) return grid.at(2 * a.stride + 2 * b.stride);
    if (ea.atMin && eb.atMin) return grid.at(0);

    auto corner = [&](int la, int lb) { return grid.at(la * a.stride + lb * b.stride); };
    if (linear) {
        const double t = axisFraction(a.axis, a.value);
        const double p = corner(0, 0) + t * (corner(2, 0) - corner(0, 0));
        const double q = corner(0, 2) + t * (corner(2, 2) - corner(0, 2));
        return p + axisFraction(b.axis, b.value) * (q - p);
    }
    const AxisTerms along(a.axis, a.value);
    const double r0 = along.apply(corner(0, 0), corner(1, 0), corner(2, 0));
    const double r1 = along.apply(corner(0, 1), corner(1, 1), corner(2, 1));
    const double r2 = along.apply(corner(0, 2), corner(1, 2), corner(2, 2));
    return AxisTerms(b.axis, b.value).apply(r0, r1, r2);
}

double valueOfThreeAxes(const Grid& grid, double x, double y, double z) {
    x = clamp(grid.x, x);
    y = clamp(grid.y, y);
    z = clamp(grid.z, z);
    auto ordered = [](const Axis& axis) { return increasing(axis) || decreasing(axis); };
    const bool allOrdered = ordered(grid.x) && ordered(grid.y) && ordered(grid.z);
    const Ends ex = endsOf(x, grid.x, allOrdered);
    const Ends ey = endsOf(y, grid.y, allOrdered);
    const Ends ez = endsOf(z, grid.z, allOrdered);
    if (ex.atMax && ey.atMax && ez.atMax) return grid.at(26);
    if (ex.atMin && ey.atMin && ez.atMin) return grid.at(0);

    // 9 evaluations along X, 3 along Z, 1 along Y; each axis's terms worked out once.
    const AxisTerms alongX(grid.x, x);
    const AxisTerms alongZ(grid.z, z);
    std::array<double, 3> rows{};
    for (int j = 0; j < 3; ++j) {
        std::array<double, 3> columns{};
        for (int k = 0; k < 3; ++k) {
            const int base = Conversion::cornerIndex(0, k, j);
            columns[static_cast<std::size_t>(k)] = alongX.apply(grid.at(base), grid.at(base + 1), grid.at(base + 2));
        }
        rows[static_cast<std::size_t>(j)] = alongZ.apply(columns[0], columns[1], columns[2]);
    }
    return AxisTerms(grid.y, y).apply(rows[0], rows[1], rows[2]);
}

// One reading of the map points: their inputs along the map axis and their outputs, so a
// concurrent edit of the list never pairs nodes and values of different lengths. Small
// lists stay on the stack; a long one uses this thread's buffer, grown once.
class MapSamples {
public:
    MapSamples(const MapPointList& points, MapPointAxis axis) {
        const std::size_t n = points.size();
        double* nodes = inlineNodes_.data();
        double* values = inlineValues_.data();
        if (n > kInline) {
            thread_local std::vector<double> heapNodes;
            thread_local std::vector<double> heapValues;
            if (heapNodes.size() < n) {
                heapNodes.resize(n);
                heapValues.resize(n);
            }
            nodes = heapNodes.data();
            values = heapValues.data();
        }
        for (std::size_t i = 0; i < n; ++i) {
            const MapPoint::Values v = points[i]->values();
            nodes[i] = axis == MapPointAxis::x ? v.inputX : axis == MapPointAxis::y ? v.inputY : v.inputZ;
            values[i] = v.output;
        }
        nodes_ = {nodes, n};
        values_ = {values, n};
    }

    bool empty() const { return nodes_.empty(); }

    std::span<const double> nodes() const { return nodes_; }
    std::span<const double> values() const { return values_; }

private:
    static constexpr std::size_t kInline = 64;
    std::array<double, kInline> inlineNodes_;
    std::array<double, kInline> inlineValues_;
    std::span<const double> nodes_;
    std::span<const double> values_;
};

bool isSourceTarget(ConversionType type) {
    return type == ConversionType::sourceTargetPanTilt || type == ConversionType::sourceTargetDistance ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

}  // namespace

double mapCurveValue(const MapCurve& curve, double v, bool linear) {
    // The first and last points bound the range; between them a straight line between the
    // neighbouring points, or the one polynomial through all of them.
    const std::span<const double> nodes = curve.nodes;
    const std::span<const double> values = curve.values;
    const std::size_t n = nodes.size();
    if (n == 0) return 0;
    if (nodes[n - 1] <= v) return values[n - 1];
    if (v <= nodes[0]) return values[0];
    if (!linear) {
        return curve.denominators.size() == n ? lagrange(nodes, values, curve.denominators, v)
                                              : lagrange(nodes, values, v);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!(nodes[i] > v)) continue;
        if (i == 0) return values[0];
        const double width = nodes[i] - nodes[i - 1];
        const double t = width == 0 ? 0 : (v - nodes[i - 1]) / width;
        return values[i - 1] + t * (values[i] - values[i - 1]);
    }
    return 0;
}

MapPointAxis mapPointAxis(const ConversionShape& shape) {
    if (isSourceTarget(shape.type)) return MapPointAxis::x;  // a distance's map points carry it in inputX
    return shape.dimensions == Dimensions::oneY ? MapPointAxis::y
           : shape.dimensions == Dimensions::oneZ ? MapPointAxis::z
                                                  : MapPointAxis::x;
}

namespace {

std::optional<double> finiteValue(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool isMapAlongOneAxis(ConversionType type, Dimensions dims) {
    return (type == ConversionType::map || type == ConversionType::mapIntensity) &&
           (dims == Dimensions::oneX || dims == Dimensions::oneY || dims == Dimensions::oneZ);
}

double gridValue(ConversionType type, Dimensions dims, bool isLinear, const Grid& grid, double x, double y, double z,
                 const MapCurve& curve) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (isMapAlongOneAxis(type, dims)) {
        const double v = dims == Dimensions::oneX ? x : dims == Dimensions::oneY ? y : z;
        if (std::isnan(v)) return kNone;
        return mapCurveValue(curve, v, isLinear);
    }

    const UsedAxis ax{x, grid.x, grid.strideX};
    const UsedAxis ay{y, grid.y, grid.strideY};
    const UsedAxis az{z, grid.z, grid.strideZ};
    // No position at all is not a position at the end of an axis.
    switch (dims) {
        case Dimensions::oneX:
            if (std::isnan(x)) return kNone;
            return valueOfOneAxis(grid, ax, isLinear);
        case Dimensions::oneY:
            if (std::isnan(y)) return kNone;
            return valueOfOneAxis(grid, ay, isLinear);
        case Dimensions::oneZ:
            if (std::isnan(z)) return kNone;
            return valueOfOneAxis(grid, az, isLinear);
        case Dimensions::twoXY:
            if (std::isnan(x) || std::isnan(y)) return kNone;
            return valueOfTwoAxes(grid, ax, ay, isLinear);
        case Dimensions::twoXZ:
            if (std::isnan(x) || std::isnan(z)) return kNone;
            return valueOfTwoAxes(grid, ax, az, isLinear);
        case Dimensions::twoYZ:
            if (std::isnan(y) || std::isnan(z)) return kNone;
            return valueOfTwoAxes(grid, ay, az, isLinear);
        case Dimensions::threeXYZ:
            if (std::isnan(x) || std::isnan(y) || std::isnan(z)) return kNone;
            return valueOfThreeAxes(grid, x, y, z);
    }
    return 0.0;
}

// Where a packed shape keeps each of X, Y and Z (an unused one reads the first) and that
// axis's corner stride there. Null where it keeps nothing: a map along one axis, or a value
// that is no dimension setting.
struct PackedLayout {
    int axes;      // how many are used
    bool used[3];  // X, Y, Z
    int axis[3];
    int stride[3];
};

const PackedLayout* packedLayout(ConversionType type, Dimensions dims) {
    static constexpr PackedLayout kLayouts[] = {
        {1, {true, false, false}, {0, 0, 0}, {1, 1, 1}},  // oneX
        {1, {false, true, false}, {0, 0, 0}, {1, 1, 1}},  // oneY
        {1, {false, false, true}, {0, 0, 0}, {1, 1, 1}},  // oneZ
        {2, {true, true, false}, {0, 1, 0}, {1, 3, 1}},   // twoXY
        {2, {true, false, true}, {0, 0, 1}, {1, 1, 3}},   // twoXZ
        {2, {false, true, true}, {0, 0, 1}, {1, 1, 3}},   // twoYZ
        {3, {true, true, true}, {0, 1, 2}, {1, 9, 3}},    // threeXYZ: corner-index order
    };
    const auto index = static_cast<std::size_t>(dims);
    if (index >= std::size(kLayouts) || isMapAlongOneAxis(type, dims)) return nullptr;
    return &kLayouts[index];
}

}  // namespace

double shapeValue(const ConversionShape& shape, double x, double y, double z, const MapCurve& curve) {
    const Grid grid{shape.x, shape.y, shape.z, shape.corners.data()};
    return gridValue(shape.type, shape.dimensions, shape.linear, grid, x, y, z, curve);
}

PackedShapeSize packedShapeSize(ConversionType type, Dimensions dimensions) {
    const PackedLayout* layout = packedLayout(type, dimensions);
    if (!layout) return {};
    return {static_cast<std::size_t>(layout->axes), layout->axes == 1 ? 3u : layout->axes == 2 ? 9u : 27u};
}

void packShape(const ConversionShape& shape, ConversionExtents* axes, double* corners) {
    const PackedLayout* layout = packedLayout(shape.type, shape.dimensions);
    if (!layout) return;
    const PackedLayout& l = *layout;
    const ConversionExtents* extents[3] = {&shape.x, &shape.y, &shape.z};
    for (int a = 0; a < 3; ++a) {
        if (l.used[a]) axes[l.axis[a]] = *extents[a];
    }
    // Every corner an unused axis does not move off its first level.
    for (int y = 0; y < (l.used[1] ? 3 : 1); ++y)
        for (int z = 0; z < (l.used[2] ? 3 : 1); ++z)
            for (int x = 0; x < (l.used[0] ? 3 : 1); ++x)
                corners[x * l.stride[0] + y * l.stride[1] + z * l.stride[2]] =
                    shape.corners[static_cast<std::size_t>(Conversion::cornerIndex(x, z, y))];
}

double shapeValue(const PackedShape& shape, double x, double y, double z, const MapCurve& curve) {
    const PackedLayout* l = packedLayout(shape.type, shape.dimensions);
    if (!l) {
        const ConversionExtents none;  // not read
        return gridValue(shape.type, shape.dimensions, shape.linear, Grid{none, none, none, nullptr}, x, y, z, curve);
    }
    const ConversionExtents* axes = shape.axes;
    const Grid grid{axes[l->axis[0]], axes[l->axis[1]], axes[l->axis[2]], shape.corners,
                    l->stride[0],     l->stride[1],     l->stride[2]};
    return gridValue(shape.type, shape.dimensions, shape.linear, grid, x, y, z, curve);
}

namespace {

// Which source a solve takes: with a target the fixed pose or the last one seen, else the
// given pose in its scheme. Neither target nor source: no solve, the value is 0.
struct AimedSource {
    bool none = false;
    std::optional<Pose> pose;
    std::optional<RotationScheme> scheme;
};

AimedSource aimedSource(const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                        std::optional<RotationScheme> sourceRotationScheme) {
    if (target) return {};
    if (!source) return {true, std::nullopt, std::nullopt};
    return {false, source, sourceRotationScheme};
}

// Without a target or a source, what a monitor of the value is told.
double noAimedValue(ConversionType type, ConversionMonitor* monitor) {
    if (type == ConversionType::sourceTargetPanTilt && monitor) monitor->setPanTilt(std::nullopt);
    return 0.0;
}

double distanceValue(double d, bool linear, const MapCurve& curve, ConversionMonitor* monitor) {
    const double value = curve.nodes.empty() || std::isnan(d) ? d : mapCurveValue(curve, d, linear);
    if (monitor) monitor->setDistance(d);
    return value;
}

template <typename Aiming, typename PanTiltValue>
double aimedValueWith(Aiming& aiming, PanTiltValue outputValue, ConversionType type, bool linear, const MapCurve& curve,
                  const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                  std::optional<RotationScheme> sourceRotationScheme, ConversionMonitor* monitor) {
    const AimedSource from = aimedSource(target, source, sourceRotationScheme);
    if (from.none) return noAimedValue(type, monitor);
    if (type == ConversionType::sourceTargetPanTilt) {
        const PanTilt solved = aiming.solvePanTilt(from.pose, from.scheme, target);
        if (monitor) monitor->setPanTilt(solved);
        return outputValue(solved);
    }
    return distanceValue(aiming.distance(from.pose, from.scheme, target), linear, curve, monitor);
}

double solverOutputValue(const AimingSolver& aiming, PanTilt solved) {
    return aiming.primary ? outputValueForAngle(solved.pan, aiming.pan) : outputValueForAngle(solved.tilt, aiming.tilt);
}

}  // namespace

std::optional<double> evaluateShape(const ConversionShape& shape, double x, double y, double z, const MapCurve& curve) {
    return finiteValue(shapeValue(shape, x, y, z, curve));
}

std::optional<double> evaluateAimed(Conversion3D& aiming, ConversionType type, bool linear,
                                    const MapCurve& curve, const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                                    std::optional<RotationScheme> sourceRotationScheme, ConversionMonitor* monitor) {
    // The primary of a pair (it names its shadow) outputs pan, the shadow tilt.
    auto value = [&aiming](PanTilt solved) {
        return aiming.shadowConversionIdentifier() ? aiming.outputValueForPan(solved.pan)
                                                   : aiming.outputValueForTilt(solved.tilt);
    };
    return finiteValue(aimedValueWith(aiming, value, type, linear, curve, target, source, sourceRotationScheme, monitor));
}

AimedStart startAimed(AimingSolver& aiming, ConversionType type, const std::optional<StagePoint>& target,
                      const std::optional<Pose>& source, RotationScheme sourceRotationScheme) {
    const AimedSource from = aimedSource(target, source, sourceRotationScheme);
    if (from.none) return {true, false};
    return {false, aiming.state.begin(aiming.settings, from.pose, from.scheme, target,
                                      type == ConversionType::sourceTargetPanTilt)};
}

double finishAimed(AimingSolver& aiming, ConversionType type, bool linear, const MapCurve& curve, AimedStart start,
                   ConversionMonitor* monitor) {
    if (start.none) return noAimedValue(type, monitor);
    if (type == ConversionType::sourceTargetPanTilt) {
        const PanTilt solved = aiming.state.finishPanTilt(aiming.settings, start.unchanged);
        if (monitor) monitor->setPanTilt(solved);
        return solverOutputValue(aiming, solved);
    }
    return distanceValue(aiming.state.finishDistance(aiming.settings, start.unchanged), linear, curve, monitor);
}

double aimedValue(AimingSolver& aiming, ConversionType type, bool linear, const MapCurve& curve,
                  const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                  RotationScheme sourceRotationScheme, ConversionMonitor* monitor) {
    return finishAimed(aiming, type, linear, curve, startAimed(aiming, type, target, source, sourceRotationScheme),
                       monitor);
}

ConversionShape Conversion::shapeLocked() const {
    ConversionShape shape;
    shape.type = _conversionType;
    shape.dimensions = _dimensions;
    shape.linear = _linear;
    shape.x = {_inputMinX, _input50X, _inputMaxX};
    shape.y = {_inputMinY, _input50Y, _inputMaxY};
    shape.z = {_inputMinZ, _input50Z, _inputMaxZ};
    shape.corners = _outputCorners;
    return shape;
}

ConversionShape Conversion::shape() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    return shapeLocked();
}

std::optional<double> Conversion::evaluate(const std::optional<EvaluationTarget>& target,
                                           const std::optional<Pose>& source,
                                           std::optional<RotationScheme> sourceRotationScheme) {
    // One consistent reading of what the evaluation needs, then no lock at all.
    ConversionShape shape;
    std::shared_ptr<const MapPointList> points;
    std::shared_ptr<Conversion3D> aiming;
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        shape = shapeLocked();
        points = _mapPoints;
        aiming = _conversion3D;
    }
    const ConversionType type = shape.type;

    if (isSourceTarget(type)) {
        if (!aiming) return 0.0;
        std::optional<StagePoint> position;
        if (target) {
            position = StagePoint{target->inputX + target->offsetX, target->inputY + target->offsetY,
                                  target->inputZ + target->offsetZ};
        }
        const MapSamples samples(*points, MapPointAxis::x);
        return evaluateAimed(*aiming, type, shape.linear, {samples.nodes(), samples.values(), {}}, position, source,
                             sourceRotationScheme, monitor_.get());
    }

    if (!target) return 0.0;
    const MapSamples samples(*points, mapPointAxis(shape));
    return evaluateShape(shape, target->inputX + target->offsetX, target->inputY + target->offsetY,
                         target->inputZ + target->offsetZ, {samples.nodes(), samples.values(), {}});
}

}  // namespace pelomar
