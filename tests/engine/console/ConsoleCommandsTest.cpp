/*
 * Checks the OSC messages built for the console, comparing whole addresses because the command
 * line is spelled out in the address itself, one key per path segment and "#" at the end. Requests
 * and commands come back as results that hold either messages or a ConsoleCommandError. Show texts
 * such as the OSC user and the target number become part of the address, so the later cases
 * concentrate on what is left out and what is refused.
 */
#include "engine/console/ConsoleCommands.h"

#include <gtest/gtest.h>

#include <numeric>

#include "model/CaptureSet.h"

namespace pelomar {
namespace {

// Collects the addresses for comparison and checks on the way that no message carries arguments,
// since a command line has everything in its address.
std::vector<std::string> addresses(const std::vector<osc::OSCMessage>& messages) {
    std::vector<std::string> out;
    for (const osc::OSCMessage& message : messages) {
        EXPECT_TRUE(message.arguments.empty()) << message.address;
        out.push_back(message.address);
    }
    return out;
}

TEST(ConsoleCommands, RequestsAndTheLiveLine) {
    EXPECT_EQ(subscribeMessage(true), (osc::OSCMessage{"/eos/subscribe", {std::int32_t{1}}}));
    EXPECT_EQ(subscribeMessage(false), (osc::OSCMessage{"/eos/subscribe", {std::int32_t{0}}}));
    EXPECT_EQ(patchRequest(12).address, "/eos/get/patch/12/1");
    // Each target kind has its own word in the request path, while the number is passed on as
    // text, so "3.5" keeps its decimal.
    const std::pair<CaptureSetTarget, const char*> lists[] = {
        {CaptureSetTarget::all, "/eos/get/preset/3.5"},      {CaptureSetTarget::intensity, "/eos/get/ip/3.5"},
        {CaptureSetTarget::focus, "/eos/get/fp/3.5"},        {CaptureSetTarget::color, "/eos/get/cp/3.5"},
        {CaptureSetTarget::beam, "/eos/get/bp/3.5"},
    };
    for (const auto& [target, address] : lists) EXPECT_EQ(listRequest(target, "3.5")->address, address);
    EXPECT_EQ(liveCommand("99")->address, "/eos/user/99/newcmd/Live/#");
}

TEST(ConsoleCommands, SneaksIntoATargetTwentyChannelsALineInAscendingOrder) {
    // 45 channels in descending order: the builder has to sort them, and at twenty a line they
    // need three lines of 20, 20 and 5.
    std::vector<std::int64_t> channels(45);
    std::iota(channels.begin(), channels.end(), 1);
    std::reverse(channels.begin(), channels.end());
    auto lines = sneakToPresetCommands(channels, CaptureSetTarget::focus, "2", "0.5", "99");
    ASSERT_TRUE(lines.ok());
    const std::vector<std::string> sent = addresses(*lines);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0],
              "/eos/user/99/newcmd/Chan/1/+/2/+/3/+/4/+/5/+/6/+/7/+/8/+/9/+/10/+/11/+/12/+/13/+/14/+/15/+/16/+/17/+/18/"
              "+/19/+/20/Focus_Palette/2/Sneak/0.5/#");
    // The 28 characters are the length of the prefix including the slash after 21, which proves
    // that the second line goes on exactly where the first stopped.
    EXPECT_EQ(sent[1].substr(0, 28), "/eos/user/99/newcmd/Chan/21/");
    // The short last line repeats the target and the time: every line is a complete command, so
    // none depends on the one before it.
    EXPECT_EQ(sent[2], "/eos/user/99/newcmd/Chan/41/+/42/+/43/+/44/+/45/Focus_Palette/2/Sneak/0.5/#");

    // The four target kinds not covered by the focus case above. The target "all" is spelled
    // Preset, the others are palettes.
    const std::pair<CaptureSetTarget, const char*> words[] = {
        {CaptureSetTarget::all, "/eos/user/7/newcmd/Chan/3/Preset/4.5/Sneak/1.0/#"},
        {CaptureSetTarget::intensity, "/eos/user/7/newcmd/Chan/3/Intensity_Palette/4.5/Sneak/1.0/#"},
        {CaptureSetTarget::color, "/eos/user/7/newcmd/Chan/3/Color_Palette/4.5/Sneak/1.0/#"},
        {CaptureSetTarget::beam, "/eos/user/7/newcmd/Chan/3/Beam_Palette/4.5/Sneak/1.0/#"},
    };
    for (const auto& [target, address] : words)
        EXPECT_EQ(addresses(*sneakToPresetCommands({3}, target, "4.5", "1.0", "7")), std::vector<std::string>{address});
}

