/*
 * Checks the menu rules as plain functions: what the pasteboard holds, looked up in a conversion
 * list, decides the paste-into entries and submenu, and the output and console state decides the
 * network menu titles. The paste-into answer has three values, on, off and no answer at all, and
 * the tests keep the last two apart.
 */
#include "shell/main_window/OutlineMenus.h"

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar {
namespace {

using States = std::vector<std::pair<std::string, bool>>;

TEST(OutlineMenus, PasteIntoFollowsTheOneCopiedConversionsType) {
    struct Case {
        ConversionType type;
        bool inputOutput, inputExtents, intensity;  // intensity: inhibit level and logic time
    };
    // The two input flags vary separately: array has both, map only the first and
    // sourceTargetPanTilt neither. The intensity flag is expected for both the inhibit level and
    // the logic time.
    for (const Case& c : {Case{ConversionType::array, true, true, false},
                          Case{ConversionType::arrayIntensity, true, true, true},
                          Case{ConversionType::sourceTargetPanTilt, false, false, false},
                          Case{ConversionType::map, true, false, false},
                          Case{ConversionType::sourceTargetDistanceIntensity, true, false, true}}) {
        auto copied = Conversion::make(c.type, false, 0);
        Pasteboard pasteboard("test");
        // The pasteboard carries just the identifier, so the same conversion is also passed in the
        // list for it to be found.
        pasteboard.writeIdentifiers(std::vector<Uuid>{copied->identifier()});
        EXPECT_EQ(pasteIntoEntriesEnabled(pasteboard, {copied}), true);
        EXPECT_EQ(pasteIntoSubmenuStates(pasteboard, {copied}),
                  (States{{"inputOutput", c.inputOutput},
                          {"inputExtents", c.inputExtents},
                          {"inhibitLevel", c.intensity},
                          {"logicTime", c.intensity}}))
            << static_cast<int>(c.type);
    }
}

TEST(OutlineMenus, PasteIntoIsOffForAnythingButOneConversionAndUntouchedWithoutText) {
    auto a = Conversion::make(ConversionType::array, false, 0), b = Conversion::make(ConversionType::array, false, 0);
    const ConversionList all{a, b};
    Pasteboard pasteboard("test");
    // No answer differs from false: it means the entries are left as they are, not switched off.
    EXPECT_EQ(pasteIntoEntriesEnabled(pasteboard, all), std::nullopt) << "a fresh pasteboard";
    EXPECT_TRUE(pasteIntoSubmenuStates(pasteboard, all).empty());

    const ConversionGroup group;
    // Two conversions, one identifier that belongs to a group, and an empty list each miss the
    // single conversion that is needed.
    for (const std::vector<Uuid>& copied : {std::vector<Uuid>{a->identifier(), b->identifier()},
                                            std::vector<Uuid>{group.identifier}, std::vector<Uuid>{}}) {
        pasteboard.writeIdentifiers(copied);
        EXPECT_EQ(pasteIntoEntriesEnabled(pasteboard, all), false);
        EXPECT_TRUE(pasteIntoSubmenuStates(pasteboard, all).empty()) << "the submenu keeps its state";
    }
    // Text that holds no identifier switches the entries off, unlike the fresh pasteboard above.
    pasteboard.setString("no identifier here");
    EXPECT_EQ(pasteIntoEntriesEnabled(pasteboard, all), false);
}

TEST(OutlineMenus, NetworkMenuShowsOutputAndConsoleState) {
    using S = ConsoleConnectionStatus;
    EXPECT_EQ(networkMenuState(true, true, S::disconnected, true),
              (NetworkMenuState{"Stop Output", true, "Connect to Console and Sync"}));
    EXPECT_EQ(networkMenuState(false, false, S::disconnected, false),
              (NetworkMenuState{"Start Output", false, "Connect to Console"}));
    // Once there is a connection the title no longer depends on subscribe, so both values are
    // tried with each status.
    for (S status : {S::connected, S::receiving})
        for (bool subscribe : {false, true})
            EXPECT_EQ(networkMenuState(false, false, status, subscribe).consoleTitle, "Disconnect from Console");
}

}  // namespace
}  // namespace pelomar
