/*
 * Turns a point into log text and carries it through a keyed archive. The wrapper class does the
 * archiving: encoding writes three doubles, decoding builds a new wrapper from the same keys, and
 * registration ties the archived class name to that decoding.
 */
#include "model/Point3D.h"

#include "app/General/LogLines.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

namespace pelomar {

std::string Point3D::description() const {
    // The same shortest round-trip text as every other logged value.
    return "x: " + logValueText(x) + ", y: " + logValueText(y) + ", z: " + logValueText(z);
}

std::shared_ptr<Point3D::HelperClass> Point3D::HelperClass::decode(archive::KeyedUnarchiver& coder) {
    const double x = coder.decodeDouble("x");
    const double y = coder.decodeDouble("y");
    const double z = coder.decodeDouble("z");
    return std::make_shared<HelperClass>(Point3D(x, y, z));
}

std::vector<std::string> Point3D::HelperClass::archiveClassChain() const {
    // The first name must stay equal to the one registered below, since a reader resolves the
    // stored object by it.
    return {std::string(kArchivedClassName), "NSObject"};
}

void Point3D::HelperClass::encode(archive::KeyedArchiver& coder) const {
    // Keys must match those in decode, where a renamed one would read as 0.0.
    coder.encodeDouble("x", point3D_.x);
    coder.encodeDouble("y", point3D_.y);
    coder.encodeDouble("z", point3D_.z);
}

void registerPoint3DArchiveClass(archive::ClassRegistry& registry) {
    registry.registerClass(std::string(Point3D::HelperClass::kArchivedClassName),
                           [](archive::KeyedUnarchiver& coder) -> std::shared_ptr<archive::Archivable> {
                               return Point3D::HelperClass::decode(coder);
                           });
}

}  // namespace pelomar
