/*
 * Runs pop-up edits through PopupEditController against an in-memory show and compares the
 * resulting model, the returned PopupOutcome, the alerts, the change log and the calls the window
 * received. A test builds fixtures, channels and linked conversions, scripts the answer to the
 * next question, then calls one change method. The controller and ConversionLinks work on the same
 * show and window, so an edit that unlinks conversions is visible in both. Recorded alerts and
 * window calls pile up within a test, so a check on the whole list needs a clear or a fresh start.
 */
#include "shell/console/PopupEditController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/Settings.h"
#include "shell/console/ConsoleTabFakes.h"
#include "shell/console/ConversionLinks.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// Members are built in the order they are declared, and popups is handed alerts and links, so
// links has to stay above it. The show and the window go in as callbacks, which lets a test
// replace the show's content or drop the window after the controller exists.
class PopupEditControllerTest : public test::PatchFixture {
protected:
    // Evaluated at each request, so setting windowGone halfway through a test takes effect on the
    // next call, for the controller and for the links alike.
    std::shared_ptr<ConsolePatchDelegate> reachable() { return windowGone ? nullptr : window; }

    std::shared_ptr<test::RecordingPatch> window = std::make_shared<test::RecordingPatch>();
    bool windowGone = false;
    ConversionLinks links{{.conversions = [this] { return show.conversions(); }, .window = [this] { return reachable(); }}};
    PopupEditController popups{{.show = [this]() -> Settings& { return show; },
                                .alerts = alerts,
                                .links = links,
                                .window = [this] { return reachable(); },
                                .engine = [] { return nullptr; }}};
};

TEST_F(PopupEditControllerTest, ANewFootprintMustEndByTheLastSlotAndOverlapNoChannel) {
    struct Case {
        const char* name;
        // The last slot used is address + footprint - 1: 500 with 13 slots ends at 512 and fits,
        // with 14 it ends at 513 and is refused. Address 0 stands for unaddressed.
        std::int64_t address;  // of channel A, universe 1, no fixture yet
        std::int64_t footprint;
        bool taken;
    } cases[] = {
        {"500 + 13 ends at 512", 500, 13, true},
        {"500 + 14 passes it", 500, 14, false},
        {"1 + 10 meets B at 11", 1, 10, true},
        {"1 + 11 reaches B", 1, 11, false},
        {"unaddressed, only the end counts", 0, 512, true},
        {"larger than a universe", 0, 513, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both lists are emptied for each row; otherwise the channels of earlier rows would still
        // occupy slots and could cause an overlap this row doesn't describe.
        console().setFixtures({});
        console().setChannels({});
        auto small = fixture("Small", 4);
        auto chosen = fixture("Chosen", row.footprint);
        // An unaddressed channel gets universe 0 as well, so it cannot meet channel B, which sits
        // in universe 1.
        auto a = channel(1, nullptr, row.address == 0 ? 0 : 1, row.address);
        // B starts at slot 11. From slot 1, ten slots end at 10 just before it, while eleven take
        // slot 11 and collide.
        channel(2, small, 1, 11);
        alerts.shown.clear();
        const PopupOutcome outcome = popups.changeFixture({a}, chosen->identifier());
        EXPECT_EQ(a->fixture(), row.taken ? chosen : nullptr);
        EXPECT_EQ(outcome.save, row.taken);
        EXPECT_EQ(alerts.titles(), row.taken ? std::vector<std::string>{} : std::vector<std::string>{"Footprint too large"});
    }
}

TEST_F(PopupEditControllerTest, TwoSelectedNeighboursGrowTogetherAndAShrinkSkipsTheOverlapTest) {
    auto four = fixture("Four", 4), ten = fixture("Ten", 10);
    auto a = channel(1, four, 1, 1), b = channel(2, four, 1, 5);
    // Each channel fits alone, but with ten slots A would run to slot 10 while B starts at 5. Both
    // belong to the selection, so being edited together doesn't exempt them from the check.
    popups.changeFixture({a, b}, ten->identifier());
    EXPECT_EQ(a->fixture(), four) << "1..11 and 5..15 overlap under the new footprint";
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Footprint too large"});
    // Set on the model directly, past the controller's checks, so that the next edit starts from
    // ten slots and goes down to four.
    b->setFixture(ten);
    alerts.shown.clear();
    popups.changeFixture({b}, four->identifier());
    EXPECT_EQ(b->fixture(), four);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(PopupEditControllerTest, ChangingTheFixtureOfLinkedChannelsAsksFirstAndUnlinks) {
    auto spot = fixture("Spot", 8), wash = fixture("Wash", 8);
    auto a = channel(1, spot, 1, 1), b = channel(2, spot, 1, 9);
    // A carries one conversion and B two, which gives the counts 1 and 3 in the two alert texts
    // below.
    auto onA = linked(a), onB = linked(b), alsoB = linked(b);
    onA->setOutputUniverse(1);
    // Differs from channel A's own address 1, so the later check can tell a kept address from one
    // taken over from the channel.
    onA->setOutputAddress(3);

    alerts.answer("Cancel");
    PopupOutcome outcome = popups.changeFixture({a}, wash->identifier());
    // Cancelling saves nothing but still asks for the channel list to be reloaded.
    EXPECT_EQ(outcome, (PopupOutcome{.reloadChannels = true}));
    EXPECT_EQ(a->fixture(), spot);
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to change the fixture for this channel? This cannot be undone.\n\nThis channel is "
              "being used by 1 conversion(s) which will no longer be linked to this channel. Addressing of these "
              "conversions will be retained and made absolute.");
    EXPECT_EQ(alerts.shown.back().buttons, (std::vector<std::string>{"Continue", "Cancel"}));

    alerts.answer("Continue");
    outcome = popups.changeFixture({a, b}, wash->identifier());
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to change the fixture for 2 channels? This cannot be undone.\n\nThese channels are "
              "being used by 3 conversion(s) which will no longer be linked to these channels. Addressing of these "
              "conversions will be retained and made absolute.");
    EXPECT_TRUE(outcome.save);
    EXPECT_EQ(a->fixture(), wash);
    EXPECT_EQ(onA->channel(), nullptr);
    EXPECT_EQ(alsoB->channel(), nullptr);
    EXPECT_EQ(onA->outputAddress(), 3) << "addressing is kept";
    // Two entries for two channels holding three conversions, so calls are not made per
    // conversion. The cancelled attempt before it added none.
    EXPECT_THAT(window->calls, ElementsAre("conversionOutputs", "conversionOutputs")) << "linked only: no fixture news";
}

