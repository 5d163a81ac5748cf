#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/ConversionKinds.h"
#include "model/RotationScheme.h"
#include "model/ShowCoordinate.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class DeskUniverseRegistry;
class Zone;

enum class CoordinateAxis : int { x = 0, y = 1, z = 2 };

// One numbered position source of the show: for each position and rotation axis, which
// variable of which input feeds it, scaled and offset, and the root of its zone tree. Every
// field is guarded by `mutex`, one field per critical section; setters log before they take
// it.
class Coordinate : public ShowCoordinate {
public:
    // The system of an axis that no input feeds.
    static constexpr std::int64_t kUnboundSystem = 9999;

    // How one position axis is bound.
    struct AxisBinding {
        std::int64_t system = kUnboundSystem;  // raw InputSystemType
        std::string world{"0"};
        std::string identifier{"0"};
        std::string variableIdentifier{"Axis"};
        double offset = 0;
        double multiplier = 1.0;
    };
    // How one rotation axis is bound.
    struct RotationBinding {
        std::int64_t system = kUnboundSystem;
        std::string world{"0"};
        std::string identifier{"0"};
        std::string variableIdentifier{"Axis"};
        double multiplier = 1.0;
        double offset = 0;
        RotationFormat format = RotationFormat::degrees;
    };
    // Everything pose building reads, taken in one critical section; the rotation axes
    // only while the coordinate uses rotation.
    struct PoseBinding {
        std::array<AxisBinding, 3> position;
        std::optional<std::array<RotationBinding, 3>> rotation;
    };

    Coordinate();
    Coordinate(const Coordinate&) = delete;
    Coordinate& operator=(const Coordinate&) = delete;

    // A fresh unique identifier and order 0, the same number, settings and bindings, and a
    // deep copy of the zone tree. It registers nothing: a coordinate's desk-controlled
    // actions register their universes when the engine hears it has joined the show.
    static std::shared_ptr<Coordinate> copying(const Coordinate& source);

    Uuid uniqueIdentifier() const;
    std::int64_t identifier() const;
    std::string label() const;
    std::int64_t order() const;
    Dimensions dimensions() const;
    Dimensions rotDimensions() const;
    bool usesRotation() const;
    RotationScheme rotationScheme() const;
    // The zone itself, not a copy.
    std::shared_ptr<Zone> rootZone() const;
    PoseBinding poseBinding() const;

    // Not logged: the editors log these themselves or renumber them.
    void setIdentifier(std::int64_t identifier);
    void setOrder(std::int64_t order);
    void setUsesRotation(bool usesRotation);
    void setRotationScheme(RotationScheme scheme);

    // Logged ("[Coordinate] ", displayName(), key, value).
    void setLabel(std::string label);

    std::int64_t axisSystem(CoordinateAxis axis) const;
    std::string axisWorld(CoordinateAxis axis) const;
    std::string axisIdentifier(CoordinateAxis axis) const;
    std::string axisVariableIdentifier(CoordinateAxis axis) const;
    double axisOffset(CoordinateAxis axis) const;
    double axisMultiplier(CoordinateAxis axis) const;
    void setAxisSystem(CoordinateAxis axis, std::int64_t value);
    void setAxisWorld(CoordinateAxis axis, std::string value);
    void setAxisIdentifier(CoordinateAxis axis, std::string value);
    void setAxisVariableIdentifier(CoordinateAxis axis, std::string value);
    void setAxisOffset(CoordinateAxis axis, double value);
    void setAxisMultiplier(CoordinateAxis axis, double value);

    std::int64_t rotSystem(CoordinateAxis axis) const;
    std::string rotWorld(CoordinateAxis axis) const;
    std::string rotIdentifier(CoordinateAxis axis) const;
    std::string rotVariableIdentifier(CoordinateAxis axis) const;
    double rotMultiplier(CoordinateAxis axis) const;
    double rotOffset(CoordinateAxis axis) const;
    RotationFormat rotFormat(CoordinateAxis axis) const;
    void setRotSystem(CoordinateAxis axis, std::int64_t value);
    void setRotWorld(CoordinateAxis axis, std::string value);
    void setRotIdentifier(CoordinateAxis axis, std::string value);
    void setRotVariableIdentifier(CoordinateAxis axis, std::string value);
    void setRotMultiplier(CoordinateAxis axis, double value);
    void setRotOffset(CoordinateAxis axis, double value);
    void setRotFormat(CoordinateAxis axis, RotationFormat value);

