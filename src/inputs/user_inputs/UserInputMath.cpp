/*
 * Stateless calculations for user inputs: a point on a circle, the middle and angle of two values,
 * the meeting points of three spheres, and a typed formula of two variables. Impossible geometry
 * is allowed to become NaN and is caught by one test near the end. The points from trilaterate can
 * go to bestTrilateration, which settles on one.
 */
#include "inputs/user_inputs/UserInputMath.h"

#include <cmath>

#include <Eigen/Dense>
#include <muParser.h>

namespace pelomar {

namespace {

constexpr double kHalfTurnRadians = 3.141592653589793;

// Halves away from zero, and no negative zero.
double roundedWhole(double value) {
    const double rounded = std::round(value);
    // -0.4 rounds to -0.0, which compares equal to 0.0 and is replaced by it.
    return rounded == 0.0 ? 0.0 : rounded;
}

Eigen::Vector3d vectorOf(const Point3D& p) { return {p.x, p.y, p.z}; }
Point3D pointOf(const Eigen::Vector3d& v) { return {v.x(), v.y(), v.z()}; }

}  // namespace

// Angle 0 points along +y in both directions. With diameter 100, fraction 1 and offset 0, angle 90
// gives (50, 0) clockwise and (-50, 0) otherwise.
CirclePoint pointOnCircle(bool clockwise, double angle, double fraction, double offset, double diameter) {
    const double a = std::fmod(angle + offset, 360.0);
    const double r = diameter * 0.5 * fraction;
    double x = 0.0;
    double y = 0.0;
    if (clockwise) {
        const double t = a * kHalfTurnRadians / 180.0;
        x = r * std::sin(t);
        y = r * std::cos(t);
    } else {
        const double t = std::fmod(a + 90.0, 360.0) * kHalfTurnRadians / 180.0;
        x = r * std::cos(t);
        y = r * std::sin(t);
    }
    return {roundedWhole(x), roundedWhole(y)};
}

// Values 10 and 5 with spacing 10 give the middle 7.5 and asin(0.5) = 30 degrees; swapping them,
// or setting `invert`, gives -30.
DualPointResult dualPoint(double value1, double value2, double spacing, bool invert) {
    const double d = std::fabs(value1 - value2);
    const double a = std::asin(d / spacing) * 180.0 / kHalfTurnRadians;
    const bool positive = invert ? value1 < value2 : value1 >= value2;
    double angle = positive ? a : -a;
    // A difference larger than the spacing, or a spacing of 0, has no arcsine.
    if (std::isnan(angle)) angle = 0.0;
    return {std::min(value1, value2) + d * 0.5, angle};
}

std::vector<Point3D> trilaterate(const Point3D& p1, const Point3D& p2, const Point3D& p3, double r1, double r2,
                                 double r3) {
    const Eigen::Vector3d a = vectorOf(p1);
    const Eigen::Vector3d b = vectorOf(p2);
    const Eigen::Vector3d c = vectorOf(p3);
    const double d = (b - a).norm();
    // Builds a plane frame with p1 at the origin, p2 at (d, 0) and p3 at (i, j). Centres (0,0,0),
    // (4,0,0), (0,4,0) with radii 3 give x = 2, y = 2, h = 1, so the points are (2,2,1) and
    // (2,2,-1).
    const Eigen::Vector3d ex = (b - a) / d;
    const double i = ex.dot(c - a);
    const Eigen::Vector3d across = (c - a) - i * ex;
    const Eigen::Vector3d ey = across / across.norm();
    const double j = ey.dot(c - a);
    const double x = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
    const double y = (r1 * r1 - r3 * r3 + i * i + j * j) / (2.0 * j) - (i / j) * x;
    const double h = std::sqrt(r1 * r1 - x * x - y * y);
    // Degenerate centres give NaN through the divisions above, as a miss does through the root.
    if (std::isnan(h)) return {};
    const Eigen::Vector3d base = a + x * ex + y * ey;
    // The spheres touch in the plane of the centres, so both solutions would be the same point.
    if (h == 0.0) return {pointOf(base)};
    const Eigen::Vector3d ez = ex.cross(ey);
    return {pointOf(base + h * ez), pointOf(base - h * ez)};
}

// Picks the lowest z; on a tie the earlier candidate stays, and an empty list gives none.
std::optional<Point3D> bestTrilateration(const std::vector<Point3D>& candidates) {
    std::optional<Point3D> best;
    for (const Point3D& candidate : candidates)
        if (!best || candidate.z < best->z) best = candidate;
    return best;
}

std::optional<double> evaluateMathsExpression(std::string_view expression, double a, double b) {
    if (expression.size() > kMaxMathsExpressionLength) return std::nullopt;
    try {
        mu::Parser parser;
        // "$" starts a variable name; only the two bound ones exist.
        parser.DefineNameChars("0123456789_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ$");
        double valueA = a;
        double valueB = b;
        // The parser keeps the address, so both locals must live until Eval returns. The names are
        // accepted only because "$" was allowed above.
        parser.DefineVar("$a", &valueA);
        parser.DefineVar("$b", &valueB);
        parser.SetExpr(std::string(expression));
        return parser.Eval();
    } catch (...) {
        // The library reports every failure by throwing; none may leave a computation pass.
        return std::nullopt;
    }
}

// Filters characters, not syntax: "$a * 2 c" becomes "$a*2", but "((" passes and fails later in
// evaluation.
std::string filterMathsEntry(std::string_view text) {
    constexpr std::string_view kAllowed = "0123456789+-*/()$ab";
    std::string filtered;
    for (char c : text)
        if (kAllowed.find(c) != std::string_view::npos) filtered.push_back(c);
    return filtered;
}

}  // namespace pelomar
