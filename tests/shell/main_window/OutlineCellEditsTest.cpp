#include "shell/main_window/OutlineCellEdits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystemType.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/EngineFake.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/ModelViews.h"
#include "shell/main_window/OutlineTestTree.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"

namespace pelomar {
namespace {

using enum OutlineColumn;
using test::conversion;
using test::group;

// Builds the exact settings line expected for one change. The value stands in quotes whatever its
// type, so a flag ends in `16Bit : "true"`.
std::string line(const std::shared_ptr<Conversion>& c, const std::string& key, const std::string& value) {
    return "[Settings] [Conversion] " + c->logContext() + " : " + key + " : \"" + value + "\"";
}

// root: [G: [g1], a, b, c, P (pan/tilt primary)], with P's shadow S in the list only. Every
// conversion outputs sACN on universe 1 at its own address; G is expanded.
class OutlineCellEditsTest : public test::ShellFixture {
protected:
    OutlineCellEditsTest() {
        test::coreApplication();
        auto [primary, shadow] =
            Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
        P = primary;
        S = shadow;
        P->setLabel("P");
        S->setLabel("S");
        // Gives the output addresses that later expectations rely on: g1 10, a 20, b 30, c 40, P
        // 50 and S 60.
        std::int64_t address = 1;
        for (const auto& each : {g1, a, b, c, P, S}) {
            each->setOutputAddress(address++ * 10);
            each->setBit16(false);
        }
        show.rootGroup()->setChildren({G->identifier, a->identifier(), b->identifier(), c->identifier(), P->identifier()});
        G->setChildren({g1->identifier()});
        show.setConversionGroups({G});
        show.setConversions({g1, a, b, c, P, S});
        // Comes after the groups and conversions are in the show, because the tree is built from
        // the lists passed here. G is then expanded so that g1 counts as a row of the Edit
        // outline.
        model.reload(show.rootGroup(), show.conversionGroups(), show.conversions());
        views.setGroupExpanded(Outline::edit, G->identifier, true);
        // Taken last, so that settings lines logged while the fixture was being built are not
        // counted as edits.
        setUpLines = logMessages().size();
    }

    // Dereferences the lookup unchecked, so the conversion must have a row in the tree. S stands
    // in no group's children and is checked through P instead.
    const OutlineNode& row(const std::shared_ptr<Conversion>& conversion) {
        return *model.tree().find(conversion->identifier());
    }
    const OutlineNode& row(const std::shared_ptr<ConversionGroup>& g) { return *model.tree().find(g->identifier); }
    // Keeps the order it is given, which lets a test pass a selection in another order than the
    // rows.
    static std::vector<Uuid> ids(const ConversionList& list) {
        std::vector<Uuid> out;
        for (const auto& c : list) out.push_back(c->identifier());
        return out;
    }
    // Without `selected` the clicked row lies outside the selection, so the edit applies to that
    // row alone. The two helpers below follow the same rule.
    void check(const std::shared_ptr<Conversion>& at, OutlineColumn column, bool on, const ConversionList& selected = {}) {
        edits.changeCheck(row(at), column, on, ids(selected));
    }
    void choose(const std::shared_ptr<Conversion>& at, OutlineColumn column, PopupChoice choice,
                const ConversionList& selected = {}) {
        edits.changePopup(row(at), column, choice, ids(selected));
    }
    void type(const std::shared_ptr<Conversion>& at, OutlineColumn column, const std::string& text,
              const ConversionList& selected = {}) {
        edits.commitText(Outline::edit, row(at), column, text, ids(selected));
    }
    // The change lines since the fixture was set up.
    std::vector<std::string> settingLines() {
        const std::vector<std::string> messages = logMessages();
        std::vector<std::string> lines;
        // `rfind` with position 0 matches only at the start of a message, so one that merely
        // mentions the prefix further on is left out.
        for (std::size_t i = setUpLines; i < messages.size(); ++i)
            if (messages[i].rfind("[Settings] ", 0) == 0) lines.push_back(messages[i]);
        return lines;
    }
    // Turns each request for control levels into one text: universes 3, 4 and 7 give "3,4,7". A
    // request without universes gives "", which is different from no request, as that adds no
    // entry.
    std::vector<std::string> levelRequests() {
        std::vector<std::string> requests;
        for (const auto& [kind, universes] : engine.calls) {
            if (kind != "levels") continue;
            std::string text;
            for (std::uint16_t u : universes) text += (text.empty() ? "" : ",") + std::to_string(u);
            requests.push_back(text);
        }
        return requests;
    }

