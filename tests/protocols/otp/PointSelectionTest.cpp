/*
 * Checks how points gathered from several producers become what a consumer is handed. selectPoints
 * picks or merges the points of each address, markChanges compares the results with the stored
 * points and sets hasChanges, and decideDelivery answers with a replacement of all points, the
 * changed points or nothing. The last test chains the three in that order through its deliver
 * lambda; the tests before it feed built points straight into one of the first two.
 */
#include "protocols/otp/PointSelection.h"

#include <gtest/gtest.h>

namespace pelomar::otp {
namespace {

const Uuid kX = *Uuid::fromString("00000000-0000-0000-0000-00000000000A");
const Uuid kY = *Uuid::fromString("00000000-0000-0000-0000-00000000000B");

OTPModulePosition mm(std::int32_t x) {
    return {OTPModulePosition::Scaling::mm, x, 0, 0};
}

// The defaults let a test that looks at neither the name nor the sample time leave them out.
// hasChanges is not touched here, as deciding it is the work of markChanges.
ConsumerPoint from(const Uuid& cid, OTPAddress address, std::uint8_t priority, std::vector<OTPModule> modules,
                   std::string name = {}, std::uint64_t sampled = 1) {
    ConsumerPoint p;
    p.address = address;
    p.priority = priority;
    p.name = std::move(name);
    p.modules = std::move(modules);
    p.cid = cid;
    p.sampled = sampled;
    return p;
}

// kA comes before kB in address order, which the delivery test relies on when it passes b first
// and expects kA first.
const OTPAddress kA{1, 1, 1};
const OTPAddress kB{1, 1, 2};

TEST(PointSelection, TheHighestPriorityWinsWhateverTheProducerOrder) {
    const auto x = from(kX, kA, 100, {mm(1000)}, "X", 11);
    const auto y = from(kY, kA, 150, {mm(2000)}, "Y", 22);
    // Both orders must give Y, so a point may not win by being gathered first or last.
    for (const auto& gathered : {std::vector{x, y}, std::vector{y, x}}) {
        const SelectedPoints selected = selectPoints(gathered);
        ASSERT_EQ(selected.points.size(), 1u);
        EXPECT_EQ(selected.points[0].cid, kY);
        EXPECT_EQ(selected.points[0].sampled, 22u);
        EXPECT_EQ(selected.points[0].modules, (std::vector<OTPModule>{mm(2000)}));
    }
}

TEST(PointSelection, ProducersTiedAtTheTopAreMergedModuleByModule) {
    const OTPModuleRotation rotation(1, 2, 3);
    // The two points at priority 100 give the mean position, (1000 + 2000) / 2 = 1500. X alone has
    // a rotation, which passes through as it is. The point at 50 takes no part: with its 9000 the
    // mean would be 4000.
    const SelectedPoints selected =
        selectPoints({from(kX, kA, 100, {mm(1000), rotation}, "X"), from(kY, kA, 100, {mm(2000)}, "Y"),
                      from(kY, kA, 50, {mm(9000)}, "low")});
    ASSERT_EQ(selected.points.size(), 1u);
    const ConsumerPoint& merged = selected.points[0];
    EXPECT_EQ(merged.name, "X") << "the name of the first producer";
    EXPECT_EQ(merged.modules, (std::vector<OTPModule>{mm(1500), rotation}));
    // A merged point stems from two producers, so it names neither a single cid nor a sample time.
    EXPECT_FALSE(merged.cid.has_value());
    EXPECT_FALSE(merged.sampled.has_value());
}

TEST(PointSelection, TiedReferenceFramesThatDifferLeaveTheAddressOut) {
    const OTPModuleReferenceFrame frame1{1, 1, 9};
    const OTPModuleReferenceFrame frame2{1, 1, 8};
    // Frames that differ cannot be averaged, so kA yields no point instead of one of the two. kB
    // has a single producer and is not affected.
    const SelectedPoints selected =
        selectPoints({from(kX, kA, 100, {frame1}), from(kY, kA, 100, {frame2}), from(kX, kB, 100, {mm(5)})});
    ASSERT_EQ(selected.points.size(), 1u);
    EXPECT_EQ(selected.points[0].address, kB);
    EXPECT_EQ(selected.addresses, (std::vector<OTPAddress>{kA, kB})) << "the address still counts as present";
}

TEST(PointSelection, OnlyPriorityNameAndModuleValuesMarkAChange) {
    struct Case {
        const char* name;
        ConsumerPoint now;
        bool changed;
    };
    const ConsumerPoint before = from(kX, kA, 100, {mm(1), OTPModuleRotation(1, 1, 1)}, "A", 5);
    // Each case departs from before in one respect. A module that appears is a change, but one
    // that disappears is not.
    const Case cases[] = {
        {"same", before, false},
        {"moved", from(kX, kA, 100, {mm(2), OTPModuleRotation(1, 1, 1)}, "A", 5), true},
        {"renamed", from(kX, kA, 100, {mm(1), OTPModuleRotation(1, 1, 1)}, "B", 5), true},
        {"other priority", from(kX, kA, 90, {mm(1), OTPModuleRotation(1, 1, 1)}, "A", 5), true},
        {"new module", from(kX, kA, 100, {mm(1), OTPModuleRotation(1, 1, 1), OTPModuleScale{}}, "A", 5), true},
        {"lost a module", from(kX, kA, 100, {mm(1)}, "A", 5), false},
        {"other sample time", from(kX, kA, 100, {mm(1), OTPModuleRotation(1, 1, 1)}, "A", 99), false},
        {"other producer", from(kY, kA, 100, {mm(1), OTPModuleRotation(1, 1, 1)}, "A", 5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ConsumerPoint> selected{c.now};
        markChanges(selected, std::vector{before});
        EXPECT_EQ(selected[0].hasChanges, c.changed);
    }
    std::vector<ConsumerPoint> fresh{before};
    markChanges(fresh, {});
    EXPECT_TRUE(fresh[0].hasChanges) << "no stored point for the address";
}

TEST(PointSelection, DeliversAllOnANewAddressSetElseOnlyTheChanged) {
    const ConsumerPoint a = from(kX, kA, 100, {mm(1)});
    const ConsumerPoint b = from(kX, kB, 100, {mm(2)});
    // gathered is taken by value, so a call can use up its copy while a and b stay intact for the
    // next one.
    auto deliver = [](std::vector<ConsumerPoint> gathered, const std::vector<ConsumerPoint>& stored) {
        SelectedPoints selected = selectPoints(std::move(gathered));
        markChanges(selected.points, stored);
        return decideDelivery(selected, stored);
    };

    // The stored set {kA} grows to {kA, kB}, so a is delivered too although it has not changed.
    auto added = deliver({b, a}, {a});
    EXPECT_EQ(added.kind, PointDelivery::Kind::replaceAllPoints);
    ASSERT_EQ(added.points.size(), 2u);
    EXPECT_EQ(added.points[0].address, kA) << "address order, unchanged points included";

    // The address set equals the stored one and the x of kB goes from 2 to 3, so that point alone
    // is delivered.
    auto moved = deliver({a, from(kX, kB, 100, {mm(3)})}, {a, b});
    EXPECT_EQ(moved.kind, PointDelivery::Kind::changedPoints);
    ASSERT_EQ(moved.points.size(), 1u);
    EXPECT_EQ(moved.points[0].address, kB);

    EXPECT_EQ(deliver({a, b}, {a, b}).kind, PointDelivery::Kind::none);
    EXPECT_EQ(deliver({}, {}).kind, PointDelivery::Kind::none);

    // Going from two addresses to none is a new address set as well: the result is a replacement
    // with an empty list, not none.
    auto gone = deliver({}, {a, b});
    EXPECT_EQ(gone.kind, PointDelivery::Kind::replaceAllPoints);
    EXPECT_TRUE(gone.points.empty());
}

}  // namespace
}  // namespace pelomar::otp
