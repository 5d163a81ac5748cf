#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Point3D.h"

namespace pelomar {

// The point at `angle` degrees (plus `offset`) on a circle of `diameter`, scaled by
// `fraction` of the radius. Clockwise, 0 lies on +y and angles grow towards +x; counter-
// clockwise mirrors that in x. Each coordinate is rounded to a whole number.
struct CirclePoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CirclePoint&, const CirclePoint&) = default;
};
CirclePoint pointOnCircle(bool clockwise, double angle, double fraction, double offset, double diameter);

// The midpoint of two readings `spacing` apart and the angle (degrees) whose sine is their
// difference over the spacing; an angle that is not a number becomes 0.
struct DualPointResult {
    double centre = 0.0;
    double angle = 0.0;
};
DualPointResult dualPoint(double value1, double value2, double spacing, bool invert);

// The intersections of three spheres: none when they do not meet or the centres are
// degenerate, one when they touch, else two (base + h ez first).
std::vector<Point3D> trilaterate(const Point3D& p1, const Point3D& p2, const Point3D& p3, double r1, double r2,
                                 double r3);
// The candidate with the smallest z; the earlier one of equal z.
std::optional<Point3D> bestTrilateration(const std::vector<Point3D>& candidates);

// Longer texts are refused unparsed, so a show file cannot make one pass arbitrarily slow.
inline constexpr std::size_t kMaxMathsExpressionLength = 1024;
// The expression with "$a" and "$b" bound to the two values, with the evaluator's own
// operators and functions (angles in radians); none when it cannot be parsed or evaluated.
std::optional<double> evaluateMathsExpression(std::string_view expression, double a, double b);
// An edited expression reduced to the characters of "0123456789+-*/()$ab", in order.
std::string filterMathsEntry(std::string_view text);

}  // namespace pelomar