    // These initializers run before the constructor's body, which can therefore use the group and
    // the conversions. P and S stay null until the body links them.
    std::shared_ptr<ConversionGroup> G = group("G");
    std::shared_ptr<Conversion> g1 = conversion("g1"), a = conversion("a"), b = conversion("b"), c = conversion("c"),
                                P, S;
    ConversionTreeModel model;
    test::ModelViews views{model};
    test::EngineFake engine;
    std::size_t setUpLines = 0;
    int saves = 0;
    std::vector<std::tuple<Outline, std::size_t, std::vector<std::string>>> reloads;
    std::vector<Outline> wholeReloads;
    int fullRefreshes = 0;
    std::vector<std::pair<std::int64_t, bool>> summaries;
    OutlineCellEdits edits{{
        .views = views,
        .show = [this]() -> Settings& { return show; },
        .engine = [this]() -> ConversionOutputEngine* { return &engine; },
        .alerts = alerts,
        .saveShow = [this] { ++saves; },
        .reloadCells = [this](Outline o, const ConversionList& rows,
                              const std::vector<std::string>& columns) { reloads.emplace_back(o, rows.size(), columns); },
        .reloadGroupCells = {},
        .reloadOutline = [this](Outline o) { wholeReloads.push_back(o); },
        .updateSummary = [this](std::int64_t n, bool recount) { summaries.emplace_back(n, recount); },
        .requestFullRefresh = [this] { ++fullRefreshes; },
        .refreshConsolePatch = [this] { ++patchRefreshes; },
        .assignChannelParameter =
            [this](const std::shared_ptr<Conversion>& to, const std::shared_ptr<Channel>& channel,
                   const std::shared_ptr<Parameter>& parameter) {
                // Really sets the channel and parameter besides recording the call, so that a
                // later choice of the same item finds the conversion already assigned.
                assigned.push_back(to);
                to->setChannel(channel);
                to->setParameter(parameter);
            },
    }};
    // Declared after `edits` although its callbacks use it: they reach it through `this` and run
    // only once the fixture is complete.
    int patchRefreshes = 0;
    ConversionList assigned;
};

TEST_F(OutlineCellEditsTest, AControlActsOnItsRowAloneOutsideTheSelectionAndOnTheSelectionInsideIt) {
    // Outside the selection: only that row's conversion.
    check(c, native, true, {a, b, g1});
    EXPECT_TRUE(c->nativeFadeEligible());
    // The selection {a, b, g1} does not contain the clicked c, so it is ignored as a whole.
    EXPECT_FALSE(a->nativeFadeEligible() || b->nativeFadeEligible() || g1->nativeFadeEligible());
    // Inside it: every selected conversion in row order; the group row is skipped.
    edits.changeCheck(row(a), sneakOnEnable, true, {G->identifier, a->identifier(), g1->identifier(), b->identifier()});
    EXPECT_TRUE(g1->sneakOnEnable() && a->sneakOnEnable() && b->sneakOnEnable());
    // The selection was passed as G, a, g1, b, yet the lines come as g1, a, b: g1 stands inside G,
    // above a. The first line is from the earlier click on c.
    EXPECT_EQ(settingLines(), (std::vector<std::string>{line(c, "NativeFadeEligible", "true"),
                                                         line(g1, "SneakEnable", "true"), line(a, "SneakEnable", "true"),
                                                         line(b, "SneakEnable", "true")}));
    // A shadow follows its primary, with its own line after the primary's.
    check(P, sneakOnDisable, true);
    EXPECT_TRUE(S->sneakOnDisable());
    EXPECT_EQ(settingLines().back(), line(S, "SneakDisable", "true"));
    // Saves count clicks, not conversions: one for c, one for the three selected conversions and
    // one for P with its shadow.
    EXPECT_EQ(saves, 3) << "every click saves";
    // One row is reloaded although two conversions changed.
    EXPECT_EQ(reloads.back(), std::make_tuple(Outline::active, std::size_t{1}, std::vector<std::string>{"sneakOnDisable"}));
}

TEST_F(OutlineCellEditsTest, EnablingChecksTheAddressesOfSACNTargets) {
    // One click on a's Enabled box with a and b selected. `answer` has two uses: it is the reply
    // queued for the alert, and null means that no alert may appear. `startEnabled` is the state
    // of both before the click.
    struct Case {
        const char* name;
        std::int64_t universe, address;
        OutputSystemType type;
        bool startEnabled, on;
        const char* answer;  // none: no alert expected
        bool aAfter, bAfter;
    };
    // a carries the case's address, b stays addressed; both selected, clicked in a's row.
    const Case cases[] = {
        {"addressed: no alert", 1, 10, OutputSystemType::sAcn, false, true, nullptr, true, true},
        {"universe 0, Continue: the others only", 0, 10, OutputSystemType::sAcn, false, true, "Continue", false, true},
        {"universe 0, Cancel: nothing", 0, 10, OutputSystemType::sAcn, false, true, "Cancel", false, false},
        {"address 9999, Continue", 2, 9999, OutputSystemType::sAcn, false, true, "Continue", false, true},
        {"OSC at universe 0: no check", 0, 10, OutputSystemType::osc, false, true, nullptr, true, true},
        {"switching off asks too; Continue", 0, 10, OutputSystemType::sAcn, true, false, "Continue", true, false},
        {"switching off, Cancel", 0, 10, OutputSystemType::sAcn, true, false, "Cancel", true, true},
    };
    // The cases share a and b, so each one sets all that it depends on. b keeps universe 1,
    // address 30 and its sACN output throughout, which makes it the valid target beside a.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a->setOutputSystemType(k.type);
        a->setOutputUniverse(k.universe);
        a->setOutputAddress(k.address);
        a->setEnabled(k.startEnabled);
        b->setEnabled(k.startEnabled);
        // Cleared for each case, so the titles checked below belong to this click alone.
        alerts.shown.clear();
        // Continue leaves out the unaddressed conversion whichever way the box is switched. At
        // universe 0, switching on gives a off and b on; switching off gives a still on and b off.
        if (k.answer) alerts.answer(k.answer);
        const int savesBefore = saves;
        check(a, enabled, k.on, {a, b});
        EXPECT_EQ(alerts.titles(), k.answer ? std::vector<std::string>{"Unaddressed channels"} : std::vector<std::string>{});
        EXPECT_EQ(a->enabled(), k.aAfter);
        EXPECT_EQ(b->enabled(), k.bAfter);
        // Holds for Cancel as well: the click saves, reloads the active outline and asks for a
        // recount even when no conversion changed.
        EXPECT_EQ(saves, savesBefore + 1);
        EXPECT_EQ(wholeReloads.back(), Outline::active);
        EXPECT_EQ(summaries.back(), std::make_pair(std::int64_t{0}, true));
    }
    // The list was cleared before the last case, so its first alert is the one that case raised.
    EXPECT_EQ(alerts.shown.front().text,
              "One or more selected conversions have unaddressed channels and cannot be enabled.\n\n"
              "Select continue to enable only conversions with valid addresses.");
    EXPECT_EQ(alerts.shown.front().buttons, (std::vector<std::string>{"Continue", "Cancel"}));
}

TEST_F(OutlineCellEditsTest, EnablingReleasesAndPushesEachTargetAndAsksForTheControlLevels) {
    // Four universes with one repeated: 7, 7, 3 and 4. The single request expected below names
    // each once, in rising order, and includes the shadow's 4 although S has no row.
    a->setControlUniverse(7);
    b->setControlUniverse(7);
    P->setControlUniverse(3);
    S->setControlUniverse(4);
    for (const auto& each : {a, b, P, S}) each->setEnabled(false);
    check(a, enabled, true, {a, b, P});
    EXPECT_TRUE(a->enabled() && b->enabled() && P->enabled() && S->enabled()) << "a pan/tilt shadow follows on";
    // Each target is released before its new state is pushed, and the targets follow one another
    // in row order with the shadow right after P. The addresses 20, 30, 50 and 60 are the ones the
    // fixture gave to a, b, P and S.
    EXPECT_EQ(engine.slotCalls, (std::vector<std::string>{"release 1/20", "active 1/20", "release 1/30", "active 1/30",
                                                          "release 1/50", "active 1/50", "release 1/60", "active 1/60"}));
    EXPECT_EQ(levelRequests(), (std::vector<std::string>{"3,4,7"}));

    // Off: every target again, and the request is made with whatever universes there are.
    engine.slotCalls.clear();
    check(c, enabled, false);
    // c sits at address 40. A conversion that is switched off is pushed too, as inactive.
    EXPECT_EQ(engine.slotCalls, (std::vector<std::string>{"release 1/40", "inactive 1/40"}));
    EXPECT_EQ(levelRequests().back(), "1");
    // Cancelled: the request still goes out, empty.
    c->setOutputUniverse(0);
    check(c, enabled, true);
    // The request before this one was "1", so reading "" here proves that a new one went out
    // without universes.
    EXPECT_EQ(levelRequests().back(), "");
    EXPECT_FALSE(c->enabled());
}

// The fixture links P and S as a pan/tilt pair, so both are first given another type. Switching P
// on then leaves S off, while switching P off takes S along.
TEST_F(OutlineCellEditsTest, OnlyPanTiltShadowsAreSwitchedOnButEveryShadowIsSwitchedOff) {
    P->setConversionType(ConversionType::sourceTargetDistance);
    S->setConversionType(ConversionType::sourceTargetDistance);
    check(P, enabled, true);
    EXPECT_TRUE(P->enabled());
    EXPECT_FALSE(S->enabled());
    // Turned on by hand, as the click above left it off and the next check would otherwise prove
    // nothing about S.
    S->setEnabled(true);
    check(P, enabled, false);
    EXPECT_FALSE(P->enabled() || S->enabled());
}

// A 16-bit value takes its own slot and the next one. At 512 the second would be 513, past the end
// of the universe, so the change is refused; at 511 the pair is 511 and 512, which just fits.
TEST_F(OutlineCellEditsTest, SixteenBitNeedsTheNextSlotFreeInTheUniverse) {
    a->setOutputAddress(512);
    check(a, bit16, true);
    EXPECT_FALSE(a->bit16());
    EXPECT_TRUE(engine.slotCalls.empty());

    b->setOutputAddress(511);
    const std::size_t linesBefore = settingLines().size();
    // The refusal is per conversion: a at 512 is passed over while b at 511 is widened by the same
    // click.
    check(a, bit16, true, {a, b});
    EXPECT_FALSE(a->bit16());
    EXPECT_TRUE(b->bit16());
    EXPECT_EQ(engine.slotCalls, (std::vector<std::string>{"release 1/511", "inactive 1/511 16-bit"}))
        << "released at the old width, pushed at the new one";
    // Only b adds a line, so a refused conversion leaves no trace in the log.
    ASSERT_EQ(settingLines().size(), linesBefore + 1);
    EXPECT_EQ(settingLines().back(), line(b, "16Bit", "true"));

    check(P, bit16, true);
    EXPECT_TRUE(P->bit16());
    EXPECT_FALSE(S->bit16()) << "the shadow keeps its own width";
    // Includes the first click, which changed nothing.
    EXPECT_EQ(saves, 3);
}

TEST_F(OutlineCellEditsTest, DeskControlAlreadyOnOpensNoSecondReceiver) {
    a->setControlUniverse(9);
    check(a, deskControl, true);
    const auto calls = engine.calls;
    // Looks at the first call only, as others may follow it. Universe 9 is the control universe
    // set above.
    EXPECT_EQ(calls.front(), (std::pair<std::string, std::vector<std::uint16_t>>{"input", {9}}));
    check(a, deskControl, true);
    // The whole list is compared with the copy taken after the first click, so an added call of
    // any kind would fail the test. The second click still saves.
    EXPECT_EQ(engine.calls, calls);
    EXPECT_EQ(saves, 2);
}

// Address 9999 gives a no slot, which does not matter for OSC but does for sACN, so an enabled a
// brings up the question. Cancel here drops the edit without saving, unlike the Enabled box, where
// Cancel still saves.
TEST_F(OutlineCellEditsTest, SwitchingToSACNAsksAboutEnabledUnaddressedConversions) {
    a->setOutputSystemType(OutputSystemType::osc);
    a->setOutputAddress(9999);
    a->setEnabled(true);
    b->setOutputSystemType(OutputSystemType::osc);

    // Cancel: nothing changes and nothing is saved.
    alerts.answer("Cancel");
    const std::size_t linesBefore = settingLines().size();
    // Item 2 of this pop-up is sACN; item 0, used further on, is OSC.
    choose(a, outputSystem, {2, {}, {}}, {a, b});
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Unaddressed conversion(s)"});
    EXPECT_TRUE(a->enabled());
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(b->outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(settingLines().size(), linesBefore);
    EXPECT_TRUE(engine.calls.empty());

    // Continue: disabled first, then assigned with integer output; only b has a slot to send on.
    alerts.answer("Continue");
    choose(a, outputSystem, {2, {}, {}}, {a, b});
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::sAcn);
    EXPECT_TRUE(a->integerOutput() && b->integerOutput());
    const std::vector<std::string> lines = settingLines();
    // The order matters: a is disabled before its system changes, so it is never enabled as an
    // sACN output without an address.
    const std::vector<std::string> expected{line(a, "Enabled", "false"), line(a, "IntegerOutput", "true"),
                                            line(a, "OutputSystemType", "sAcn")};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                       lines.begin() + static_cast<std::ptrdiff_t>(linesBefore + 3)),
              expected);
    EXPECT_TRUE(logged("[Settings] [Error] [Conversion] " + a->logContext() +
                       " : sACN output is unaddressed (universe 1, address 9999); no sACN universe was registered"));
    // a and b both stand on universe 1, so the universe alone cannot show whose call this is. The
    // count of one below and the error logged for a do that together.
    for (const auto& [kind, universes] : engine.calls) {
        if (kind == "output") {
            EXPECT_EQ(universes, (std::vector<std::uint16_t>{1})) << "only b's universe";
        }
    }
    EXPECT_EQ(std::count_if(engine.calls.begin(), engine.calls.end(), [](const auto& call) { return call.first == "output"; }), 1);
    EXPECT_EQ(saves, 1);
}

