/*
 * Checks three things about zones: whether one zone holds a pose, which chain of zones leads from
 * the root to a pose, and what the walks over a zone's descendants return. cube() builds a
 * labelled zone with the same bounds on all three axes, and the fixture links four of them under a
 * coordinate's root. Each tree test gets a fresh fixture, so it may relink zones or flip flags
 * freely. Paths depend on the valid flags, which the fixture computes once the tree is linked;
 * later changes set them by hand.
 */
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "spatial/Coordinate.h"
#include "spatial/CoordinateInput.h"
#include "spatial/Zone.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr Dimensions kTreeXYZ = Dimensions::threeXYZ;

std::shared_ptr<Zone> cube(double min, double max, std::string label) {
    auto zone = std::make_shared<Zone>();
    zone->setLabel(std::move(label));
    // The setters take a parent, and the cube has none yet, so a fresh root stands in.
    const auto anywhere = Zone::makeRoot();
    (void)zone->setMinX(min, *anywhere, kTreeXYZ);
    (void)zone->setMaxX(max, *anywhere, kTreeXYZ);
    (void)zone->setMinY(min, *anywhere, kTreeXYZ);
    (void)zone->setMaxY(max, *anywhere, kTreeXYZ);
    (void)zone->setMinZ(min, *anywhere, kTreeXYZ);
    (void)zone->setMaxZ(max, *anywhere, kTreeXYZ);
    return zone;
}

// Root: A (0...10) with A1 (1...2) and A2 (3...4), and B (20...30).
struct TreeFixture : ::testing::Test {
    // Declared before root, whose initializer calls it: members initialize in declaration order.
    std::shared_ptr<Coordinate> coordinate = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> root = coordinate->rootZone();
    std::shared_ptr<Zone> a = cube(0, 10, "A");
    std::shared_ptr<Zone> a1 = cube(1, 2, "A1");
    std::shared_ptr<Zone> a2 = cube(3, 4, "A2");
    std::shared_ptr<Zone> b = cube(20, 30, "B");

    TreeFixture() {
        a->setZones({a1, a2});
        root->setZones({a, b});
        // Runs after both setZones calls, so the flags are worked out over the complete tree.
        root->updateValidity(kTreeXYZ);
    }

    Zone::ZoneList pathAt(double x, double y, double z) const {
        return Zone::containingZones(CoordinateInput{coordinate, Pose{x, y, z, 0, 0, 0}, false, {}});
    }
};

TEST(ZoneContainment, BoundsAreInclusiveOnTheNamedAxesOnly) {
    auto zone = cube(0, 1, "Z");
    zone->setValid(false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(zone->contains({1, 0.5, 0.5, 0, 0, 0}, kTreeXYZ)) << "on the face";
    // nextafter gives the smallest double above 1, so the bound has no tolerance.
    EXPECT_FALSE(zone->contains({std::nextafter(1.0, 2.0), 0.5, 0.5, 0, 0, 0}, kTreeXYZ));
    EXPECT_TRUE(zone->contains({0.5, 50, -50, 0, 0, 0}, Dimensions::oneX));
    EXPECT_FALSE(zone->contains({0.5, 50, -50, 0, 0, 0}, Dimensions::twoXY));
    // NaN compares false with everything, so a check that only looked for x below min or above max
    // would let it in.
    EXPECT_FALSE(zone->contains({nan, 0.5, 0.5, 0, 0, 0}, kTreeXYZ));
    EXPECT_TRUE(zone->contains({0.5, nan, 0.5, 0, 0, 0}, Dimensions::twoXZ)) << "y is not looked at";
    EXPECT_FALSE(zone->valid()) << "the flag plays no part";

    // Min and max x both end up 0, and the single value 0 is still inside.
    auto flat = cube(0, 1, "flat");
    (void)flat->setMaxX(0, *Zone::makeRoot(), kTreeXYZ);
    EXPECT_TRUE(flat->contains({0, 0.5, 0.5, 0, 0, 0}, kTreeXYZ));
}

TEST_F(TreeFixture, ThePathIsTheRootThenTheFirstValidHolderOnEachLevel) {
    EXPECT_THAT(pathAt(50, 50, 50), ElementsAre(root));
    EXPECT_THAT(pathAt(5, 5, 5), ElementsAre(root, a));
    EXPECT_THAT(pathAt(1.5, 1.5, 1.5), ElementsAre(root, a, a1));
    EXPECT_THAT(pathAt(25, 25, 25), ElementsAre(root, b));
}

TEST_F(TreeFixture, InvalidZonesAndTheirChildrenNeverEnterThePath) {
    a->setValid(false);
    EXPECT_THAT(pathAt(1.5, 1.5, 1.5), ElementsAre(root));
    // A later valid sibling that holds the pose (validation forbids it, stale flags allow it).
    auto late = cube(0, 5, "late");
    root->setZones({a, b, late});
    late->setValid(true);
    EXPECT_THAT(pathAt(1.5, 1.5, 1.5), ElementsAre(root, late));
    // Now A (0...10) and late (0...5) are both valid and hold 1.5, so list order decides.
    a->setValid(true);
    EXPECT_THAT(pathAt(1.5, 1.5, 1.5), ElementsAre(root, a, a1)) << "the earlier one wins";
}

TEST_F(TreeFixture, ThePathStopsInAZoneNoneOfWhoseChildrenHoldThePose) {
    auto b1 = cube(5, 6, "B1");  // also covers (5, 5, 5), but under B
    // Set by hand, since B1 (5...6) lies outside its parent B (20...30).
    b1->setValid(true);
    b->setZones({b1});
    EXPECT_THAT(pathAt(5, 5, 5), ElementsAre(root, a));
}

TEST_F(TreeFixture, WalksCoverTheTwoLevelsBelowTheZone) {
    EXPECT_THAT(root->allZones(), ElementsAre(a, a1, a2, b));
    EXPECT_THAT(b->allZones(), IsEmpty());

    const auto items = root->menuItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], (ZoneMenuItem{"A", a->identifier().toString()}));
    EXPECT_EQ(items[1].title, "   A1");
    EXPECT_EQ(items[2].title, "   A2");
    EXPECT_EQ(items[3].title, "B");
    EXPECT_EQ(items[3].identifier.size(), 36u);
    EXPECT_EQ(items[3].identifier, b->identifier().toString());

    EXPECT_EQ(root->zone(a2->identifier()), a2);
    EXPECT_EQ(root->zone(b->identifier()), b);
    // The lookup covers what lies below the zone, so the root does not find itself.
    EXPECT_EQ(root->zone(root->identifier()), nullptr);
    EXPECT_EQ(root->zone(Zone::makeRoot()->identifier()), nullptr);

    EXPECT_THAT(root->childZones(*a), ElementsAre(a1, a2));
    EXPECT_THAT(root->childZones(*a1), IsEmpty());
    EXPECT_THAT(root->childZones(*root), IsEmpty());

    // A gives 1 + 1 = 2 and B 0 + 1 = 1, so the deepest branch counts.
    EXPECT_EQ(root->childLevels(), 2) << "the first child has children, the last none";
    EXPECT_EQ(a->childLevels(), 1);
    EXPECT_EQ(b->childLevels(), 0);
}

}  // namespace
}  // namespace pelomar
