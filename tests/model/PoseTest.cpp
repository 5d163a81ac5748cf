/*
 * Compares poses field by field through member pointers, so an equality that forgets one of the
 * six fields fails here.
 */
#include "model/Pose.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelomar {
namespace {

TEST(Pose, EqualOnlyWhenEveryFieldIsEqual) {
    const Pose pose{1, 2, 3, 10, 20, 30};
    EXPECT_EQ(pose, (Pose{1, 2, 3, 10, 20, 30}));
    for (double Pose::*field : {&Pose::x, &Pose::y, &Pose::z, &Pose::rX, &Pose::rY, &Pose::rZ}) {
        Pose other = pose;
        other.*field += 0.5;
        EXPECT_NE(pose, other);
    }
}

TEST(Pose, PoseHoldingNaNEqualsNothingNotEvenItself) {
    EXPECT_EQ(Pose{}, Pose{});
    for (double Pose::*field : {&Pose::x, &Pose::y, &Pose::z, &Pose::rX, &Pose::rY, &Pose::rZ}) {
        Pose pose;
        pose.*field = std::numeric_limits<double>::quiet_NaN();
        // NaN compares unequal even to itself, so one such field is enough. The reference makes
        // both sides the same object, not a copy.
        const Pose& same = pose;
        EXPECT_FALSE(pose == same);
    }
}

}  // namespace
}  // namespace pelomar
