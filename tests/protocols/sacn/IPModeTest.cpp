/*
 * Checks that a text converts back to an IP mode only on an exact match, so other case, a trailing
 * space or an empty text gives nullopt, and that 0x01 and 0x17 are not taken for START codes.
 */
#include "protocols/sacn/IPMode.h"

#include <gtest/gtest.h>

#include "protocols/sacn/DMX.h"

using namespace pelomar::sacn;

TEST(IPMode, ReadsExactlyItsThreeTexts) {
    for (sACNIPMode mode : kAllIPModes) EXPECT_EQ(ipModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(ipModeFromRawValue("IPv4/IPv6"), sACNIPMode::ipv4And6);
    EXPECT_EQ(ipModeFromRawValue("ipv4"), std::nullopt);
    EXPECT_EQ(ipModeFromRawValue("IPv4 "), std::nullopt);
    EXPECT_EQ(ipModeFromRawValue(""), std::nullopt);
}

TEST(DMX, KnowsOnlyTheTwoSTARTCodes) {
    EXPECT_EQ(DMX::startCode(0x00), DMX::STARTCode::null);
    EXPECT_EQ(DMX::startCode(0xDD), DMX::STARTCode::perAddressPriority);
    EXPECT_EQ(DMX::startCode(0x01), std::nullopt);
    EXPECT_EQ(DMX::startCode(0x17), std::nullopt);
    EXPECT_EQ(DMX::addressCount, 512u);
}