TEST(ConsoleCommands, ReleasesChannelsAndLeavesOutWhatIsNoChannel) {
    // The order is numeric. Sorted as text, 17 would come before 2.
    EXPECT_EQ(addresses(*sneakReleaseCommands({17, 2, 1}, "0.5", "99")),
              std::vector<std::string>{"/eos/user/99/newcmd/Chan/1/+/2/+/17/Sneak/0.5/#"});
    // A negative number would put a minus key into the line.
    EXPECT_EQ(addresses(*sneakReleaseCommands({-5, 0, 4}, "0.5", "99")),
              std::vector<std::string>{"/eos/user/99/newcmd/Chan/4/Sneak/0.5/#"});
    // Having no channels or no target is not an error: the result is ok and holds no messages, so
    // a caller can send whatever it gets without a special case.
    EXPECT_TRUE(sneakReleaseCommands({}, "0.5", "99")->empty());
    EXPECT_TRUE(sneakToPresetCommands({}, CaptureSetTarget::all, "1", "0.5", "99")->empty());
    EXPECT_TRUE(sneakToPresetCommands({1}, std::nullopt, "1", "0.5", "99")->empty());
    EXPECT_TRUE(sneakToPresetCommands({1}, CaptureSetTarget::all, "", "0.5", "99")->empty());
}

TEST(ConsoleCommands, RefusesShowTextsThatWouldChangeTheCommand) {
    using Kind = ConsoleCommandError::Kind;
    // One pair of show texts and the error it must raise. An empty refused means that all three
    // builders accept the pair.
    struct Case {
        const char* user;
        const char* number;
        std::optional<Kind> refused;
    };
    const Case cases[] = {
        {"99", "12", std::nullopt},
        {"99", "3.5", std::nullopt},
        {"99/newcmd/Chan/1/Full", "1", Kind::oscUser},  // more address words
        {"99#", "1", Kind::oscUser},                     // a further command
        {"", "1", Kind::oscUser},
        {"99", "4/#/Chan/1/Full", Kind::targetNumber},
        {"99", "Enter", Kind::targetNumber},  // a key name
        {"99", "1 2", Kind::targetNumber},
        {"99", "*", Kind::targetNumber},  // an address pattern
        {"99", ".", Kind::targetNumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.number);
        // The sneak command contains both texts, so it fails whichever is bad. The live command
        // uses the user alone and the list request the number alone, which is why each of them
        // must still succeed when the fault lies in the text it does not use.
        auto sneak = sneakToPresetCommands({1}, CaptureSetTarget::all, c.number, "0.5", c.user);
        auto live = liveCommand(c.user);
        auto list = listRequest(CaptureSetTarget::all, c.number);
        if (!c.refused) {
            EXPECT_TRUE(sneak.ok() && live.ok() && list.ok());
            continue;
        }
        ASSERT_FALSE(sneak.ok());
        EXPECT_EQ(sneak.error().kind, *c.refused);
        // For a bad target number the live command stays valid, and the next line states the
        // reverse for a bad user.
        EXPECT_EQ(live.ok(), *c.refused != Kind::oscUser);
        EXPECT_EQ(list.ok(), *c.refused != Kind::targetNumber);
    }
    // The sneak time is also put into the address. Here "0.5/#" would end the command early, so it
    // has an error kind of its own.
    EXPECT_EQ(sneakReleaseCommands({1}, "0.5/#", "99").error().kind, Kind::sneakTime);
    // The description shows the line break as "?", which keeps the message on one line while the
    // user text stays recognisable.
    EXPECT_EQ(liveCommand("9\n9").error().errorDescription(),
              "The console OSC user \"9?9\" is not a number; the command was not sent");
}

}  // namespace
}  // namespace pelomar
