#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "model/Conversion3D.h"
#include "model/ConversionKinds.h"

namespace pelomar {

// Minimum, 50 % and maximum of one input axis.
struct ConversionExtents {
    double min = 0;
    double mid = 0;
    double max = 0;
    friend bool operator==(const ConversionExtents&, const ConversionExtents&) = default;
};

// What an array or map evaluation reads of a conversion, as plain values: the output loop
// keeps one of these per conversion and evaluates without touching the conversion's lock.
struct ConversionShape {
    ConversionType type = ConversionType::array;
    Dimensions dimensions = Dimensions::oneX;
    bool linear = false;
    ConversionExtents x;
    ConversionExtents y;
    ConversionExtents z;
    std::array<double, 27> corners{};  // in corner-index order
};

// A shape packed as the output pass keeps thousands of them, so that a pass reads only what
// an evaluation uses: the extents of the used axes (X, then Y, then Z), and the corners
// those axes reach, the first used axis's levels one apart and the second's three apart
// (with all three axes, corner-index order). A map along one axis packs nothing: its map
// points make its value.
struct PackedShapeSize {
    std::size_t axes = 0;
    std::size_t corners = 0;
};
PackedShapeSize packedShapeSize(ConversionType type, Dimensions dimensions);
void packShape(const ConversionShape& shape, ConversionExtents* axes, double* corners);
struct PackedShape {
    ConversionType type = ConversionType::array;
    Dimensions dimensions = Dimensions::oneX;
    bool linear = false;
    const ConversionExtents* axes = nullptr;
    const double* corners = nullptr;
};

// Which input of the map points is the curve's node.
enum class MapPointAxis { x, y, z };
MapPointAxis mapPointAxis(const ConversionShape& shape);

// A conversion's map points along mapPointAxis(): nodes and values, and the polynomial's
// denominators (lagrangeDenominators() of the nodes) where a caller that evaluates the same
// curve again and again keeps them; empty, each evaluation works them out.
struct MapCurve {
    std::span<const double> nodes;
    std::span<const double> values;
    std::span<const double> denominators;
};

// The map curve through (nodes[i], values[i]) at v: held at the first and last node,
// straight lines between neighbours when linear, else the one polynomial through all.
double mapCurveValue(const MapCurve& curve, double v, bool linear);

// The value of an array or map conversion at the position (input plus offset per axis),
// `curve` its map points. A position that is not a
// number on a used axis, or a result that is not finite, gives no value. Source-target
// types are not handled here.
std::optional<double> evaluateShape(const ConversionShape& shape, double x, double y, double z, const MapCurve& curve);
// The same as a plain double: a value that is not finite stands for none. With a packed
// shape, the output pass's form, which takes no optional apart for every conversion.
double shapeValue(const ConversionShape& shape, double x, double y, double z, const MapCurve& curve);
double shapeValue(const PackedShape& shape, double x, double y, double z, const MapCurve& curve);

class ConversionMonitor;

// The value of a source-target conversion: the pan or tilt (a pair's primary outputs pan)
// or the distance through the map curve. Without target and source 0. The solved angles
// or distance go to `monitor` when one is given.
std::optional<double> evaluateAimed(Conversion3D& aiming, ConversionType type, bool linear,
                                    const MapCurve& curve,
                                    const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                                    std::optional<RotationScheme> sourceRotationScheme, ConversionMonitor* monitor);
// The same with a copy of the aiming that takes no lock, as a plain double as shapeValue()
// gives it, the source's scheme always given: the output pass's form.
double aimedValue(AimingSolver& aiming, ConversionType type, bool linear, const MapCurve& curve,
                  const std::optional<StagePoint>& target, const std::optional<Pose>& source,
                  RotationScheme sourceRotationScheme, ConversionMonitor* monitor);

// aimedValue() in its two halves (see AimingState::begin): startAimed() takes the inputs and
// turns the target into the source's frame, finishAimed() solves and gives the value.
struct AimedStart {
    bool none = false;       // neither target nor source: the value is 0
    bool unchanged = false;  // the stored result stands
};
AimedStart startAimed(AimingSolver& aiming, ConversionType type, const std::optional<StagePoint>& target,
                      const std::optional<Pose>& source, RotationScheme sourceRotationScheme);
double finishAimed(AimingSolver& aiming, ConversionType type, bool linear, const MapCurve& curve, AimedStart start,
                   ConversionMonitor* monitor);

}  // namespace pelomar
