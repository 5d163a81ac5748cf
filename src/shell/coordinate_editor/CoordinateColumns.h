#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/InputSystemType.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {

// The columns of the coordinate table, named by their identifiers.
// One axis a line.
// clang-format off
enum class CoordinateColumn : int {
    identifier,
    label,
    xSystem, xIdentifier, xVariable, xWorld, xOffset, xMultiplier,
    ySystem, yIdentifier, yVariable, yWorld, yOffset, yMultiplier,
    zSystem, zIdentifier, zVariable, zWorld, zOffset, zMultiplier,
    useRotation,
    rotationScheme,
    xRotSystem, xRotIdentifier, xRotVariable, xRotWorld, xRotOffset, xRotMultiplier, xRotFormat,
    yRotSystem, yRotIdentifier, yRotVariable, yRotWorld, yRotOffset, yRotMultiplier, yRotFormat,
    zRotSystem, zRotIdentifier, zRotVariable, zRotWorld, zRotOffset, zRotMultiplier, zRotFormat,
};
// clang-format on
inline constexpr std::size_t kCoordinateColumnCount = 43;

// One of a coordinate's six pose axes.
struct EditorAxis {
    CoordinateAxis axis = CoordinateAxis::x;
    bool rotation = false;

    // "x" ... "zRot": the prefix of the axis's columns and the coordinate cache's name for it.
    std::string_view key() const;
    friend bool operator==(const EditorAxis&, const EditorAxis&) = default;
};
inline constexpr EditorAxis kRotationAxes[] = {
    {CoordinateAxis::x, true}, {CoordinateAxis::y, true}, {CoordinateAxis::z, true}};

enum class AxisField { system, identifier, variable, world, offset, multiplier, format };

std::string_view columnIdentifier(CoordinateColumn column);
std::string_view columnTitle(CoordinateColumn column);
std::optional<CoordinateColumn> coordinateColumnFromIdentifier(std::string_view identifier);
// None for the columns that belong to no axis.
std::optional<EditorAxis> columnAxis(CoordinateColumn column);
std::optional<AxisField> columnField(CoordinateColumn column);
// The columns shown only while some coordinate uses rotation: every identifier holding "rot"
// in any case, but "useRotation".
bool isRotationColumn(CoordinateColumn column);

// The variables an axis offers by its input type: "Axis" alone, "X", "Y", "Z", or those and
// the three rotations.
std::span<const std::string_view> variableList(InputSystemType type);

// An axis's fields of a coordinate; the setters log as the coordinate's own do.
std::int64_t axisSystem(const Coordinate& coordinate, EditorAxis axis);
std::string axisIdentifier(const Coordinate& coordinate, EditorAxis axis);
std::string axisVariable(const Coordinate& coordinate, EditorAxis axis);
std::string axisWorld(const Coordinate& coordinate, EditorAxis axis);
double axisOffset(const Coordinate& coordinate, EditorAxis axis);
double axisMultiplier(const Coordinate& coordinate, EditorAxis axis);
void setAxisSystem(Coordinate& coordinate, EditorAxis axis, std::int64_t value);
void setAxisIdentifier(Coordinate& coordinate, EditorAxis axis, std::string value);
void setAxisVariable(Coordinate& coordinate, EditorAxis axis, std::string value);
void setAxisWorld(Coordinate& coordinate, EditorAxis axis, std::string value);
void setAxisOffset(Coordinate& coordinate, EditorAxis axis, double value);
void setAxisMultiplier(Coordinate& coordinate, EditorAxis axis, double value);
// The type an axis's stored value names; none for a value that names no type.
std::optional<InputSystemType> axisType(const Coordinate& coordinate, EditorAxis axis);

}  // namespace pelomar
