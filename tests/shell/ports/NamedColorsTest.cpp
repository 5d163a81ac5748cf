/*
 * Checks the catalogue of named colours: the zone list by position, the single accessors by the
 * name they resolve to, and the lookup by text with a name it does not hold. The zone order is
 * part of the contract, so moving an entry fails the first test even when all the names are still
 * there.
 */
#include "shell/ports/NamedColors.h"

#include <gtest/gtest.h>

namespace pelomar {
namespace {

TEST(NamedColors, ZoneColorsFollowTheColourIndex) {
    const auto colors = zoneColors();
    // The loop below indexes kNames, which has eleven entries, by the size of colors, so a wrong
    // count has to stop the test here.
    ASSERT_EQ(colors.size(), 11u);
    const std::string_view kNames[] = {"PMZoneNone",      "PMZoneRed",      "PMZoneOrange", "PMZoneYellow",
                                       "PMZoneLime",      "PMZoneGreen",    "PMZoneTurquoise",
                                       "PMZoneLightBlue", "PMZoneDarkBlue", "PMZonePurple", "PMZonePink"};
    for (std::size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(colors[i]->name, kNames[i]) << i;
}

TEST(NamedColors, EveryColourTheWindowsNameIsInTheCatalogue) {
    EXPECT_EQ(secondaryBackgroundColor().name, "PMSecondaryBackground");
    EXPECT_EQ(backgroundRedColor().name, "PMBackgroundRed");
    EXPECT_EQ(gridItemColor().name, "PMGridItem");
    EXPECT_EQ(gridItemHeaderColor().name, "PMGridItemHeader");
    EXPECT_EQ(greenColor().name, "PMGreen");
    EXPECT_EQ(redColor().name, "PMRed");
    EXPECT_EQ(goldColor().name, "PMGold");
    EXPECT_EQ(accentColor().name, "AccentColor");
    // The indicator colours must tell apart at a glance, in both appearances.
    EXPECT_NE(greenColor().light, redColor().light);
    EXPECT_NE(greenColor().dark, goldColor().dark);
}

TEST(NamedColorsDeathTest, AnUnknownNameIsABrokenBuild) {
    // The second text is matched against what the dying process prints, so the message has to name
    // the colour asked for.
    EXPECT_DEATH(namedColor("PMNoSuchColour"), "PMNoSuchColour");
}

}  // namespace
}  // namespace pelomar
