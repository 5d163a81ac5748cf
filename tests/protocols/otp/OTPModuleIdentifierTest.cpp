/*
 * Checks how module identifiers print and sort, and that a notification is equal, hashed and
 * ordered by its identifier alone, with its time ignored.
 */
#include "protocols/otp/OTPModuleIdentifier.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace pelomar::otp {
namespace {

TEST(OTPModuleIdentifier, TextAndOrder) {
    EXPECT_EQ((OTPModuleIdentifier{0, 1}).description(), "0:1");
    EXPECT_EQ((OTPModuleIdentifier{65535, 65535}).description(), "65535:65535");
    EXPECT_LT((OTPModuleIdentifier{0, 6}), (OTPModuleIdentifier{1, 0}));
    // The order is numeric: compared as text, "0:10" would come before "0:2".
    EXPECT_LT((OTPModuleIdentifier{0, 2}), (OTPModuleIdentifier{0, 10}));
}

TEST(ModuleIdentifierNotification, ComparesByIdentifierOnly) {
    using namespace std::chrono_literals;
    const std::chrono::system_clock::time_point early{1s};
    const std::chrono::system_clock::time_point late{5s};
    const ModuleIdentifierNotification a{{0, 1}, early};
    const ModuleIdentifierNotification b{{0, 1}, late};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ModuleIdentifierNotification>{}(a), std::hash<ModuleIdentifierNotification>{}(b));
    EXPECT_EQ((std::vector{a, ModuleIdentifierNotification{{0, 3}, early}}),
              (std::vector{b, ModuleIdentifierNotification{{0, 3}, late}}));

    // `b` counts as a duplicate of `a`, so the set keeps the first one inserted; inserting again
    // does not refresh the time.
    std::set<ModuleIdentifierNotification> set{a, b};
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->notified, early);
}

}  // namespace
}  // namespace pelomar::otp