TEST_F(OutlineCellEditsTest, SwitchingAwayFromSACNTurnsNativeFadesOffEvenWhenAlreadyThere) {
    a->setNativeFadeEligible(true);
    choose(a, outputSystem, {0, {}, {}});
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::osc);
    EXPECT_FALSE(a->nativeFadeEligible());
    // The leading minus marks the withdrawal of an output universe, here the 1 on which a was
    // sending.
    EXPECT_EQ(engine.calls.back(), (std::pair<std::string, std::vector<std::uint16_t>>{"-output", {1}}));
    // OSC is already set, so there is no system to change, but the native fade flag is written
    // again and its line is still the last one.
    choose(a, outputSystem, {0, {}, {}});
    EXPECT_EQ(settingLines().back(), line(a, "NativeFadeEligible", "false"));
    EXPECT_TRUE(alerts.shown.empty());
}

// Items name their objects: a list reordered behind an open menu still gives the chosen
// one, and an object removed meanwhile changes nothing.
TEST_F(OutlineCellEditsTest, PopUpItemsAreResolvedByTheirObjectsWhenChosen) {
    auto first = std::make_shared<Coordinate>(), second = std::make_shared<Coordinate>();
    first->setIdentifier(11);
    second->setIdentifier(22);
    setShowCoordinates(show, {second, first});  // reordered since the menu was filled
    // Item 1 now stands for the coordinate 22, as 0 is the "none" item, but the choice names 11
    // and that wins over the position.
    choose(a, coordinate, {1, "11", {}});
    EXPECT_EQ(a->coordinateIdentifier(), 11);
    EXPECT_EQ(a->coordinateIdentifierRunning(), 11);
    setShowCoordinates(show, {second});
    choose(a, coordinate, {1, "11", {}});
    choose(a, coordinate, {2, "33", {}});
    // Neither choice finds its object: 11 has left the show and 33 was never in it. a keeps the
    // identifier it already had.
    EXPECT_EQ(a->coordinateIdentifier(), 11);
    const std::size_t lines = settingLines().size();
    choose(P, coordinate, {0, {}, {}});
    EXPECT_EQ(settingLines().size(), lines) << "P and S have none already: nothing to log";
    // Item 0 names no object and means none. It clears a's 11 to 0 and logs it, whereas the same
    // item on P above had nothing to change.
    choose(a, coordinate, {0, {}, {}});
    EXPECT_EQ(a->coordinateIdentifier(), 0);
    EXPECT_EQ(settingLines().back(), line(a, "CoordinateIdentifier", "0"));
}

