/*
 * Tests the value types for OTP points: how points compare and hash, and how a producer point
 * keeps its module list, sample time and sending state in step. The ProducerPoint tests mostly
 * begin with a point whose change flag and transmission counter are cleared, run one module
 * operation, then look at the list, the flag, the counter and the sample time together. Refused
 * operations are checked for both their error kind and the state they leave behind. The last tests
 * cover the time conversion and the error texts.
 */
#include "protocols/otp/OTPPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace pelomar::otp {
namespace {

using Kind = OTPPointValidationError::Kind;

// Leaves every field except address and priority at its default, so a difference between two such
// points comes from those two alone.
ConsumerPoint consumerPoint(OTPAddress address, std::uint8_t priority) {
    ConsumerPoint p;
    p.address = address;
    p.priority = priority;
    return p;
}

// Equal x gives equal modules and different x unequal ones, so x serves as a tag that shows which
// module ended up in a list.
OTPModulePosition mmPosition(std::int32_t x) {
    OTPModulePosition p;
    p.scaling = OTPModulePosition::Scaling::mm;
    p.x = x;
    return p;
}

// A point that has been sent until nothing was left to send.
ProducerPoint settledPoint() {
    // A new point has its flag set and its counter at 4. Unless both are cleared here, a test
    // could not tell the effect of its own operation from that of construction.
    ProducerPoint point({1, 1, 1}, 100, "Spot");
    point.hasChanges = false;
    point.changeTransmitsRemaining = 0;
    return point;
}

TEST(OTPPoint, ComparesAndHashesByAddressOnly) {
    OTPPoint a({1, 2, 3}, 100, "A");
    OTPPoint b({1, 2, 3}, 50, "B");
    // By now b differs in name, priority and modules, and next in cid; the address is all it
    // shares with a.
    b.modules.push_back(mmPosition(1));
    b.cid = Uuid::generate();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<OTPPoint>{}(a), std::hash<OTPPoint>{}(b));
    // Group 2 sorts before group 10, so the numbers are compared as numbers; as text "10" would
    // come first. The lower point number of the second address does not matter.
    EXPECT_LT(a, OTPPoint({1, 10, 1}, 0, ""));
    EXPECT_TRUE(a.modules.empty());
    EXPECT_FALSE(a.cid.has_value());
    EXPECT_FALSE(a.sampled.has_value());
}

TEST(ConsumerPoint, SortsByAddressThenHighestPriorityFirst) {
    std::vector<ConsumerPoint> points = {consumerPoint({1, 1, 1}, 50), consumerPoint({1, 1, 2}, 200),
                                         consumerPoint({1, 1, 1}, 100)};
    // The address decides first: 1/1/2 ends up last in spite of its priority 200. Within 1/1/1 the
    // order is descending, 100 before 50.
    std::sort(points.begin(), points.end());
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].address, (OTPAddress{1, 1, 1}));
    EXPECT_EQ(points[0].priority, 100);
    EXPECT_EQ(points[1].priority, 50);
    EXPECT_EQ(points[2].address, (OTPAddress{1, 1, 2}));
}

TEST(ConsumerPoint, EqualByAddressAndPriority) {
    ConsumerPoint withModules = consumerPoint({1, 1, 1}, 100);
    withModules.modules.push_back(mmPosition(5));
    EXPECT_NE(consumerPoint({1, 1, 1}, 100), consumerPoint({1, 1, 1}, 50));
    EXPECT_EQ(consumerPoint({1, 1, 1}, 100), withModules);
    // Equal points must hash alike, or the unordered set below could hold both of them.
    EXPECT_EQ(std::hash<ConsumerPoint>{}(consumerPoint({1, 1, 1}, 100)), std::hash<ConsumerPoint>{}(withModules));

    std::unordered_set<ConsumerPoint> set{consumerPoint({1, 1, 1}, 100)};
    set.insert(withModules);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.begin()->modules.empty());  // the one already there stays
}

TEST(ProducerPoint, StartsWithNameFieldAndEverythingToSend) {
    const ProducerPoint point({1, 2, 3}, 100, "Spot");
    Bytes name = {'S', 'p', 'o', 't'};
    // Four characters and 28 zero bytes fill the fixed field of 32.
    name.resize(32, 0);
    EXPECT_EQ(point.nameData, name);
    EXPECT_TRUE(point.hasChanges);
    EXPECT_FALSE(point.hasRequestedModules);
    EXPECT_FALSE(point.sampled.has_value());
    EXPECT_EQ(point.changeTransmitsRemaining, 4);
}

TEST(ProducerPoint, AddingAVelocityModuleBringsItsDefaultPositionFirst) {
    ProducerPoint point = settledPoint();
    OTPModulePositionVelAccel velocity;
    velocity.vX = 10;
    // The second argument becomes the point's sample time.
    ASSERT_TRUE(point.addModule(velocity, 1234).ok());
    EXPECT_EQ(point.modules, (std::vector<OTPModule>{OTPModulePosition{}, velocity}));
    EXPECT_TRUE(point.hasChanges);
    EXPECT_EQ(point.changeTransmitsRemaining, 4);
    EXPECT_EQ(point.sampled, 1234u);

    // A position that is already there is kept: x stays 7 and no default module replaces it or
    // joins it.
    ProducerPoint withPosition = settledPoint();
    ASSERT_TRUE(withPosition.addModule(mmPosition(7), 1).ok());
    ASSERT_TRUE(withPosition.addModule(velocity, 2).ok());
    EXPECT_EQ(withPosition.modules, (std::vector<OTPModule>{mmPosition(7), velocity}));
}

