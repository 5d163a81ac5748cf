#pragma once

#include "app/archive/Archivable.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelomar::archive {
class ClassRegistry;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace pelomar::archive

namespace pelomar {

// A point in three dimensions; there is no default point, every point is made from its
// three values.
struct Point3D {
    double x;
    double y;
    double z;

    Point3D(double xValue, double yValue, double zValue) : x(xValue), y(yValue), z(zValue) {}

    // "x: 1.0, y: 2.5, z: -3.0": each value as its shortest round-trip text.
    std::string description() const;
    // Each value compared as a double: a point holding a NaN is never equal, 0.0 equals -0.0.
    friend bool operator==(const Point3D&, const Point3D&) = default;

    class HelperClass;
};

// The archivable wrapper through which an owner stores a point in a keyed archive: the
// owner makes one from the point and encodes it as an object under its own key.
class Point3D::HelperClass : public archive::Archivable {
public:
    // A class nested in a value type is archived under its encoded runtime name.
    static constexpr std::string_view kArchivedClassName = "_TtCV7Pelomar7Point3D11HelperClass";

    explicit HelperClass(const Point3D& point3D) : point3D_(point3D) {}
    // Reads "x", "y" and "z"; a missing key reads as 0.0.
    static std::shared_ptr<HelperClass> decode(archive::KeyedUnarchiver& coder);

    const Point3D& point3D() const { return point3D_; }
    void setPoint3D(const Point3D& point3D) { point3D_ = point3D; }

    std::vector<std::string> archiveClassChain() const override;
    // Writes the doubles "x", "y", "z", in that order.
    void encode(archive::KeyedArchiver& coder) const override;

private:
    Point3D point3D_;
};

// Lets a keyed-archive reader resolve the wrapper's archived name.
void registerPoint3DArchiveClass(archive::ClassRegistry& registry);

}  // namespace pelomar