TEST_F(PopupEditControllerTest, AFixtureRemovedWhileTheOperatorIsAskedChangesNothing) {
    auto spot = fixture("Spot", 8), wash = fixture("Wash", 8);
    auto a = channel(1, spot, 1, 1);
    auto onA = linked(a);
    // The confirmation's own event loop runs a removal of the chosen fixture.
    struct RemovingAlerts final : AlertPanel {
        std::function<void()> meanwhile;
        std::size_t runModal(const Alert&) override {
            meanwhile();
            // Answers with the first button, which is Continue in the fixture-change alert, so the
            // edit goes ahead after the removal.
            return 0;
        }
        TextPromptAnswer runModal(const Alert&, const TextField&) override { return {}; }
    } removing;
    // Drops Wash from the show while the local pointer keeps the object alive. Its identifier
    // stays valid to pass in, but looking it up in the show after the question finds nothing.
    removing.meanwhile = [&] { console().setFixtures({spot}); };
    // A separate controller is needed because the shared one is bound to the scripted alerts,
    // which cannot run code while a question is open.
    PopupEditController asking{{.show = [this]() -> Settings& { return show; },
                                .alerts = removing,
                                .links = links,
                                .window = [this] { return reachable(); },
                                .engine = [] { return nullptr; }}};
    const PopupOutcome outcome = asking.changeFixture({a}, wash->identifier());
    EXPECT_FALSE(outcome.save);
    EXPECT_EQ(a->fixture(), spot);
    // The link surviving shows that the fixture must be looked up again before anything is
    // unlinked. Unlinking first would lose the link for a change that never happens.
    EXPECT_EQ(onA->channel(), a);
}

TEST_F(PopupEditControllerTest, NoFixtureForAnUnlinkedChannelTellsTheWindow) {
    auto spot = fixture("Spot", 8);
    // The second channel has no fixture to lose, so the edit yields a single log line and a single
    // window call for the two selected channels.
    auto a = channel(1, spot, 1, 1), bare = channel(2);
    markLog();
    popups.changeFixture({a, bare}, std::nullopt);
    EXPECT_EQ(a->fixture(), nullptr);
    EXPECT_THAT(changeLines(), ElementsAre(EndsWith(": Fixture : \"removed\"")));
    EXPECT_THAT(window->calls, ElementsAre("channelFixture"));
    windowGone = true;
    // Puts a fixture back so that the second removal has something to change and therefore
    // something to save.
    a->setFixture(spot);
    EXPECT_TRUE(popups.changeFixture({a}, std::nullopt).save) << "a gone window is skipped";
}