TEST(ProducerPoint, AddingASecondModuleOfOneTypeChangesNothing) {
    ProducerPoint point = settledPoint();
    ASSERT_TRUE(point.addModule(mmPosition(1), 10).ok());
    // The successful add has set both again, so they are cleared a second time to show that the
    // refused add leaves them alone.
    point.hasChanges = false;
    point.changeTransmitsRemaining = 0;

    const auto added = point.addModule(mmPosition(2), 20);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().kind, Kind::moduleExists);
    EXPECT_EQ(point.modules, (std::vector<OTPModule>{mmPosition(1)}));
    EXPECT_FALSE(point.hasChanges);
    EXPECT_EQ(point.changeTransmitsRemaining, 0);
    EXPECT_EQ(point.sampled, 10u);
}

TEST(ProducerPoint, RemovesARequiredModuleOnlyAfterTheModulesThatNeedIt) {
    ProducerPoint point = settledPoint();
    // One call puts two modules in the list, the position and the velocity module that needs it.
    ASSERT_TRUE(point.addModule(OTPModulePositionVelAccel{}, 5).ok());

    const auto refused = point.removeModule(OTPModulePosition::identifier);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, Kind::moduleAssociatedExists);
    EXPECT_EQ(point.modules.size(), 2u);

    ASSERT_TRUE(point.removeModule(OTPModulePositionVelAccel::identifier).ok());
    EXPECT_EQ(point.sampled, 5u);  // a module is left
    ASSERT_TRUE(point.removeModule(OTPModulePosition::identifier).ok());
    EXPECT_TRUE(point.modules.empty());
    // The sample time goes with the last module, since nothing sampled is left.
    EXPECT_FALSE(point.sampled.has_value());
    EXPECT_TRUE(point.hasChanges);

    const auto missing = point.removeModule(OTPModuleRotation::identifier);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Kind::moduleNotExists);
}

TEST(ProducerPoint, UpdatingWithEqualValuesStillCountsAsAChange) {
    ProducerPoint point = settledPoint();
    // An update does not insert: without a module of that type it fails.
    EXPECT_EQ(point.updateModule(mmPosition(1), 1).error().kind, Kind::moduleNotExists);

    ASSERT_TRUE(point.addModule(mmPosition(1), 1).ok());
    point.hasChanges = false;
    // One transmission is still due. The update starts the count over at 4 and does not add to it,
    // which would give 5.
    point.changeTransmitsRemaining = 1;
    ASSERT_TRUE(point.updateModule(mmPosition(1), 99).ok());
    EXPECT_TRUE(point.hasChanges);
    EXPECT_EQ(point.changeTransmitsRemaining, 4);
    EXPECT_EQ(point.sampled, 99u);

    // The new value takes the place of the old one, so the list still has one entry.
    ASSERT_TRUE(point.updateModule(mmPosition(8), 100).ok());
    EXPECT_EQ(point.modules, (std::vector<OTPModule>{mmPosition(8)}));
}

TEST(ProducerPoint, MicrosecondsFromTheTimeOriginNeverFailWhenTheClockGoesBack) {
    using namespace std::chrono_literals;
    const std::chrono::system_clock::time_point origin{100s};
    // 1500 ms are 1,500,000 microseconds, and 7 more make 1,500,007.
    EXPECT_EQ(microsecondsFromTimeOrigin(origin, origin + 1500ms + 7us), 1'500'007u);
    // One second before the origin gives 0; a negative difference put into an unsigned result
    // would wrap to a huge number.
    EXPECT_EQ(microsecondsFromTimeOrigin(origin, origin - 1s), 0u);
}

TEST(OTPPointValidationError, Texts) {
    // The flag beside the kind is spelled out for notExists, where true adds "and Priority" to the
    // text.
    struct Case { OTPPointValidationError error; std::string_view text; };
    const Case cases[] = {
        {{Kind::notExists, false}, "No Points exist with this Address"},
        {{Kind::notExists, true}, "No Points exist with this Address and Priority"},
        {{Kind::invalidPointNumber}, "Point Number must be between 1 and 4000000000"},
        {{Kind::invalidGroupNumber}, "Group Number must be between 1 and 60000"},
        {{Kind::invalidSystemNumber}, "System Number must be between 1 and 200"},
        {{Kind::invalidPriority}, "Priority must be between 0 and 200"},
        {{Kind::exists}, "A Point already exists with this Address and Priority"},
        {{Kind::moduleExists}, "A Module already exists with this Module Identifier"},
        {{Kind::moduleSomeExist}, "Some Points using this Address already contain this Module"},
        {{Kind::moduleNotExists}, "No Module exists with this Module Identifier"},
        {{Kind::moduleSomeNotExist}, "Some Points using this Address do not contain this Module"},
        {{Kind::moduleAssociatedExists},
         "All associated Modules must be removed before removing a Module of this type."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.logDescription(), c.text);
}

}  // namespace
}  // namespace pelomar::otp
