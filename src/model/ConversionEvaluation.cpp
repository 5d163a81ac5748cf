// Conversion::evaluate: the array grid, the map points and the 3D aiming.
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <vector>

#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionMonitor.h"
#include "model/Lagrange.h"

namespace pelomar {

namespace {

struct Axis {
    double min = 0;
    double mid = 0;
    double max = 0;

    bool increasing() const { return min < max; }
    bool decreasing() const { return max < min; }
    std::array<double, 3> levels() const { return {min, mid, max}; }
    // 0 for a zero-width axis.
    double fraction(double v) const { return max - min == 0 ? 0 : (v - min) / (max - min); }
    double clamp(double v) const { return std::max(std::min(std::max(max, min), v), std::min(min, max)); }
};

// Whether a value sits at an end of its axis. An increasing axis tests its own direction;
// any other (and every axis of a grid with one unordered axis) the other way.
struct Ends {
    bool atMax;
    bool atMin;
};

Ends endsOf(double v, const Axis& axis, bool ownDirection) {
    if (ownDirection && axis.increasing()) return {axis.max <= v, v <= axis.min};
    return {v <= axis.max, axis.min <= v};
}

// One used axis of the grid: its value, extents and corner-index stride (X 1, Z 3, Y 9).
struct UsedAxis {
    double value;
    Axis axis;
    int stride;
};

struct Grid {
    Axis x;
    Axis y;
    Axis z;
    Conversion::OutputCorners corners;

    double at(int index) const { return corners[static_cast<std::size_t>(index)]; }
};

// The Lagrange terms of one axis at one value: each either a weight for its node's value or,
// where its numerator or denominator fails (coinciding nodes), a replacement of the sum.
// They depend on the nodes and the value only, so one axis's terms serve every row of the
// grid; applied to values they give exactly what lagrange() gives.
struct AxisTerms {
    std::array<double, 3> weight{};
    std::array<bool, 3> replaces{};

    AxisTerms(const Axis& axis, double x) {
        const std::array<double, 3> nodes = axis.levels();
        for (std::size_t i = 0; i < 3; ++i) {
            double numerator = 1;
            double denominator = 1;
            for (std::size_t j = 0; j < 3; ++j) {
                if (j == i) continue;
                numerator *= x - nodes[j];
                denominator *= nodes[i] - nodes[j];
            }
            replaces[i] = !(std::isfinite(denominator) && denominator != 0 && std::isfinite(numerator));
            weight[i] = replaces[i] ? 0 : numerator / denominator;
        }
    }

