/*
 * Fits a polynomial to calibration points and writes its values at the output grid's nodes, and
 * also turns a grid back into points. calibrate() flattens the usable points into arrays, fits
 * once, evaluates at each node and stores the clamped results; gridCalibrationPoints() goes the
 * other way, starting from the stored corners. Both take node positions from extentsOf() and find
 * corners through Conversion::cornerIndex(), whose arguments go x, z, y. Levels and extents are
 * indexed by axis, whichever axes are in use, while the fit sees only the used axes, packed
 * together.
 */
#include "calibration/QuickCalibration.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "calibration/PolynomialFit.h"
#include "model/Conversion.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {
namespace {

using Error = QuickCalibration::QuickCalibrationError;

// Unscoped so that the values index the per-axis arrays directly; the order x, y, z must match the
// rows of extentsOf() and the triples in kNodes.
enum Axis { x = 0, y = 1, z = 2 };

// The axes a conversion's dimensions use, in the order the fit takes them (a, b, c).
struct UsedAxes {
    // Only the first `count` entries mean anything; the rest stay at x. With Y and Z in use this
    // holds {y, z, x} and a count of 2.
    std::array<Axis, 3> axes{};
    int count = 0;
};

UsedAxes usedAxes(Dimensions dimensions) {
    const DimensionAxes flags = axesOf(dimensions);
    UsedAxes used;
    if (flags.x) used.axes[static_cast<std::size_t>(used.count++)] = x;
    if (flags.y) used.axes[static_cast<std::size_t>(used.count++)] = y;
    if (flags.z) used.axes[static_cast<std::size_t>(used.count++)] = z;
    return used;
}

// Minimum, 50 % and maximum of each axis, as the conversion stores them now.
using Extents = std::array<std::array<double, 3>, 3>;

// Rows follow Axis and columns follow the node level, so extents[y][1] is the 50 % position on Y.
Extents extentsOf(const Conversion& conversion) {
    return {{{conversion.inputMinX(), conversion.input50X(), conversion.inputMaxX()},
             {conversion.inputMinY(), conversion.input50Y(), conversion.inputMaxY()},
             {conversion.inputMinZ(), conversion.input50Z(), conversion.inputMaxZ()}}};
}

// Returns a reference into the point, so the point must outlive its use. An empty optional means
// the point has no value on that axis.
const std::optional<double>& coordinate(const CalibrationPoint& point, Axis axis) {
    switch (axis) {
        case x: return point.inputX;
        case y: return point.inputY;
        case z: return point.inputZ;
    }
    return point.inputX;
}

double clamped(double value, ConversionType type, bool integerOutput) {
    switch (type) {
        case ConversionType::array:
            if (!integerOutput) return value;
            value = std::round(value);
            return value < 0 ? 0 : value > 65535 ? 65535 : value;
        case ConversionType::arrayIntensity: return value <= 0 ? 0 : std::min(value, 100.0);
        case ConversionType::map:
        case ConversionType::mapIntensity:
        case ConversionType::sourceTargetPanTilt:
        case ConversionType::sourceTargetDistance:
        case ConversionType::sourceTargetDistanceIntensity: return value;
    }
    return value;
}

}  // namespace

Status<QuickCalibration::QuickCalibrationError> QuickCalibration::calibrate(Conversion& conversion,
                                                                             const CalibrationPointList* points) {
    // Keeps the conversion's own list alive for the whole run, since `points` is only a raw
    // pointer into it.
    std::shared_ptr<const CalibrationPointList> own;
    if (!points) {
        own = conversion.calibrationPoints();
        points = own.get();
    }
    const Dimensions dimensions = conversion.dimensions();
    // Counts the points before looking into them, so a list that is too short is reported
    // differently from one whose points lack coordinates.
    if (points->size() < static_cast<std::size_t>(calibrationPointsNeeded(dimensions))) return fail(Error::notEnoughPoints);

    const UsedAxes used = usedAxes(dimensions);
    std::vector<double> inputs;
    std::vector<double> outputs;
    for (const auto& point : *points) {
        bool complete = true;
        // A point missing any used coordinate is dropped whole, which keeps `inputs` at exactly
        // used.count values per output, as the fit requires. Values on unused axes are ignored.
        for (int i = 0; i < used.count; ++i) complete = complete && coordinate(*point, used.axes[static_cast<std::size_t>(i)]);
        if (!complete) continue;
        for (int i = 0; i < used.count; ++i) inputs.push_back(*coordinate(*point, used.axes[static_cast<std::size_t>(i)]));
        outputs.push_back(point->output);
    }
    if (outputs.size() < static_cast<std::size_t>(calibrationPointsNeeded(dimensions)))
        return fail(Error::notEnoughDataPoints);

    // One fit serves every node: the nodes differ only in where it is evaluated.
    const std::optional<PolynomialFit> fit = PolynomialFit::fit(used.count, inputs, outputs);
    // Enough points can still fail here: three points on one axis at 0, 0 and 5 pass both counts
    // but cannot determine three terms.
    if (!fit) return fail(Error::couldNotInterpolate);

    const Extents extents = extentsOf(conversion);
    const ConversionType type = conversion.conversionType();
    const bool integerOutput = conversion.integerOutput();
    const int nodeCount = calibrationPointsNeeded(dimensions);
    std::vector<std::pair<int, double>> corners;  // (corner index, value) in node order
    for (int node = 0; node < nodeCount; ++node) {
        // Node 1 + a + 3b + 9c in the tables: the first used axis changes fastest.
        std::array<int, 3> levels{};
        std::array<double, 3> position{};
        int rest = node;
        // Reads the node number as base-3 digits, one per used axis. With X and Z in use, node 5
        // gives 5 % 3 = 2 for X, then 5 / 3 = 1 for Z: the position is (maximum X, 50 % Z) and the
        // Y level stays 0. `levels` is indexed by axis for the corner lookup, `position` by fit
        // input.
        for (int i = 0; i < used.count; ++i) {
            const auto axis = static_cast<std::size_t>(used.axes[static_cast<std::size_t>(i)]);
            levels[axis] = rest % 3;
            position[static_cast<std::size_t>(i)] = extents[axis][static_cast<std::size_t>(rest % 3)];
            rest /= 3;
        }
        const std::optional<double> value =
            fit->evaluate(std::span<const double>(position.data(), static_cast<std::size_t>(used.count)));
        if (!value) return fail(Error::couldNotInterpolate);
        corners.emplace_back(Conversion::cornerIndex(levels[x], levels[z], levels[y]),
                             clamped(*value, type, integerOutput));
    }
    // Written only after every node has a value, because an evaluation may still fail at the last
    // node.
    for (const auto& [corner, value] : corners) conversion.setOutputCorner(corner, value);
    return Ok{};
}