TEST_F(PopupEditControllerTest, SACNForUnaddressedChannelsDisablesTheirEnabledConversionsFirst) {
    // The first parameter has no output system of its own and takes the channel's, while the
    // second is fixed to OSC and is untouched by a change on the channel.
    auto follows = parameter("Intens", 0), own = parameter("Pan", 1, false, OutputSystemType::osc);
    auto spot = fixture("Spot", 8, {follows, own});
    auto unaddressed = channel(1, spot);
    auto withParameter = linked(unaddressed, follows);
    auto withoutParameter = linked(unaddressed);  // follows its channel too
    auto ownType = linked(unaddressed, own);
    // Linked but already off, so disabling it again would be no change and must not add a log
    // line.
    auto disabled = linked(unaddressed, follows, false);

    alerts.answer("Cancel");
    EXPECT_FALSE(popups.changeChannelOutputSystem({unaddressed}, OutputSystemType::sAcn).save);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Unaddressed channel"});
    EXPECT_TRUE(withParameter->enabled());

    alerts.answer("Continue");
    // Marked after the cancelled attempt, so the lines checked below come from the accepted one
    // alone.
    markLog();
    EXPECT_TRUE(popups.changeChannelOutputSystem({unaddressed}, OutputSystemType::sAcn).save);
    EXPECT_FALSE(withParameter->enabled());
    EXPECT_FALSE(withoutParameter->enabled()) << "never sent to universe 0";
    EXPECT_TRUE(ownType->enabled());
    // The order matters: both conversions go off before the channel turns to sACN, so none is
    // enabled on sACN without an address in between. Two lines, not three, because the third
    // follower was already off.
    EXPECT_THAT(changeLines(), ElementsAre(EndsWith(": Enabled : \"false\""), EndsWith(": Enabled : \"false\""),
                                           EndsWith(": OutputSystemType : \"sAcn\"")));
    EXPECT_EQ(window->calls.back(), "channelOutputSystemType");
    (void)disabled;
}

TEST_F(PopupEditControllerTest, AParametersOutputSystem) {
    auto placed = parameter("Intens", 0, false, OutputSystemType::osc);
    // The offset kVirtualOffset marks a parameter as virtual, in contrast to the one above at
    // offset 0.
    auto virtualOne = parameter("Colour", Parameter::kVirtualOffset, false, OutputSystemType::osc);
    auto spot = fixture("Spot", 8, {placed, virtualOne});
    auto unaddressed = channel(1, spot);
    auto conversion = linked(unaddressed, placed);

    // An empty value means following the channel's output system, and it is refused for virtual
    // parameters just as sACN is. One virtual parameter in the selection is enough to refuse the
    // edit.
    for (std::optional<OutputSystemType> refused : {std::optional<OutputSystemType>{}, std::optional(OutputSystemType::sAcn)}) {
        alerts.shown.clear();
        EXPECT_FALSE(popups.changeParameterOutputSystem({placed, virtualOne}, refused).save);
        EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Virtual Parameters Discovered"});
        EXPECT_EQ(virtualOne->outputSystemType(), OutputSystemType::osc);
    }
    EXPECT_TRUE(popups.changeParameterOutputSystem({virtualOne}, OutputSystemType::udp).save);
    EXPECT_EQ(virtualOne->outputSystemType(), OutputSystemType::udp);

    alerts.shown.clear();
    alerts.answer("Continue");
    // A parameter placed in the footprint may use sACN, but its linked channel has no address, so
    // the same question comes up as for a channel edit and Continue disables the conversion.
    EXPECT_TRUE(popups.changeParameterOutputSystem({placed}, OutputSystemType::sAcn).save);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Unaddressed channel"});
    EXPECT_FALSE(conversion->enabled());
    EXPECT_EQ(placed->outputSystemType(), OutputSystemType::sAcn);
    EXPECT_EQ(window->calls.back(), "parameterOutputSystemType");
}

TEST_F(PopupEditControllerTest, UnlinkingTellsTheWindowEvenWhenNothingWasLinked) {
    auto spot = fixture("Spot", 8, {parameter("Intens", 0)});
    auto a = channel(1, spot, 1, 1), b = channel(2, spot, 1, 9);
    // One conversion is linked by channel and parameter, the other by channel alone, so unlinking
    // by parameter can return only the first.
    auto onA = linked(a, spot->parameters().front()), onB = linked(b);
    // Channel 3 has no conversions, so the returned list is empty, yet the window still receives
    // one call carrying an empty list.
    EXPECT_TRUE(links.unlinkChannels({channel(3)}).empty());
    EXPECT_THAT(window->calls, ElementsAre("conversionOutputs"));
    EXPECT_TRUE(window->conversions.empty());
    EXPECT_EQ(links.unlinkParameters(spot->parameters()), (ConversionLinks::ConversionList{onA}));
    EXPECT_EQ(onA->parameter(), nullptr);
    EXPECT_EQ(links.unlinkFixtures({spot}, b), (ConversionLinks::ConversionList{onB}));
    EXPECT_EQ(onB->channel(), nullptr);
}

}  // namespace
}  // namespace pelomar