TEST_F(OutlineCellEditsTest, LogicActionsReachTheTargetsTheyWereOfferedFor) {
    auto gate = std::make_shared<LogicAction>(), dimmer = std::make_shared<LogicAction>();
    gate->setLabel("Gate");
    gate->setLogicType(LogicActionType::control);
    dimmer->setLabel("Dimmer");
    dimmer->setLogicType(LogicActionType::intensity);
    // Gate stands second in the show but first among the control actions, so its item number
    // differs from its place in the show.
    setShowLogicActions(show, {dimmer, gate});
    a->setConversionType(ConversionType::array);
    b->setConversionType(ConversionType::arrayIntensity);

    // From a's pop-up (control actions only): item 1 is Gate, wherever it stands in the show.
    choose(a, logic, {1, gate->identifier().toString(), {}}, {a, b});
    EXPECT_EQ(a->logicAction(), gate);
    EXPECT_EQ(b->logicAction(), gate);
    // An intensity action never lands on a kind that is not offered it.
    choose(b, logic, {1, dimmer->identifier().toString(), {}}, {a, b});
    // The array conversion a was selected with b but takes no intensity action, so it keeps Gate
    // while b takes the dimmer.
    EXPECT_EQ(a->logicAction(), gate);
    EXPECT_EQ(b->logicAction(), dimmer);
    // Gone since the menu opened: nothing changes.
    setShowLogicActions(show, {gate});
    choose(b, logic, {1, dimmer->identifier().toString(), {}});
    EXPECT_EQ(b->logicAction(), dimmer);
    // "--" clears, and switches an intensity conversion's logic intensity back on.
    b->setLogicIntensityEnabled(false);
    choose(b, logic, {0, {}, {}});
    EXPECT_EQ(b->logicAction(), nullptr);
    EXPECT_TRUE(b->logicIntensityEnabled());
    // Compares only the beginning of the line: position 0 means that it starts with the expected
    // text, and whatever follows is left open.
    EXPECT_EQ(settingLines().back().find(line(b, "LogicAction", "None")), 0u);
}

