/*
 * Maps the columns of the coordinate table to names, pose axes and fields, and gives one set of
 * accessors for position and rotation axes alike. A column is used as an index, so
 * CoordinateColumn, kColumns and the two field lists must keep the same order. An edit turns a
 * column into an EditorAxis and an AxisField, then passes the axis to a getter or setter here,
 * which picks the position or the rotation member of Coordinate. Nothing is kept between calls.
 */
#include "shell/coordinate_editor/CoordinateColumns.h"

#include <array>
#include <cctype>

namespace pelomar {

namespace {

// Row i describes the column whose enum value is i; nothing but the order ties the two together.
struct ColumnInfo {
    std::string_view identifier;
    std::string_view title;
};

// One axis a line or two.
// clang-format off
constexpr std::array<ColumnInfo, kCoordinateColumnCount> kColumns{{
    {"identifier", "ID"},
    {"label", "Label"},
    {"xSystem", "X Type"}, {"xIdentifier", "X Input"}, {"xVariable", "X Variable"},
    {"xWorld", "X World"}, {"xOffset", "X Offset"}, {"xMultiplier", "X Multiplier"},
    {"ySystem", "Y Type"}, {"yIdentifier", "Y Input"}, {"yVariable", "Y Variable"},
    {"yWorld", "Y World"}, {"yOffset", "Y Offset"}, {"yMultiplier", "Y Multiplier"},
    {"zSystem", "Z Type"}, {"zIdentifier", "Z Input"}, {"zVariable", "Z Variable"},
    {"zWorld", "Z World"}, {"zOffset", "Z Offset"}, {"zMultiplier", "Z Multiplier"},
    {"useRotation", "Rotation"},
    {"rotationScheme", "Scheme"},
    {"xRotSystem", "X Rot Type"}, {"xRotIdentifier", "X Rot Input"}, {"xRotVariable", "X Rot Variable"},
    {"xRotWorld", "X Rot World"}, {"xRotOffset", "X Rot Offset"}, {"xRotMultiplier", "X Rot Multiplier"},
    {"xRotFormat", "X Rot Format"},
    {"yRotSystem", "Y Rot Type"}, {"yRotIdentifier", "Y Rot Input"}, {"yRotVariable", "Y Rot Variable"},
    {"yRotWorld", "Y Rot World"}, {"yRotOffset", "Y Rot Offset"}, {"yRotMultiplier", "Y Rot Multiplier"},
    {"yRotFormat", "Y Rot Format"},
    {"zRotSystem", "Z Rot Type"}, {"zRotIdentifier", "Z Rot Input"}, {"zRotVariable", "Z Rot Variable"},
    {"zRotWorld", "Z Rot World"}, {"zRotOffset", "Z Rot Offset"}, {"zRotMultiplier", "Z Rot Multiplier"},
    {"zRotFormat", "Z Rot Format"},
}};
// clang-format on

constexpr std::size_t kPositionFirst = static_cast<std::size_t>(CoordinateColumn::xSystem);
// This is column 22: two leading columns, three axes of six, then useRotation and rotationScheme.
// The blocks from here are seven wide, as each ends in a format, and run to the last column.
constexpr std::size_t kRotationFirst = static_cast<std::size_t>(CoordinateColumn::xRotSystem);
// Same order as the six columns of a position axis, since columnField uses the place within the
// block as the index.
constexpr AxisField kPositionFields[] = {AxisField::system, AxisField::identifier, AxisField::variable,
                                         AxisField::world,  AxisField::offset,     AxisField::multiplier};
constexpr AxisField kRotationFields[] = {AxisField::system, AxisField::identifier, AxisField::variable,
                                         AxisField::world,  AxisField::offset,     AxisField::multiplier,
                                         AxisField::format};

// These lists have static storage, so the spans variableList returns stay valid. An input type
// change stores the first entry as the axis's new variable.
constexpr std::string_view kSingle[] = {"Axis"};
constexpr std::string_view kPosition[] = {"X", "Y", "Z"};
constexpr std::string_view kPositionAndRotation[] = {"X", "Y", "Z", "X Rot", "Y Rot", "Z Rot"};

std::size_t at(CoordinateColumn column) { return static_cast<std::size_t>(column); }

}  // namespace

// Relies on x, y and z having the values 0, 1 and 2, as columnAxis does.
std::string_view EditorAxis::key() const {
    constexpr std::string_view position[] = {"x", "y", "z"};
    constexpr std::string_view rotations[] = {"xRot", "yRot", "zRot"};
    const auto i = static_cast<std::size_t>(axis);
    return rotation ? rotations[i] : position[i];
}

std::string_view columnIdentifier(CoordinateColumn column) { return kColumns[at(column)].identifier; }
std::string_view columnTitle(CoordinateColumn column) { return kColumns[at(column)].title; }

std::optional<CoordinateColumn> coordinateColumnFromIdentifier(std::string_view identifier) {
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        if (kColumns[i].identifier == identifier) return static_cast<CoordinateColumn>(i);
    return std::nullopt;
}

// Dividing by the block width gives the axis. yOffset is column 12: (12 - 2) / 6 = 1, so y.
// zRotFormat is column 42: (42 - 22) / 7 = 2, so z with rotation set. The bound of 18 keeps
// columns 20 and 21, useRotation and rotationScheme, out of the position blocks.
std::optional<EditorAxis> columnAxis(CoordinateColumn column) {
    const std::size_t i = at(column);
    if (i >= kPositionFirst && i < kPositionFirst + 18)
        return EditorAxis{static_cast<CoordinateAxis>((i - kPositionFirst) / 6), false};
    if (i >= kRotationFirst) return EditorAxis{static_cast<CoordinateAxis>((i - kRotationFirst) / 7), true};
    return std::nullopt;
}

// Takes the remainder where columnAxis takes the quotient: for yOffset (12 - 2) % 6 = 4, the
// offset. Both give none for the same columns, so a caller that has an axis may read the field
// unchecked.
std::optional<AxisField> columnField(CoordinateColumn column) {
    const std::size_t i = at(column);
    if (i >= kPositionFirst && i < kPositionFirst + 18) return kPositionFields[(i - kPositionFirst) % 6];
    if (i >= kRotationFirst) return kRotationFields[(i - kRotationFirst) % 7];
    return std::nullopt;
}

bool isRotationColumn(CoordinateColumn column) {
    // This column holds the switch that brings the others back, so it must stay visible although
    // its name matches.
    if (column == CoordinateColumn::useRotation) return false;
    std::string lower(columnIdentifier(column));
    // The names hold "Rot" as well as "rot". The cast is needed because tolower is undefined for
    // negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("rot") != std::string::npos;
}

std::span<const std::string_view> variableList(InputSystemType type) {
    switch (type) {
        case InputSystemType::foy:
        case InputSystemType::psn1:
        case InputSystemType::osc:
        case InputSystemType::user: return kPosition;
        case InputSystemType::psn2:
        case InputSystemType::otp: return kPositionAndRotation;
        case InputSystemType::enNet14:
        case InputSystemType::sts:
        case InputSystemType::stageTech:
        case InputSystemType::mardeck:
        case InputSystemType::prg:
        case InputSystemType::spikemark:
        case InputSystemType::sAcn:
        case InputSystemType::none: return kSingle;
    }
    // Reached only by a value outside the enum. Without a default label a compiler can warn when a
    // new type is not listed above.
    return kSingle;
}

// The flag picks the member of Coordinate here and in the accessors below, so callers need no
// branch of their own for rotation.
std::int64_t axisSystem(const Coordinate& c, EditorAxis a) {
    return a.rotation ? c.rotSystem(a.axis) : c.axisSystem(a.axis);
}
std::string axisIdentifier(const Coordinate& c, EditorAxis a) {
    return a.rotation ? c.rotIdentifier(a.axis) : c.axisIdentifier(a.axis);
}
std::string axisVariable(const Coordinate& c, EditorAxis a) {
    return a.rotation ? c.rotVariableIdentifier(a.axis) : c.axisVariableIdentifier(a.axis);
}
std::string axisWorld(const Coordinate& c, EditorAxis a) {
    return a.rotation ? c.rotWorld(a.axis) : c.axisWorld(a.axis);
}
double axisOffset(const Coordinate& c, EditorAxis a) { return a.rotation ? c.rotOffset(a.axis) : c.axisOffset(a.axis); }
double axisMultiplier(const Coordinate& c, EditorAxis a) {
    return a.rotation ? c.rotMultiplier(a.axis) : c.axisMultiplier(a.axis);
}

void setAxisSystem(Coordinate& c, EditorAxis a, std::int64_t value) {
    a.rotation ? c.setRotSystem(a.axis, value) : c.setAxisSystem(a.axis, value);
}
// Only the chosen branch of the conditional runs, so the value is moved once.
void setAxisIdentifier(Coordinate& c, EditorAxis a, std::string value) {
    a.rotation ? c.setRotIdentifier(a.axis, std::move(value)) : c.setAxisIdentifier(a.axis, std::move(value));
}
void setAxisVariable(Coordinate& c, EditorAxis a, std::string value) {
    a.rotation ? c.setRotVariableIdentifier(a.axis, std::move(value))
               : c.setAxisVariableIdentifier(a.axis, std::move(value));
}
void setAxisWorld(Coordinate& c, EditorAxis a, std::string value) {
    a.rotation ? c.setRotWorld(a.axis, std::move(value)) : c.setAxisWorld(a.axis, std::move(value));
}
void setAxisOffset(Coordinate& c, EditorAxis a, double value) {
    a.rotation ? c.setRotOffset(a.axis, value) : c.setAxisOffset(a.axis, value);
}
void setAxisMultiplier(Coordinate& c, EditorAxis a, double value) {
    a.rotation ? c.setRotMultiplier(a.axis, value) : c.setAxisMultiplier(a.axis, value);
}

// The stored number may name no type, which is why callers must handle none before asking the
// engine for output.
std::optional<InputSystemType> axisType(const Coordinate& coordinate, EditorAxis axis) {
    return inputSystemType(axisSystem(coordinate, axis));
}

}  // namespace pelomar
