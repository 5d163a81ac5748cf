/*
 * Checks the status values that describe a producer or a consumer: the raw text of the state, the
 * module identifiers turned into text, and that a copy is independent of its source. The CID
 * differs from the other fields tested, as it is read through cid() and cannot be assigned, while
 * the others are plain members open to change.
 */
#include "protocols/otp/OTPComponentStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace pelomar::otp {
namespace {

TEST(OTPComponentState, RawTextsRoundTripExactly) {
    for (auto [state, raw] : {std::pair{OTPComponentState::offline, "offline"},
                              std::pair{OTPComponentState::advertising, "advertising"},
                              std::pair{OTPComponentState::online, "online"}}) {
        EXPECT_EQ(rawText(state), raw);
        EXPECT_EQ(otpComponentStateFromRawText(raw), state);
    }
    // The match is exact. Other letter case, a space at either end or an empty text gives nullopt
    // rather than a nearest state.
    for (const char* text : {"Online", " online", "online ", "", "ONLINE"}) {
        EXPECT_EQ(otpComponentStateFromRawText(text), std::nullopt) << '"' << text << '"';
    }
    EXPECT_NE(OTPComponentState::offline, OTPComponentState::advertising);
    EXPECT_EQ(std::hash<OTPComponentState>{}(OTPComponentState::online),
              std::hash<OTPComponentState>{}(OTPComponentState::online));
}

TEST(OTPComponentStatus, ConsumerStatusListsModuleIdentifierTextsInTheGivenOrder) {
    const Uuid cid = Uuid::generate();
    // Only the identifiers vary between calls, so a difference in the lists comes from them alone.
    const auto make = [&](std::vector<OTPModuleIdentifier> identifiers) {
        return OTPConsumerStatus("Desk", cid, OTPIPMode::ipv4Only, {"10.0.0.5"}, 0, OTPComponentState::online,
                                 identifiers);
    };
    EXPECT_TRUE(make({}).supportedModuleIdentifiers.empty());
    EXPECT_EQ(make({{0, 1}, {0, 3}}).supportedModuleIdentifiers, (std::vector<std::string>{"0:1", "0:3"}));
    EXPECT_EQ(make({{0, 3}, {0, 1}}).supportedModuleIdentifiers, (std::vector<std::string>{"0:3", "0:1"}));
    // The largest 16-bit numbers, given twice: the list is neither sorted nor stripped of
    // duplicates.
    EXPECT_EQ(make({{65535, 65535}, {65535, 65535}}).supportedModuleIdentifiers,
              (std::vector<std::string>{"65535:65535", "65535:65535"}));
}

TEST(OTPComponentStatus, CopiesShareNothingAndTheCIDStaysFixed) {
    // Checked at compile time: even through a non-const status, cid() gives nothing a Uuid can be
    // assigned to.
    static_assert(!std::is_assignable_v<decltype(std::declval<OTPProducerStatus&>().cid()), Uuid>);
    const Uuid cid = Uuid::generate();
    const OTPProducerStatus original("Tracker", cid, OTPIPMode::ipv4And6, {"10.0.0.1"}, 2,
                                     OTPComponentState::advertising);
    // Each field changed below is compared with the original's afterwards, the address vector
    // included, which would show a change if the two shared it.
    OTPProducerStatus copy = original;
    copy.name = "Other";
    copy.ipMode = OTPIPMode::ipv6Only;
    copy.ipAddresses.push_back("10.0.0.2");
    copy.sequenceErrors += 1;
    copy.state = OTPComponentState::offline;

    EXPECT_EQ(original.cid(), cid);
    EXPECT_EQ(copy.cid(), cid);
    EXPECT_EQ(original.name, "Tracker");
    EXPECT_EQ(original.ipMode, OTPIPMode::ipv4And6);
    EXPECT_EQ(original.ipAddresses, (std::vector<std::string>{"10.0.0.1"}));
    EXPECT_EQ(original.sequenceErrors, 2);
    EXPECT_EQ(original.state, OTPComponentState::advertising);
}

}  // namespace
}  // namespace pelomar::otp