    // The same accessors by field name.
    std::int64_t xSystem() const { return axisSystem(CoordinateAxis::x); }
    void setXSystem(std::int64_t value) { setAxisSystem(CoordinateAxis::x, value); }
    std::string xWorld() const { return axisWorld(CoordinateAxis::x); }
    void setXWorld(std::string value) { setAxisWorld(CoordinateAxis::x, std::move(value)); }
    std::string xIdentifier() const { return axisIdentifier(CoordinateAxis::x); }
    void setXIdentifier(std::string value) { setAxisIdentifier(CoordinateAxis::x, std::move(value)); }
    std::string xVariableIdentifier() const { return axisVariableIdentifier(CoordinateAxis::x); }
    void setXVariableIdentifier(std::string value) { setAxisVariableIdentifier(CoordinateAxis::x, std::move(value)); }
    double xOffset() const { return axisOffset(CoordinateAxis::x); }
    void setXOffset(double value) { setAxisOffset(CoordinateAxis::x, value); }
    double xMultiplier() const { return axisMultiplier(CoordinateAxis::x); }
    void setXMultiplier(double value) { setAxisMultiplier(CoordinateAxis::x, value); }
    std::int64_t xRotSystem() const { return rotSystem(CoordinateAxis::x); }
    void setXRotSystem(std::int64_t value) { setRotSystem(CoordinateAxis::x, value); }
    std::string xRotWorld() const { return rotWorld(CoordinateAxis::x); }
    void setXRotWorld(std::string value) { setRotWorld(CoordinateAxis::x, std::move(value)); }
    std::string xRotIdentifier() const { return rotIdentifier(CoordinateAxis::x); }
    void setXRotIdentifier(std::string value) { setRotIdentifier(CoordinateAxis::x, std::move(value)); }
    std::string xRotVariableIdentifier() const { return rotVariableIdentifier(CoordinateAxis::x); }
    void setXRotVariableIdentifier(std::string value) { setRotVariableIdentifier(CoordinateAxis::x, std::move(value)); }
    double xRotMultiplier() const { return rotMultiplier(CoordinateAxis::x); }
    void setXRotMultiplier(double value) { setRotMultiplier(CoordinateAxis::x, value); }
    double xRotOffset() const { return rotOffset(CoordinateAxis::x); }
    void setXRotOffset(double value) { setRotOffset(CoordinateAxis::x, value); }
    RotationFormat xRotFormat() const { return rotFormat(CoordinateAxis::x); }
    void setXRotFormat(RotationFormat value) { setRotFormat(CoordinateAxis::x, value); }
    std::int64_t ySystem() const { return axisSystem(CoordinateAxis::y); }
    void setYSystem(std::int64_t value) { setAxisSystem(CoordinateAxis::y, value); }
    std::string yWorld() const { return axisWorld(CoordinateAxis::y); }
    void setYWorld(std::string value) { setAxisWorld(CoordinateAxis::y, std::move(value)); }
    std::string yIdentifier() const { return axisIdentifier(CoordinateAxis::y); }
    void setYIdentifier(std::string value) { setAxisIdentifier(CoordinateAxis::y, std::move(value)); }
    std::string yVariableIdentifier() const { return axisVariableIdentifier(CoordinateAxis::y); }
    void setYVariableIdentifier(std::string value) { setAxisVariableIdentifier(CoordinateAxis::y, std::move(value)); }
    double yOffset() const { return axisOffset(CoordinateAxis::y); }
    void setYOffset(double value) { setAxisOffset(CoordinateAxis::y, value); }
    double yMultiplier() const { return axisMultiplier(CoordinateAxis::y); }
    void setYMultiplier(double value) { setAxisMultiplier(CoordinateAxis::y, value); }
    std::int64_t yRotSystem() const { return rotSystem(CoordinateAxis::y); }
    void setYRotSystem(std::int64_t value) { setRotSystem(CoordinateAxis::y, value); }
    std::string yRotWorld() const { return rotWorld(CoordinateAxis::y); }
    void setYRotWorld(std::string value) { setRotWorld(CoordinateAxis::y, std::move(value)); }
    std::string yRotIdentifier() const { return rotIdentifier(CoordinateAxis::y); }
    void setYRotIdentifier(std::string value) { setRotIdentifier(CoordinateAxis::y, std::move(value)); }
    std::string yRotVariableIdentifier() const { return rotVariableIdentifier(CoordinateAxis::y); }
    void setYRotVariableIdentifier(std::string value) { setRotVariableIdentifier(CoordinateAxis::y, std::move(value)); }
    double yRotMultiplier() const { return rotMultiplier(CoordinateAxis::y); }
    void setYRotMultiplier(double value) { setRotMultiplier(CoordinateAxis::y, value); }
    double yRotOffset() const { return rotOffset(CoordinateAxis::y); }
    void setYRotOffset(double value) { setRotOffset(CoordinateAxis::y, value); }
    RotationFormat yRotFormat() const { return rotFormat(CoordinateAxis::y); }
    void setYRotFormat(RotationFormat value) { setRotFormat(CoordinateAxis::y, value); }
    std::int64_t zSystem() const { return axisSystem(CoordinateAxis::z); }
    void setZSystem(std::int64_t value) { setAxisSystem(CoordinateAxis::z, value); }
    std::string zWorld() const { return axisWorld(CoordinateAxis::z); }
    void setZWorld(std::string value) { setAxisWorld(CoordinateAxis::z, std::move(value)); }
    std::string zIdentifier() const { return axisIdentifier(CoordinateAxis::z); }
    void setZIdentifier(std::string value) { setAxisIdentifier(CoordinateAxis::z, std::move(value)); }
    std::string zVariableIdentifier() const { return axisVariableIdentifier(CoordinateAxis::z); }
    void setZVariableIdentifier(std::string value) { setAxisVariableIdentifier(CoordinateAxis::z, std::move(value)); }
    double zOffset() const { return axisOffset(CoordinateAxis::z); }
    void setZOffset(double value) { setAxisOffset(CoordinateAxis::z, value); }
    double zMultiplier() const { return axisMultiplier(CoordinateAxis::z); }
    void setZMultiplier(double value) { setAxisMultiplier(CoordinateAxis::z, value); }
    std::int64_t zRotSystem() const { return rotSystem(CoordinateAxis::z); }
    void setZRotSystem(std::int64_t value) { setRotSystem(CoordinateAxis::z, value); }
    std::string zRotWorld() const { return rotWorld(CoordinateAxis::z); }
    void setZRotWorld(std::string value) { setRotWorld(CoordinateAxis::z, std::move(value)); }
    std::string zRotIdentifier() const { return rotIdentifier(CoordinateAxis::z); }
    void setZRotIdentifier(std::string value) { setRotIdentifier(CoordinateAxis::z, std::move(value)); }
    std::string zRotVariableIdentifier() const { return rotVariableIdentifier(CoordinateAxis::z); }
    void setZRotVariableIdentifier(std::string value) { setRotVariableIdentifier(CoordinateAxis::z, std::move(value)); }
    double zRotMultiplier() const { return rotMultiplier(CoordinateAxis::z); }
    void setZRotMultiplier(double value) { setRotMultiplier(CoordinateAxis::z, value); }
    double zRotOffset() const { return rotOffset(CoordinateAxis::z); }
    void setZRotOffset(double value) { setRotOffset(CoordinateAxis::z, value); }
    RotationFormat zRotFormat() const { return rotFormat(CoordinateAxis::z); }
    void setZRotFormat(RotationFormat value) { setRotFormat(CoordinateAxis::z, value); }