    double apply(double v0, double v1, double v2) const {
        const double values[3] = {v0, v1, v2};
        double sum = 0;
        for (std::size_t i = 0; i < 3; ++i) sum = replaces[i] ? values[i] : sum + weight[i] * values[i];
        return sum;
    }
};

double valueOfOneAxis(const Grid& grid, const UsedAxis& a, bool linear) {
    const Ends ends = endsOf(a.value, a.axis, true);
    if (ends.atMax) return grid.at(2 * a.stride);
    if (ends.atMin) return grid.at(0);
    if (linear) return grid.at(0) + a.axis.fraction(a.value) * (grid.at(2 * a.stride) - grid.at(0));
    const std::array<double, 3> values{grid.at(0), grid.at(a.stride), grid.at(2 * a.stride)};
    return lagrange(a.axis.levels(), values, a.value);
}

double valueOfTwoAxes(const Grid& grid, UsedAxis a, UsedAxis b, bool linear) {
    a.value = a.axis.clamp(a.value);
    b.value = b.axis.clamp(b.value);
    const bool ordered = (a.axis.increasing() || a.axis.decreasing()) && (b.axis.increasing() || b.axis.decreasing());
    const Ends ea = endsOf(a.value, a.axis, ordered);
    const Ends eb = endsOf(b.value, b.axis, ordered);
    if (ea.atMax && eb.atMax) return grid.at(2 * a.stride + 2 * b.stride);
    if (ea.atMin && eb.atMin) return grid.at(0);

    auto corner = [&](int la, int lb) { return grid.at(la * a.stride + lb * b.stride); };
    if (linear) {
        const double t = a.axis.fraction(a.value);
        const double p = corner(0, 0) + t * (corner(2, 0) - corner(0, 0));
        const double q = corner(0, 2) + t * (corner(2, 2) - corner(0, 2));
        return p + b.axis.fraction(b.value) * (q - p);
    }
    const AxisTerms along(a.axis, a.value);
    const double r0 = along.apply(corner(0, 0), corner(1, 0), corner(2, 0));
    const double r1 = along.apply(corner(0, 1), corner(1, 1), corner(2, 1));
    const double r2 = along.apply(corner(0, 2), corner(1, 2), corner(2, 2));
    return AxisTerms(b.axis, b.value).apply(r0, r1, r2);
}

double valueOfThreeAxes(const Grid& grid, double x, double y, double z) {
    x = grid.x.clamp(x);
    y = grid.y.clamp(y);
    z = grid.z.clamp(z);
    auto ordered = [](const Axis& axis) { return axis.increasing() || axis.decreasing(); };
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

enum class MapAxis { x, y, z };

// One reading of the map points: their inputs along the map axis and their outputs, so a
// concurrent edit of the list never pairs nodes and values of different lengths. Small
// lists stay on the stack; a long one uses this thread's buffer, grown once.
class MapSamples {
public:
    MapSamples(const MapPointList& points, MapAxis axis) {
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
            nodes[i] = axis == MapAxis::x ? v.inputX : axis == MapAxis::y ? v.inputY : v.inputZ;
            values[i] = v.output;
        }
        nodes_ = {nodes, n};
        values_ = {values, n};
    }

    bool empty() const { return nodes_.empty(); }

    // The first and last points bound the range; between them a straight line between the
    // neighbouring points, or the one polynomial through all of them.
    double value(double v, bool linear) const {
        const std::size_t n = nodes_.size();
        if (n == 0) return 0;
        if (nodes_[n - 1] <= v) return values_[n - 1];
        if (v <= nodes_[0]) return values_[0];
        if (!linear) return lagrange(nodes_, values_, v);
        for (std::size_t i = 0; i < n; ++i) {
            if (!(nodes_[i] > v)) continue;
            if (i == 0) return values_[0];
            const double width = nodes_[i] - nodes_[i - 1];
            const double t = width == 0 ? 0 : (v - nodes_[i - 1]) / width;
            return values_[i - 1] + t * (values_[i] - values_[i - 1]);
        }
        return 0;
    }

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

bool isOneDimensional(Dimensions dimensions) {
    return dimensions == Dimensions::oneX || dimensions == Dimensions::oneY || dimensions == Dimensions::oneZ;
}

std::optional<double> finite(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> Conversion::evaluate(const std::optional<EvaluationTarget>& target,
                                           const std::optional<Pose>& source,
                                           std::optional<RotationScheme> sourceRotationScheme) {
    // One consistent reading of what the evaluation needs, then no lock at all.
    ConversionType type;
    Dimensions dims;
    bool isLinear;
    Grid grid{};
    std::shared_ptr<const MapPointList> points;
    std::shared_ptr<Conversion3D> aiming;
    {
        std::lock_guard<PThreadMutex> guard(mutex);
        type = _conversionType;
        dims = _dimensions;
        isLinear = _linear;
        points = _mapPoints;
        aiming = _conversion3D;
        if (!isSourceTarget(type)) {
            grid.x = {_inputMinX, _input50X, _inputMaxX};
            grid.y = {_inputMinY, _input50Y, _inputMaxY};
            grid.z = {_inputMinZ, _input50Z, _inputMaxZ};
            grid.corners = _outputCorners;
        }
    }

    if (isSourceTarget(type)) {
        if (!aiming) return 0.0;
        std::optional<StagePoint> position;
        std::optional<Pose> sourcePose;
        std::optional<RotationScheme> scheme;
        if (target) {
            position = StagePoint{target->inputX + target->offsetX, target->inputY + target->offsetY,
                                  target->inputZ + target->offsetZ};
        } else if (source) {
            sourcePose = source;
            scheme = sourceRotationScheme;
        } else {
            if (type == ConversionType::sourceTargetPanTilt) monitor_->setPanTilt(std::nullopt);
            return 0.0;
        }
        if (type == ConversionType::sourceTargetPanTilt) {
            const PanTilt solved = aiming->solvePanTilt(sourcePose, scheme, position);
            monitor_->setPanTilt(solved);
            // The primary of a pair (it names its shadow) outputs pan, the shadow tilt.
            const double value = aiming->shadowConversionIdentifier() ? aiming->outputValueForPan(solved.pan)
                                                                      : aiming->outputValueForTilt(solved.tilt);
            return finite(value);
        }
        const double d = aiming->distance(sourcePose, scheme, position);
        // A distance's map points carry the distance in inputX.
        const MapSamples samples(*points, MapAxis::x);
        const double value = samples.empty() || std::isnan(d) ? d : samples.value(d, isLinear);
        monitor_->setDistance(d);
        return finite(value);
    }

    if (!target) return 0.0;
    const double x = target->inputX + target->offsetX;
    const double y = target->inputY + target->offsetY;
    const double z = target->inputZ + target->offsetZ;

    const bool isMap = type == ConversionType::map || type == ConversionType::mapIntensity;
    if (isMap && isOneDimensional(dims)) {
        const MapAxis axis = dims == Dimensions::oneX ? MapAxis::x : dims == Dimensions::oneY ? MapAxis::y : MapAxis::z;
        const double v = axis == MapAxis::x ? x : axis == MapAxis::y ? y : z;
        if (std::isnan(v)) return std::nullopt;
        return finite(MapSamples(*points, axis).value(v, isLinear));
    }

    const UsedAxis ax{x, grid.x, 1};
    const UsedAxis ay{y, grid.y, 9};
    const UsedAxis az{z, grid.z, 3};
    // No position at all is not a position at the end of an axis.
    auto unknown = [](std::initializer_list<double> values) {
        return std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    };
    switch (dims) {
        case Dimensions::oneX:
            if (unknown({x})) return std::nullopt;
            return finite(valueOfOneAxis(grid, ax, isLinear));
        case Dimensions::oneY:
            if (unknown({y})) return std::nullopt;
            return finite(valueOfOneAxis(grid, ay, isLinear));
        case Dimensions::oneZ:
            if (unknown({z})) return std::nullopt;
            return finite(valueOfOneAxis(grid, az, isLinear));
        case Dimensions::twoXY:
            if (unknown({x, y})) return std::nullopt;
            return finite(valueOfTwoAxes(grid, ax, ay, isLinear));
        case Dimensions::twoXZ:
            if (unknown({x, z})) return std::nullopt;
            return finite(valueOfTwoAxes(grid, ax, az, isLinear));
        case Dimensions::twoYZ:
            if (unknown({y, z})) return std::nullopt;
            return finite(valueOfTwoAxes(grid, ay, az, isLinear));
        case Dimensions::threeXYZ:
            if (unknown({x, y, z})) return std::nullopt;
            return finite(valueOfThreeAxes(grid, x, y, z));
    }
    return 0.0;
}

}  // namespace pelomar