TEST_F(OutlineCellEditsTest, RangeAndDimensionsPopUps) {
    a->setControlUniverse(5);
    choose(a, controlRange, {23, {}, {}});
    // The item's index is one less than the range: 23 stores 24, and 0 stores 1.
    EXPECT_EQ(a->controlRange(), 24);
    choose(a, controlRange, {0, {}, {}});
    EXPECT_EQ(a->controlRange(), 1);
    // Each range change asks again for the levels of a's control universe, 5.
    EXPECT_EQ(levelRequests(), (std::vector<std::string>{"5", "5"}));
    choose(a, dimensions, {3, {}, {}}, {a, b, c});
    for (const auto& each : {a, b, c}) EXPECT_EQ(each->dimensions(), Dimensions::twoXY);
    EXPECT_EQ(settingLines().back(), line(c, "Dimensions", "twoXY"));
    // One refresh for three changed conversions, and none from the two range changes before.
    EXPECT_EQ(fullRefreshes, 1);
    EXPECT_EQ(saves, 3);
}

TEST_F(OutlineCellEditsTest, ChannelNoneClearsTheAssignmentOnlyOfThePrimary) {
    choose(P, chanParam, {2, {}, {}});
    // The item carries neither a parameter nor a channel to look up, so P stays at address 50 and
    // no line is logged.
    EXPECT_EQ(P->outputAddress(), 50);
    EXPECT_EQ(settingLines().size(), 0u);
    EXPECT_EQ(saves, 1);
    choose(P, chanParam, {0, {}, {}});
    EXPECT_EQ(saves, 2) << "any item saves";
}