    // "\"Label\" (1)": the label in double quotes, a blank, the number in parentheses.
    std::string displayName() const;
    // Re-derives the position (false) or rotation (true) dimensions from the bound axes;
    // logged and stored every time. No bound axis counts as three-dimensional.
    void updateDimensions(bool rotation);
    // The first of 1...999 that no coordinate of the list uses, else 1000.
    static std::int64_t nextFreeIdentifier(const std::vector<std::shared_ptr<Coordinate>>& coordinates);
    // The first of 1...1000 that no coordinate of the list uses; none when all are taken, where
    // nextFreeIdentifier's 1000 would give a second coordinate that number.
    static std::optional<std::int64_t> freeIdentifier(const std::vector<std::shared_ptr<Coordinate>>& coordinates);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // No label, no world, identifier or variable of a position axis, dimensions outside
    // 0...6, or a value of the wrong kind under an identifier, rotation text or zone key:
    // no coordinate.
    static std::shared_ptr<Coordinate> decode(archive::KeyedUnarchiver& coder);

private:
    template <typename T>
    void logChange(std::string_view key, const T& value) const;
    template <typename T, typename Binding>
    T readField(const std::array<Binding, 3> Coordinate::*block, T Binding::*field, CoordinateAxis axis) const;
    template <typename T, typename Binding>
    void setField(std::array<Binding, 3> Coordinate::*block, T Binding::*field, CoordinateAxis axis,
                  std::string_view key, T value);

    mutable PThreadMutex mutex;
    Uuid _uniqueIdentifier;
    std::int64_t _identifier = 1;
    std::string _label{"Label"};
    std::int64_t _order = 0;
    Dimensions _dimensions = Dimensions::threeXYZ;
    Dimensions _rotDimensions = Dimensions::threeXYZ;
    bool _usesRotation = false;
    RotationScheme _rotationScheme = RotationScheme::zyx;
    std::array<AxisBinding, 3> _position;
    std::array<RotationBinding, 3> _rotation;
    std::shared_ptr<Zone> _rootZone;
};

}  // namespace pelomar
