/*
 * Checks the text, the equality and the archiving of Point3D. A point is archived through
 * Point3D::HelperClass: the owner encodes one wrapper per point under a numbered key, and reading
 * decodes each wrapper and takes the point out. Both archiving tests write with small owner
 * classes and read back through readPoints().
 */
#include "model/Point3D.h"

#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace pelomar {
namespace {

using archive::Archivable;
using archive::ClassRegistry;
using archive::KeyedArchiver;
using archive::KeyedUnarchiver;

TEST(Point3D, DescribesEachValueAsItsShortestText) {
    struct Case {
        Point3D point;
        std::string_view text;
    };
    // Whole numbers keep their .0, and the text is the shortest that reads back as the same
    // double: 0.1 + 0.2 needs all 17 digits.
    const Case cases[] = {
        {{1, 2.5, -3}, "x: 1.0, y: 2.5, z: -3.0"},
        {{0, 0, 0}, "x: 0.0, y: 0.0, z: 0.0"},
        {{0.1, 1000000, -0.0}, "x: 0.1, y: 1000000.0, z: -0.0"},
        {{0.1 + 0.2, 1e-5, 1e16}, "x: 0.30000000000000004, y: 1e-05, z: 1e+16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.point.description(), c.text);
    }
}

TEST(Point3D, ComparesEachValueAsADouble) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Point3D(1, 2, 3), Point3D(1, 2, 3));
    EXPECT_EQ(Point3D(0.0, 0, 0), Point3D(-0.0, 0, 0));
    EXPECT_NE(Point3D(1, 2, 3), Point3D(1, 2, 4));
    // The point is compared with itself and must still be unequal, because NaN is.
    const Point3D withNaN(nan, 0, 0);
    EXPECT_NE(withNaN, withNaN);
}

// An owner that stores its points through the wrapper, as the trilateration system does.
class Owner : public Archivable {
public:
    std::vector<Point3D> points;
    std::vector<std::string> archiveClassChain() const override { return {"Test.Owner", "NSObject"}; }
    void encode(KeyedArchiver& coder) const override {
        for (std::size_t i = 0; i < points.size(); ++i) {
            encodePoint(coder, "inputPosition" + std::to_string(i + 1), points[i]);
        }
    }
    // One wrapper at a time on the stack, as an owner would write it.
    static void encodePoint(KeyedArchiver& coder, const std::string& key, const Point3D& point) {
        // Successive wrappers may occupy the same stack address, so the archiver must not take two
        // of them for one object.
        Point3D::HelperClass helper(point);
        coder.encodeObject(key, &helper);
    }
};

// Reads the root's "inputPosition1" ... as points.
std::vector<Point3D> readPoints(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::vector<Point3D> points;
    ClassRegistry registry;
    registerPoint3DArchiveClass(registry);
    // The points leave through the captured vector; the Owner returned here stays empty. A key
    // without a wrapper is skipped, which makes the list shorter.
    registry.registerClass("Test.Owner", [&](KeyedUnarchiver& coder) -> std::shared_ptr<Archivable> {
        for (std::size_t i = 1; i <= count; ++i) {
            auto helper = coder.decodeObject<Point3D::HelperClass>("inputPosition" + std::to_string(i));
            if (helper) points.push_back(helper->point3D());
        }
        return std::make_shared<Owner>();
    });
    auto read = KeyedUnarchiver::unarchiveRoot(bytes, registry);
    // A failed read is reported and the points read so far are returned, so the caller's
    // comparison still runs.
    EXPECT_TRUE(read.ok()) << read.error().errorDescription();
    return points;
}

TEST(Point3D, ArchivesThroughItsWrapper) {
    Owner owner;
    // A float could not carry these values: 1e300 would overflow and 5e-324 would become 0.
    owner.points = {{1, 2.5, -3}, {-0.0, 1e300, 5e-324}, {0.1, 0.2, 0.3}};
    const auto points = readPoints(KeyedArchiver::archivedData(owner), 3);
    EXPECT_EQ(points, owner.points);
}

// Writes a record under the wrapper's archived name with only the keys given.
class PartialPoint : public Archivable {
public:
    // Must be set before encoding, since calling an empty std::function throws.
    std::function<void(KeyedArchiver&)> write;
    std::vector<std::string> archiveClassChain() const override {
        return {std::string(Point3D::HelperClass::kArchivedClassName), "NSObject"};
    }
    void encode(KeyedArchiver& coder) const override { write(coder); }
};

TEST(Point3D, WrapperIsReadUnderItsRuntimeNameWithMissingKeysAsZero) {
    EXPECT_EQ(Point3D::HelperClass(Point3D(0, 0, 0)).archiveClassChain(),
              (std::vector<std::string>{"_TtCV7Pelomar7Point3D11HelperClass", "NSObject"}));

    auto partial = std::make_shared<PartialPoint>();
    partial->write = [](KeyedArchiver& coder) {
        coder.encodeDouble("x", 4);
        coder.encodeDouble("z", 6);
    };
    class PartialOwner : public Archivable {
    public:
        std::shared_ptr<PartialPoint> point;
        // The same class name as Owner, so the reader registered in readPoints() also serves this
        // class.
        std::vector<std::string> archiveClassChain() const override { return {"Test.Owner", "NSObject"}; }
        void encode(KeyedArchiver& coder) const override { coder.encodeObject("inputPosition1", point); }
    };
    PartialOwner owner;
    owner.point = partial;
    // y was never written and comes back as 0.
    EXPECT_EQ(readPoints(KeyedArchiver::archivedData(owner), 1), (std::vector<Point3D>{{4, 0, 6}}));
}

}  // namespace
}  // namespace pelomar