TEST_F(OutlineCellEditsTest, AddressCommits) {
    // One text typed into a's cell with a and b selected. The expected pair holds for both; for a
    // rejected text it is the starting one, 1/1 or, for the output address, 1/10.
    struct Case {
        const char* name;
        OutlineColumn column;
        std::string text;
        bool bit16;  // b, selected with a, outputs 16 bit
        std::int64_t universe, address;  // a's pair afterwards; unchanged when rejected
    };
    // A single number counts slots across universes of 512. 1025 is 2 × 512 + 1, so universe 3,
    // address 1; 130561 is 255 × 512 + 1, so universe 256, address 1. The slash form refuses that
    // same universe. Only the coordinate override accepts 0/0, which clears it; half a zero pair
    // is refused there too.
    const Case cases[] = {
        {"absolute", controlAddress, "1025", false, 3, 1},
        {"absolute past 255 universes", controlAddress, "130561", false, 256, 1},
        {"slash form stops at 255", controlAddress, "256/1", false, 1, 1},
        {"zero", controlAddress, "0", false, 1, 1},
        {"negative", controlAddress, "-4", false, 1, 1},
        {"address 513", controlAddress, "1/513", false, 1, 1},
        {"three parts", controlAddress, "1/2/3", false, 1, 1},
        {"leading blank", controlAddress, " 1/2", false, 1, 1},
        {"0/0 outside the override", controlAddress, "0/0", false, 1, 1},
        {"8-bit at 512", outputAddress, "1/512", false, 1, 512},
        {"a 16-bit target stops at 511", outputAddress, "1/512", true, 1, 10},
        {"... also as one slot", outputAddress, "512", true, 1, 10},
        {"16-bit at 511", outputAddress, "1/511", true, 1, 511},
        {"override cleared", coordinateOverride, "0/0", false, 0, 0},
        {"override 0/5", coordinateOverride, "0/5", false, 1, 1},
        {"override 5/0", coordinateOverride, "5/0", false, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Both start from the same values in each case, so an accepted text from an earlier case
        // cannot pass for a result of this one.
        for (const auto& each : {a, b}) {
            each->setControlUniverse(1);
            each->setControlAddress(1);
            each->setCoordinateIdentifierUniverse(1);
            each->setCoordinateIdentifierAddress(1);
            each->setOutputUniverse(1);
            each->setOutputAddress(10);
        }
        // Only b is wide, while the text is typed into a. "1/512" is then refused for both, since
        // b would need slot 513.
        b->setBit16(k.bit16);
        const int savesBefore = saves;
        type(a, k.column, k.text, {a, b});
        // Reads the pair that belongs to the edited column; what is left after the two tests is
        // the coordinate override.
        const auto pair = [&](const Conversion& x) -> std::pair<std::int64_t, std::int64_t> {
            if (k.column == controlAddress) return {x.controlUniverse(), x.controlAddress()};
            if (k.column == outputAddress) return {x.outputUniverse(), x.outputAddress()};
            return {x.coordinateIdentifierUniverse(), x.coordinateIdentifierAddress()};
        };
        EXPECT_EQ(pair(*a), std::make_pair(k.universe, k.address));
        // A commit is all or nothing: the two selected conversions end up alike whether the text
        // was taken or refused.
        EXPECT_EQ(pair(*b), pair(*a));
        EXPECT_EQ(saves, savesBefore + 1) << "rejected texts save too";
    }
}

TEST_F(OutlineCellEditsTest, AddressCommitsReachShadowsExceptTheOutputAddress) {
    type(P, controlAddress, "2/17");
    EXPECT_EQ(std::make_pair(S->controlUniverse(), S->controlAddress()), std::make_pair(std::int64_t{2}, std::int64_t{17}));
    type(P, outputAddress, "3/5");
    EXPECT_EQ(P->outputUniverse(), 3);
    // The control address was passed on to S, but the output address is not: P and S would
    // otherwise send on the same slot.
    EXPECT_EQ(S->outputUniverse(), 1);
    // The 16-bit column is reloaded along with the address.
    EXPECT_EQ(reloads.back(), std::make_tuple(Outline::active, std::size_t{1}, std::vector<std::string>{"outputAddress", "bit16"}));
}

// Universe 0 with address 9999 is the stored form of "unaddressed". A single sACN conversion in
// the selection blocks it for all of them, even though the other one, on UDP, could take it.
TEST_F(OutlineCellEditsTest, AnEmptyOutputAddressUnaddressesOnlyWithoutSACNTargets) {
    b->setOutputSystemType(OutputSystemType::udp);
    type(a, outputAddress, "", {a, b});
    EXPECT_EQ(a->outputAddress(), 20);
    // Unlike a rejected address text, which still saves, the empty text stops before the save and
    // the reload.
    EXPECT_EQ(saves, 0) << "an sACN target: nothing at all";
    EXPECT_TRUE(reloads.empty());
    a->setOutputSystemType(OutputSystemType::osc);
    type(a, outputAddress, "", {a, b});
    for (const auto& each : {a, b}) EXPECT_EQ(std::make_pair(each->outputUniverse(), each->outputAddress()),
                                              std::make_pair(std::int64_t{0}, std::int64_t{9999}));
    EXPECT_EQ(saves, 1);
}

TEST_F(OutlineCellEditsTest, TextCommits) {
    // A group and a conversion can be renamed by one commit, and the shadow takes P's new label
    // although it was not selected.
    edits.commitText(Outline::edit, row(G), label, "Stage", {G->identifier, P->identifier()});
    EXPECT_EQ(G->label(), "Stage");
    EXPECT_EQ(P->label(), "Stage");
    EXPECT_EQ(S->label(), "Stage");
    EXPECT_TRUE(logged("[Settings] [ConversionGroup] (" + G->identifier.toString() + ") : Label : \"Stage\""));
    EXPECT_EQ(fullRefreshes, 1);
    // An empty label is a valid value and is stored as such.
    type(a, label, "", {a, b});
    EXPECT_EQ(a->label(), "");
    EXPECT_EQ(b->label(), "");

    // Numbers are held between 0 and 60: "75" becomes 60 and "-3" becomes 0. The order counts,
    // because "abc" and "nan" are no usable numbers and have to leave the 2.5 stored just before
    // them.
    const std::pair<std::string, double> times[] = {{"75", 60.0}, {"-3", 0.0}, {"2.5", 2.5}, {"abc", 2.5}, {"nan", 2.5}};
    for (const auto& [text, stored] : times) {
        type(P, exitTime, text);
        EXPECT_EQ(P->exitTime(), stored) << text;
        EXPECT_EQ(S->exitTime(), stored) << text;
    }
    // The log uses another name than the column, and writes the limited value with one decimal,
    // not the typed 75.
    EXPECT_TRUE(logged(line(P, "SneakTime", "60.0")));

    a->setOutputSystemType(OutputSystemType::osc);
    type(a, output, "/x=%@");
    EXPECT_EQ(a->output(), "/x=%@");
    EXPECT_EQ(engine.refreshed, (ConversionList{a}));
    type(P, notes, "pair");
    EXPECT_EQ(S->notes(), "pair");
    // Two label commits, five times including the two that were refused, then one output text and
    // one note.
    EXPECT_EQ(saves, 2 + 5 + 2);
}

// Choosing a channel's parameter: the unpatched-channel and overwrite questions, then the
// assignment of each affected conversion.
TEST_F(OutlineCellEditsTest, ParameterItemsAssignTheChannelAfterTheirQuestions) {
    // The channel's fixture holds the parameter and its universe is 0, so it has no address on
    // which sACN could send. The question about that comes up because a is enabled.
    auto channel = std::make_shared<Channel>(), other = std::make_shared<Channel>();
    auto fixture = std::make_shared<Fixture>();
    auto pan = std::make_shared<Parameter>();
    fixture->setParameters({pan});
    channel->setFixture(fixture);
    channel->setUniverse(0);
    show.console()->setChannels({channel, other});
    // Names the parameter first and then the channel. The lookup goes by these two, so the index 5
    // need not match any place in a list.
    const PopupChoice item{5, pan->identifier().toString(), channel->identifier().toString()};
    a->setEnabled(true);

    // Unpatched channel with sACN output and an enabled target: Cancel ends it all.
    alerts.answer("Cancel");
    choose(a, chanParam, item, {a, b});
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Unaddressed channel"});
    EXPECT_TRUE(a->enabled());
    EXPECT_TRUE(assigned.empty());
    // Cancel ends the choice before anything is disabled, assigned or saved.
    EXPECT_EQ(saves, 0);

    // Continue disables every affected conversion, then asks once for both.
    alerts.shown.clear();
    alerts.answer("Continue");
    // Two answers are queued because two questions follow one another: the first about the missing
    // address, the second about overwriting the present assignment.
    alerts.answer("Change");
    choose(a, chanParam, item, {a, b});
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Unaddressed channel", "Change conversion channel/parameter assignment?"}));
    EXPECT_EQ(alerts.shown[1].text,
              "Are you sure you wish to change the channel/parameter assignment for these conversions? Existing "
              "addressing and OSC/UDP information will be overwritten. This cannot be undone.");
    EXPECT_FALSE(a->enabled() || b->enabled());
    // Both conversions are handed on in row order, while the patch is refreshed once for the two.
    EXPECT_EQ(assigned, (ConversionList{a, b}));
    EXPECT_EQ(patchRefreshes, 1);
    EXPECT_EQ(saves, 1);

    // Already assigned: no question. A parameter gone from the patch meanwhile: nothing at all.
    alerts.shown.clear();
    choose(a, chanParam, item);
    // a was disabled by the Continue above, so the missing address raises no question, and its
    // assignment already matches, so there is nothing to overwrite. It is still assigned again,
    // which makes three.
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(assigned.size(), 3u);
    fixture->setParameters({});
    choose(c, chanParam, item);
    EXPECT_EQ(assigned.size(), 3u);
    // Only the repeated choice on a added a save; the one on c found no parameter and stopped
    // before saving.
    EXPECT_EQ(saves, 2);

    // Patched, but a 16-bit parameter at 512 would put its fine byte on 513: no slot either.
    fixture->setParameters({pan});
    channel->setUniverse(1);
    channel->setAddress(512);
    pan->setBit16(true);
    // The address question is asked only for enabled conversions, and a was switched off by the
    // first Continue.
    a->setEnabled(true);
    alerts.shown.clear();
    alerts.answer("Cancel");
    choose(a, chanParam, item);
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Unaddressed channel"});
    EXPECT_EQ(assigned.size(), 3u);
    // With 8 bits the parameter needs slot 512 alone, which exists. The same choice then passes
    // without a question and is the fourth assignment.
    pan->setBit16(false);
    alerts.shown.clear();
    choose(a, chanParam, item);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(assigned.size(), 4u);
}

// Both outlines show one tree, so a group label typed in the Show outline is the group's.
TEST_F(OutlineCellEditsTest, AGroupLabelTypedInTheShowOutlineIsApplied) {
    views.setGroupExpanded(Outline::show, G->identifier, true);
    // With nothing selected, the label goes to the clicked group alone.
    edits.commitText(Outline::show, row(G), label, "Truss", {});
    EXPECT_EQ(G->label(), "Truss");
    EXPECT_EQ(a->label(), "a");
    EXPECT_EQ(saves, 1);
}

TEST(PopupChoice, ReadsTheCommittedValue) {
    EXPECT_EQ(popupChoice(QVariantMap{{"index", 3}, {"object", "11"}}), (PopupChoice{3, "11", {}}));
    EXPECT_EQ(popupChoice(QVariant(2)), (PopupChoice{2, {}, {}}));
    // No value at all gives -1 and not 0, because item 0 is a real choice that clears the
    // assignment in several pop-ups.
    EXPECT_EQ(popupChoice(QVariant()), (PopupChoice{-1, {}, {}}));
}

}  // namespace
}  // namespace pelomar