std::string_view failureSuffix(QuickCalibration::QuickCalibrationError error) {
    switch (error) {
        case Error::notEnoughPoints: return ": Not enough points";
        case Error::notEnoughDataPoints: return ": Points do not contain correct data";
        case Error::couldNotInterpolate: return ": Ambiguous or bad points";
    }
    return {};
}

// A single failure labelled "A" with too few points gives "Details\n\nA: Not enough points"; the
// blank line comes from the break before each label.
Alert calibrationFailureAlert(const std::vector<CalibrationFailure>& failures) {
    std::string details = "Details\n";
    for (const CalibrationFailure& failure : failures) {
        details += '\n';
        details += failure.label;
        details += failureSuffix(failure.error);
    }
    return Alert{Alert::Style::warning, "Failed to interpolate points for some conversions", std::move(details), {"OK"}};
}

CalibrationPointList gridCalibrationPoints(const Conversion& conversion) {
    // The nodes in the order both callers list them: the minimum corner, the two further
    // nodes of each axis, then the planes XY, XZ and YZ, then the inside of the cube.
    static constexpr std::array<std::array<int, 3>, 27> kNodes{{
        {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}, {0, 0, 2},
        {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0},
        {1, 0, 1}, {2, 0, 1}, {1, 0, 2}, {2, 0, 2},
        {0, 1, 1}, {0, 1, 2}, {0, 2, 1}, {0, 2, 2},
        {1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {2, 2, 1}, {1, 1, 2}, {2, 1, 2}, {1, 2, 2}, {2, 2, 2},
    }};
    const Dimensions dimensions = conversion.dimensions();
    const DimensionAxes axes = axesOf(dimensions);
    const std::array<bool, 3> inUse{axes.x, axes.y, axes.z};
    const Extents extents = extentsOf(conversion);
    const Conversion::OutputCorners stored = conversion.outputCorners();
    const bool midpoints = conversion.linear() && dimensions != Dimensions::threeXYZ;

    // A 50 % node of a linear grid is the midpoint of its neighbours on the first axis (X,
    // then Y, then Z) where it sits at 50 %, each neighbour taken the same way.
    const auto output = [&](std::array<int, 3> levels) {
        // Takes itself as `self` because a lambda cannot name itself. Each step replaces one level
        // 1 by 0 and 2, so the recursion ends at stored outer corners. With 0, 10, 20 and 30 at
        // (0,0), (2,0), (0,2) and (2,2), the node (1,1) averages (0 + 20) / 2 = 10 and (10 + 30) /
        // 2 = 20 to 15.
        const auto linearOutput = [&](const auto& self, std::array<int, 3> at) -> double {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (at[axis] != 1) continue;
                std::array<int, 3> low = at;
                std::array<int, 3> high = at;
                low[axis] = 0;
                high[axis] = 2;
                return (self(self, low) + self(self, high)) * 0.5;
            }
            return stored[static_cast<std::size_t>(Conversion::cornerIndex(at[x], at[z], at[y]))];
        };
        if (midpoints) return linearOutput(linearOutput, levels);
        return stored[static_cast<std::size_t>(Conversion::cornerIndex(levels[x], levels[z], levels[y]))];
    };

    CalibrationPointList points;
    for (const std::array<int, 3>& levels : kNodes) {
        bool onGrid = true;
        // Keeps the nodes whose unused axes sit at level 0, so each grid node appears once: 3, 9
        // or 27 of them for one, two or three axes.
        for (std::size_t axis = 0; axis < 3; ++axis) onGrid = onGrid && (inUse[axis] || levels[axis] == 0);
        if (!onGrid) continue;
        auto point = std::make_shared<CalibrationPoint>();
        if (inUse[x]) point->inputX = extents[x][static_cast<std::size_t>(levels[x])];
        if (inUse[y]) point->inputY = extents[y][static_cast<std::size_t>(levels[y])];
        if (inUse[z]) point->inputZ = extents[z][static_cast<std::size_t>(levels[z])];
        point->output = output(levels);
        points.push_back(std::move(point));
    }
    return points;
}

}  // namespace pelomar
