/*
 * Checks how edits to the console patch, meaning channels, parameters and fixtures, spread to the
 * conversions that use them. The fixture builds a small show, loads it into the tree model and
 * hands ConsolePatchEdits a fake engine plus callbacks that only count or record. A test changes a
 * patch object first and then calls the matching method, since the setters alone tell the edits
 * nothing. Results are read from four places: the conversions, the engine's call lists, the log
 * lines written since set-up, and the recorded reloads and saves.
 */
#include "shell/main_window/ConsolePatchEdits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/ConversionOutput.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/EngineFake.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/ModelViews.h"
#include "shell/main_window/OutlineTestTree.h"

namespace pelomar {
namespace {

using test::conversion;
using test::group;

std::shared_ptr<Channel> makeChannel(std::int64_t number, std::int64_t universe, std::int64_t address,
                                     OutputSystemType type, std::shared_ptr<Fixture> fixture) {
    auto made = std::make_shared<Channel>();
    made->setNumber(number);
    made->setUniverse(universe);
    made->setAddress(address);
    made->setOutputSystemType(type);
    made->setFixture(std::move(fixture));
    return made;
}

// The offset counts from zero and is added to the channel's address: Zoom with offset 2 on a
// channel at 101 lands on 103. A 16-bit parameter also needs the address after that one.
std::shared_ptr<Parameter> makeParameter(const std::string& label, std::int64_t offset, bool bit16) {
    auto made = std::make_shared<Parameter>();
    made->setLabel(label);
    made->setOffset(offset);
    made->setBit16(bit16);
    return made;
}

// root: [G (collapsed): [g1, g2], a, b]. g1, g2 and a drive the zoom of channel 101 (universe
// 2, address 101, sACN); b drives nothing. All output sACN, 8-bit, disabled.
class ConsolePatchEditsTest : public test::ShellFixture {
protected:
    ConsolePatchEditsTest() {
        test::coreApplication();
        fixture->setParameters({zoom, focus});
        // g1, g2, a and b get addresses 1 to 4 in universe 1. None of these match the patch
        // (universe 2, address 103), so a conversion that was moved is easy to tell from one left
        // alone.
        std::int64_t address = 1;
        for (const auto& each : {g1, g2, a, b}) {
            each->setOutputSystemType(OutputSystemType::sAcn);
            each->setOutputUniverse(1);
            each->setOutputAddress(address++);
            each->setBit16(false);
        }
        for (const auto& each : {g1, g2, a}) {
            each->setChannel(channel);
            each->setParameter(zoom);
        }
        show.rootGroup()->setChildren({G->identifier, a->identifier(), b->identifier()});
        G->setChildren({g1->identifier(), g2->identifier()});
        show.setConversionGroups({G});
        show.setConversions({g1, g2, a, b});
        // The model is loaded only after the show is complete, because it builds its rows from the
        // groups and conversions passed here. A test that changes the tree's shape directly has to
        // reload it again.
        model.reload(show.rootGroup(), show.conversionGroups(), show.conversions());
        // Taken last, so log lines written by the setters above fall below the mark and
        // linesSinceSetUp leaves them out.
        setUpLines = logMessages().size();
    }

    // Keeps the lines that begin with the prefix, because rfind from position 0 can match only at
    // the start. The default prefix also lets error lines through, as they begin with "[Settings]
    // [Error]".
    std::vector<std::string> linesSinceSetUp(const std::string& prefix = "[Settings] ") {
        const std::vector<std::string> messages = logMessages();
        std::vector<std::string> lines;
        for (std::size_t i = setUpLines; i < messages.size(); ++i)
            if (messages[i].rfind(prefix, 0) == 0) lines.push_back(messages[i]);
        return lines;
    }
    // Returns one entry for each registration call, in call order and without merging equal
    // universes. Removals are recorded under "-output" and drop out, because the kind has to match
    // exactly.
    std::vector<std::vector<std::uint16_t>> outputRegistrations() {
        std::vector<std::vector<std::uint16_t>> found;
        for (const auto& [kind, universes] : engine.calls)
            if (kind == "output") found.push_back(universes);
        return found;
    }
    // A pan/tilt pair on `panChannel`'s pan, the shadow on `tiltChannel`'s tilt, in the show.
    std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> addPair(
        const std::shared_ptr<Channel>& panChannel, const std::shared_ptr<Channel>& tiltChannel) {
        // The pair is linked without channels or parameters, which are then set on each half. It
        // joins the show's conversions but no group, and the tree model is not reloaded, so a test
        // that needs rows for it must do both.
        auto [primary, shadow] =
            Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
        primary->setChannel(panChannel);
        primary->setParameter(pan);
        shadow->setChannel(tiltChannel);
        shadow->setParameter(tilt);
        ConversionList all = show.conversions();
        all.push_back(primary);
        all.push_back(shadow);
        show.setConversions(all);
        return {primary, shadow};
    }

    std::shared_ptr<Parameter> zoom = makeParameter("Zoom", 2, false), focus = makeParameter("Focus", 0, true),
                               pan = makeParameter("Pan", 0, true), tilt = makeParameter("Tilt", 2, true);
    std::shared_ptr<Fixture> fixture = std::make_shared<Fixture>();
    // Has to stay below fixture: members are initialised in the order of declaration, and this
    // initialiser copies that pointer.
    std::shared_ptr<Channel> channel = makeChannel(101, 2, 101, OutputSystemType::sAcn, fixture);
    std::shared_ptr<ConversionGroup> G = group("G");
    std::shared_ptr<Conversion> g1 = conversion("g1"), g2 = conversion("g2"), a = conversion("a"), b = conversion("b");
    ConversionTreeModel model;
    test::ModelViews views{model};
    test::EngineFake engine;
    std::size_t setUpLines = 0;
    int saves = 0;
    int editorRefreshes = 0;
    // One entry for each outline redrawn: which outline, how many rows, and the column keys.
    std::vector<std::tuple<Outline, std::size_t, std::vector<std::string>>> reloads;
    std::vector<Outline> wholeReloads;
    std::vector<std::pair<std::int64_t, bool>> summaries;
    // Declared after the members it uses, since it takes references to model and views. The show
    // and the engine come through functions, so they are looked up at the time of a call and not
    // stored here.
    ConsolePatchEdits edits{{
        .model = model,
        .views = views,
        .show = [this]() -> Settings& { return show; },
        .engine = [this]() -> ConversionOutputEngine* { return &engine; },
        .saveShow = [this] { ++saves; },
        .reloadCells = [this](Outline o, const ConversionList& rows,
                              const std::vector<std::string>& columns) { reloads.emplace_back(o, rows.size(), columns); },
        .reloadOutline = [this](Outline o) { wholeReloads.push_back(o); },
        .updateSummary = [this](std::int64_t n, bool recount) { summaries.emplace_back(n, recount); },
        .refreshEditor = [this] { ++editorRefreshes; },
    }};
};

// An engine whose slots end at the universe below the last one, and one that takes the last.
class ConsolePatchPropagation : public ConsolePatchEditsTest, public ::testing::WithParamInterface<std::int64_t> {
protected:
    ConsolePatchPropagation() { engine.lastSlot = GetParam(); }
};

// Each TEST_P runs once with either value and expects the same outcome, so ordinary universes such
// as 1, 2 and 5 must not depend on where the engine's slots end.
INSTANTIATE_TEST_SUITE_P(BothEngines, ConsolePatchPropagation, ::testing::Values(63998, 63999));

TEST_P(ConsolePatchPropagation, AnAddressChangeMovesTheConversionsOfThatChannelAndParameter) {
    edits.channelAddressesChanged({zoom}, {channel});
    for (const auto& each : {g1, g2, a}) {
        EXPECT_EQ(each->outputUniverse(), 2);
        EXPECT_EQ(each->outputAddress(), 103);  // 101 + 2
    }
    // b has neither channel nor parameter, so it keeps the address from the set-up.
    EXPECT_EQ(b->outputAddress(), 4);
    // Each conversion's old slot is released and its universe moves from 1 to 2.
    EXPECT_EQ(engine.slotCalls.front(), "release 1/1");
    // Three conversions move, so universe 2 is registered three times, once for each, and not once
    // for the group.
    EXPECT_EQ(outputRegistrations(), (std::vector<std::vector<std::uint16_t>>{{2}, {2}, {2}}));
    const auto lines = linesSinceSetUp();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[Settings] [Conversion] " + a->logContext() + " : OutputAddress : \"103\""),
              lines.end());
    EXPECT_EQ(reloads.size(), 3u);  // Edit, Show, Active
    // The redraw is limited to the columns an address change can alter.
    EXPECT_EQ(std::get<2>(reloads.front()), (std::vector<std::string>{"outputAddress", "channelParameter"}));
    EXPECT_EQ(editorRefreshes, 1);
    EXPECT_EQ(saves, 1);
}

TEST_P(ConsolePatchPropagation, SwitchesToSACNTurnIntegerOutputOnAndRegisterOnlyRealSlots) {
    // Moves the three to OSC without integer output first; in the set-up they already are sACN,
    // and a switch to the same type would do nothing.
    for (const auto& each : {g1, g2, a}) {
        each->setOutputSystemType(OutputSystemType::osc);
        each->setIntegerOutput(false);
    }
    g2->setOutputUniverse(0);  // unaddressed: universe 0
    g2->setOutputAddress(9999);
    // The switch keeps each conversion's own address and does not take the patch's, which is why
    // universe 1 and not 2 is registered below.
    edits.channelOutputSystemTypeChanged({channel}, OutputSystemType::sAcn);
    for (const auto& each : {g1, g2, a}) {
        EXPECT_EQ(each->outputSystemType(), OutputSystemType::sAcn);
        EXPECT_TRUE(each->integerOutput());
    }
    // g1 and a register universe 1; g2 has no slot and is reported, never registered as 0.
    EXPECT_EQ(outputRegistrations(), (std::vector<std::vector<std::uint16_t>>{{1}, {1}}));
    const auto errors = linesSinceSetUp("[Settings] [Error]");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find(g2->logContext()), std::string::npos);

    // Back to OSC: the universe goes, integer output stays.
    engine.calls.clear();
    edits.parameterOutputSystemTypeChanged({zoom}, OutputSystemType::osc);
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::osc);
    EXPECT_TRUE(a->integerOutput());
    std::size_t removals = 0;
    // The comparison yields 0 or 1, so the sum counts the removals. g2 had no universe registered
    // and so has none to give back, which leaves g1 and a.
    for (const auto& [kind, universes] : engine.calls) removals += kind == "-output";
    EXPECT_EQ(removals, 2u);
}

// The type is compared before anything is written: no slot is released, nothing is registered and
// no line is logged. The show is still saved once for each call, hence 2.
TEST_P(ConsolePatchPropagation, ASwitchToTheTypeAConversionHasIsSilent) {
    edits.channelOutputSystemTypeChanged({channel}, OutputSystemType::sAcn);
    edits.parameterOutputSystemTypeChanged({zoom}, OutputSystemType::sAcn);
    EXPECT_TRUE(engine.slotCalls.empty());
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_TRUE(linesSinceSetUp().empty());
    EXPECT_EQ(saves, 2);
}

TEST_F(ConsolePatchEditsTest, OutputSystemFollowsTheChannelUnlessTheParameterHasItsOwn) {
    zoom->setOutputSystemType(OutputSystemType::udp);
    // The callback carries the channel's new type only. As zoom names a type of its own, a is
    // skipped altogether: it takes neither the channel's OSC nor zoom's UDP and stays on sACN.
    edits.channelOutputSystemTypeChanged({channel}, OutputSystemType::osc);
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::sAcn);  // the parameter names its own

    channel->setOutputSystemType(OutputSystemType::osc);
    b->setOutputSystemType(OutputSystemType::udp);
    b->setParameter(zoom);  // no channel: keeps its type
    // Without a type of the parameter's own the channel decides, so a goes to OSC. The argument
    // counts here and not the stored value: zoom itself still says UDP. b uses zoom too but has no
    // channel to fall back on.
    edits.parameterOutputSystemTypeChanged({zoom}, std::nullopt);
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(b->outputSystemType(), OutputSystemType::udp);
}

TEST_F(ConsolePatchEditsTest, PatchAddressesStayInsideTheUniverse) {
    struct Case {
        std::int64_t address, offset;
        bool bit16;
        std::int64_t expected;
    };
    // The sum must leave room for each byte. 511 + 0 in 16-bit uses 511 and 512 and fits; 511 + 1
    // in 16-bit would need 512 and 513 and gets no address. 510 + 5 gives 515, which is outside as
    // well, while 1 + 9999 is kept as 10000. A channel at address 0 has no place to count from.
    constexpr Case kCases[] = {
        {101, 2, false, 103}, {101, 0, true, 101}, {1, 9999, false, 10000},  // virtual: no slot
        {511, 1, false, 512}, {511, 0, true, 511}, {512, 0, true, kNoOutputAddress},  // fine byte at 513
        {511, 1, true, kNoOutputAddress}, {510, 5, false, kNoOutputAddress}, {0, 0, false, kNoOutputAddress},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.address) + " + " + std::to_string(c.offset) + (c.bit16 ? " 16-bit" : ""));
        channel->setAddress(c.address);
        zoom->setOffset(c.offset);
        zoom->setBit16(c.bit16);
        a->setBit16(c.bit16);
        // Counted afresh for each case, since errors from earlier cases stay in the log.
        const std::size_t errorsBefore = linesSinceSetUp("[Settings] [Error]").size();
        edits.channelAddressesChanged({zoom}, {channel});
        EXPECT_EQ(a->outputAddress(), c.expected);
        // Only growth is checked and not an exact number, because g1 and g2 use zoom on this
        // channel as well and can report errors of their own.
        const bool reported = linesSinceSetUp("[Settings] [Error]").size() > errorsBefore;
        EXPECT_EQ(reported, c.expected == kNoOutputAddress);
        // The same rule holds for an assignment and for a conversion built from the patch.
        b->setOutputAddress(7);
        // b starts from 7, which no patched case expects, so an address left over from the
        // previous case cannot pass for a result.
        edits.applyChannelParameterAssignment(b, channel, zoom);
        EXPECT_EQ(b->outputAddress(), c.expected);
        EXPECT_EQ(Conversion::applyChannelAndParameter(ConversionType::array, channel, zoom, nullptr, nullptr, false, 0, "99")
                      ->outputAddress(),
                  c.expected);
    }
}

TEST_F(ConsolePatchEditsTest, SixteenBitFromTheParameterNeverPutsTheFineByteOn513) {
    // At 512 there is no room for a second byte, while g1 at 100 can grow into 101. The pair shows
    // both outcomes of one change.
    a->setOutputAddress(512);
    g1->setOutputAddress(100);
    edits.parameterBit16Changed(focus);  // no conversion of it: still saved
    EXPECT_EQ(saves, 1);
    zoom->setBit16(true);
    edits.parameterBit16Changed(zoom);
    EXPECT_TRUE(a->bit16());
    EXPECT_EQ(a->outputAddress(), kNoOutputAddress);
    EXPECT_TRUE(g1->bit16());
    // Going to 16-bit does not recompute the address from the patch: g1 stays at 100 and does not
    // move to 103.
    EXPECT_EQ(g1->outputAddress(), 100);
    EXPECT_EQ(engine.slotCalls.front(), "release 1/100");  // g1, released while still 8-bit
    EXPECT_EQ(saves, 2);
}

TEST_F(ConsolePatchEditsTest, ATemplateChangeRebuildsTheOSCOutputOfItsConversions) {
    // The channel number replaces "?@" and the label in lower case replaces "&@", so channel 101
    // with Zoom gives "/eos/chan/101/param/zoom". The "%@" at the end is left in place for the
    // level.
    zoom->setOutput("/eos/chan/?@/param/&@=%@");
    g2->setChannel(nullptr);  // without a channel nothing to build
    const std::string before = g2->output();
    edits.parameterOutputChanged(zoom);
    EXPECT_EQ(a->output(), "/eos/chan/101/param/zoom=%@");
    EXPECT_EQ(g2->output(), before);
    // Only conversions whose output was rebuilt are refreshed, in show order; g2 has no channel
    // and is passed over.
    EXPECT_EQ(engine.refreshed, (ConversionList{g1, a}));
    ASSERT_EQ(reloads.size(), 3u);
    // The row count is the number of rebuilt conversions, g1 and a, and not the three that use
    // zoom.
    EXPECT_EQ(std::get<1>(reloads.front()), 2u);
}

TEST_F(ConsolePatchEditsTest, ColumnOnlyCallbacksRedrawWithoutSaving) {
    edits.channelListChanged();
    edits.channelFixtureChanged();
    edits.channelNumberChanged();
    edits.parameterLabelChanged();
    edits.conversionOutputsChanged({a});
    EXPECT_EQ(saves, 0);
    // Five callbacks, each redrawing the three outlines, make 15.
    EXPECT_EQ(reloads.size(), 15u);
    EXPECT_EQ(std::get<2>(reloads.back()),
              (std::vector<std::string>{"channelParameter", "outputSystem", "outputAddress", "bit16", "output"}));
    EXPECT_EQ(editorRefreshes, 5);
}

TEST_F(ConsolePatchEditsTest, CreatingPutsTheConversionsIntoOneNewSelectedGroupAtTheEnd) {
    // The first list decides: with no primaries the call stops before it logs, saves or makes a
    // group, even though a shadow was passed.
    edits.createConversionsFromChannels({}, {conversion("stray")});
    EXPECT_EQ(show.conversions().size(), 4u);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(linesSinceSetUp("[User]").empty());

    auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    auto x = conversion("x");
    x->setOutputSystemType(OutputSystemType::sAcn);
    x->setOutputUniverse(5);
    x->setOutputAddress(1);
    // An older shadow in the show: new shadows go behind it, new primaries before it.
    auto [oldPrimary, oldShadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    show.setConversions({g1, g2, a, b, oldShadow});
    edits.createConversionsFromChannels({x, primary}, {shadow});

    const std::shared_ptr<ConversionGroup> made = show.conversionGroups().back();
    EXPECT_EQ(made->label(), "Label");
    EXPECT_FALSE(made->expanded());
    // Only primaries become children of the group. The shadow is stored in the show but gets no
    // row of its own.
    EXPECT_EQ(made->children(), (std::vector<Uuid>{x->identifier(), primary->identifier()}));
    EXPECT_EQ(show.rootGroup()->children().back(), made->identifier);
    EXPECT_EQ(model.tree().topLevel().back()->group, made);
    EXPECT_EQ(views.selection[Outline::edit], (std::vector<Uuid>{made->identifier}));
    // x and primary go in before oldShadow, the first shadow in the list, and the new shadow goes
    // to the very end. This keeps the primaries together in front of all shadows.
    EXPECT_EQ(show.conversions(), (ConversionList{g1, g2, a, b, x, primary, oldShadow, shadow}));
    // The shadow is cached and registered like the others, although it has no row: it drives an
    // output of its own.
    EXPECT_EQ(engine.cached, (ConversionList{x, primary, shadow}));
    // x brings universe 5. Neither half of the pair was given a universe in this test, and both
    // register as 1.
    EXPECT_EQ(outputRegistrations(), (std::vector<std::vector<std::uint16_t>>{{5}, {1}, {1}}));
    EXPECT_EQ(summaries, (std::vector<std::pair<std::int64_t, bool>>{{0, true}}));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(linesSinceSetUp("[User]"), (std::vector<std::string>{"[User] [Button] Create conversions from channels"}));

    edits.createConversionsFromChannels({conversion("y")}, {});
    // G, the group made above and this one: a further call opens a new group and does not add to
    // the last.
    EXPECT_EQ(show.conversionGroups().size(), 3u);
}

TEST_F(ConsolePatchEditsTest, RemovingTakesRowsFromTheModelEvenInsideACollapsedGroup) {
    auto [primary, shadow] = addPair(channel, channel);
    G->setChildren({g1->identifier(), g2->identifier(), primary->identifier()});
    // addPair leaves the tree alone and G's children were just replaced, so without this reload
    // the model would not have a row for primary.
    model.reload(show.rootGroup(), show.conversionGroups(), show.conversions());
    ASSERT_TRUE(views.expanded[Outline::edit].empty());  // G is collapsed

    // g2 is listed twice on purpose: the second mention finds nothing left to remove and must do
    // no harm. The shadow is not listed at all, yet has to go with its primary.
    edits.removeConversionsForChannels({g2, a, primary, g2});
    EXPECT_EQ(G->children(), (std::vector<Uuid>{g1->identifier()}));
    EXPECT_EQ(show.rootGroup()->children(), (std::vector<Uuid>{G->identifier, b->identifier()}));
    EXPECT_EQ(show.conversions(), (ConversionList{g1, b}));  // the shadow went with its primary
    // The group's row is looked up in the model, because rows inside a collapsed group cannot be
    // reached through a view.
    const OutlineNode* groupRow = model.tree().find(G->identifier);
    ASSERT_NE(groupRow, nullptr);
    ASSERT_EQ(groupRow->children.size(), 1u);
    EXPECT_EQ(groupRow->children.front()->conversion, g1);
    EXPECT_EQ(model.tree().topLevel().size(), 2u);
    // The active outline is reloaded as a whole; the other two get no whole reload.
    EXPECT_EQ(wholeReloads, (std::vector<Outline>{Outline::active}));
    EXPECT_EQ(saves, 1);
}

TEST_F(ConsolePatchEditsTest, AssignmentTakesAddressingOutputAndTemplateFromThePatch) {
    auto twelve = makeChannel(12, 2, 101, OutputSystemType::osc, fixture);
    auto iris = makeParameter("Iris", 1, true);
    b->setNativeFadeEligible(true);
    b->setIntegerOutput(false);
    edits.applyChannelParameterAssignment(b, twelve, iris);
    EXPECT_EQ(b->channel(), twelve);
    EXPECT_EQ(b->parameter(), iris);
    EXPECT_EQ(b->outputUniverse(), 2);
    // The channel's address 101 plus Iris's offset 1; being 16-bit it also takes 103, well inside
    // the universe.
    EXPECT_EQ(b->outputAddress(), 102);
    EXPECT_TRUE(b->bit16());
    EXPECT_EQ(b->outputSystemType(), OutputSystemType::osc);  // the channel's
    EXPECT_EQ(b->output(), iris->oscAddress(*twelve, show.console()->oscUser()));
    // Going to OSC takes away the native fade that was set above; the assignment to an sACN
    // channel further down leaves it as it is.
    EXPECT_FALSE(b->nativeFadeEligible());
    EXPECT_EQ(engine.refreshed.back(), b);

    // A parameter's own type overrides the channel; an sACN channel leaves native fades alone.
    auto sacnChannel = makeChannel(13, 3, 1, OutputSystemType::sAcn, fixture);
    a->setNativeFadeEligible(true);
    a->setOutputSystemType(OutputSystemType::osc);
    a->setIntegerOutput(false);
    // focus has no type of its own, so a takes sACN from the channel, and with sACN integer output
    // comes on.
    edits.applyChannelParameterAssignment(a, sacnChannel, focus);
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::sAcn);
    EXPECT_TRUE(a->integerOutput());
    EXPECT_TRUE(a->nativeFadeEligible());
    iris->setOutputSystemType(OutputSystemType::udp);
    edits.applyChannelParameterAssignment(a, sacnChannel, iris);
    EXPECT_EQ(a->outputSystemType(), OutputSystemType::udp);
}

TEST_F(ConsolePatchEditsTest, AssignmentOnAPairCopiesPanButPhysicalDataOnlyOnTheSameChannel) {
    fixture->setHangToFocus({1, 2, 3});
    channel->setPose({5, 6, 7, 0, 0, 90});
    pan->setOutputRange(ClosedRange{10, 20});
    auto other = makeChannel(7, 1, 1, OutputSystemType::sAcn, fixture);
    // Primary starts without a channel and its shadow sits on another one, so the first assignment
    // leaves the halves on two different channels.
    auto [primary, shadow] = addPair(nullptr, other);
    edits.applyChannelParameterAssignment(primary, channel, pan);
    for (const auto& half : {primary, shadow}) {
        // Pan settings belong to the pair and are written to both halves, whatever channel the
        // tilt side is on.
        EXPECT_EQ(half->conversion3D()->panOutputRange(), (ClosedRange{10, 20}));
        // Hang-to-focus and pose describe one physical unit. While the halves sit on different
        // channels neither channel's data fits the pair, so both halves keep their defaults.
        EXPECT_EQ(half->conversion3D()->sourceHangToFocus(), HangToFocus{});
        EXPECT_EQ(half->conversion3D()->sourcePose(), Pose{});
    }
    EXPECT_EQ(shadow->channel(), other);  // the tilt side keeps its own
    shadow->setChannel(channel);
    // The same assignment again: it is the shadow's channel, now equal, that lets the physical
    // data through.
    edits.applyChannelParameterAssignment(primary, channel, pan);
    for (const auto& half : {primary, shadow}) {
        EXPECT_EQ(half->conversion3D()->sourceHangToFocus(), (HangToFocus{1, 2, 3}));
        EXPECT_EQ(half->conversion3D()->sourcePose(), (Pose{5, 6, 7, 0, 0, 90}));
    }
}

TEST_F(ConsolePatchEditsTest, ParameterChangesReachBothHalvesWithWholeLevelsForIntegerOutput) {
    auto [primary, shadow] = addPair(channel, channel);
    primary->setIntegerOutput(true);
    // With integer output, levels are rounded and then held to the 16-bit range: 0.4 becomes 0,
    // 65535.6 rounds to 65536 and is cut to 65535, and 2.5 becomes 3. The angle range is in
    // degrees and is not rounded.
    pan->setOutputRange(ClosedRange{0.4, 65535.6});
    pan->setOutputZero(2.5);
    pan->setRange({-200, 200});
    tilt->setOutputZero(-3.5);
    edits.parametersChanged(pan);
    edits.parametersChanged(tilt);
    for (const auto& half : {primary, shadow}) {
        const auto settings = half->conversion3D();
        EXPECT_EQ(settings->panOutputRange(), (ClosedRange{0, 65535}));
        EXPECT_EQ(settings->panOutputZero(), 3);
        EXPECT_EQ(settings->panRange(), (AngleRange{-200, 200}));
        EXPECT_EQ(settings->tiltOutputZero(), 0);  // -4, clamped
    }
    primary->setIntegerOutput(false);
    // Without integer output the parameter's exact 2.5 is copied, which shows that the rounding
    // touched only the conversions and not the parameter.
    edits.parametersChanged(pan);
    EXPECT_EQ(shadow->conversion3D()->panOutputZero(), 2.5);
    EXPECT_EQ(saves, 3);
    EXPECT_EQ(editorRefreshes, 3);
}

TEST_F(ConsolePatchEditsTest, PhysicalDataChangesSkipPairsSplitOverTwoChannels) {
    auto other = makeChannel(7, 1, 1, OutputSystemType::sAcn, fixture);
    auto [same, sameShadow] = addPair(channel, channel);
    // Its primary is on the channel that changes and its shadow is not, so a check of the
    // primary's channel alone would wrongly include this pair.
    auto [split, splitShadow] = addPair(channel, other);
    fixture->setHangToFocus({1, 2, 3});
    channel->setPose({1, 1, 1, 0, 0, 0});
    channel->setRotationScheme(RotationScheme::xyz);
    edits.fixturePhysicalDataChanged(fixture);
    // Each callback carries its own part: the fixture brings hang-to-focus, the channel brings
    // pose and rotation scheme.
    edits.channelsChanged(channel);
    for (const auto& half : {same, sameShadow}) {
        EXPECT_EQ(half->conversion3D()->sourceHangToFocus(), (HangToFocus{1, 2, 3}));
        EXPECT_EQ(half->conversion3D()->sourcePose(), (Pose{1, 1, 1, 0, 0, 0}));
        EXPECT_EQ(half->conversion3D()->rotationScheme(), RotationScheme::xyz);
    }
    for (const auto& half : {split, splitShadow}) {
        EXPECT_EQ(half->conversion3D()->sourceHangToFocus(), HangToFocus{});
        EXPECT_EQ(half->conversion3D()->sourcePose(), Pose{});
    }
    // A shadow whose channel changed is reached only through its primary.
    edits.channelsChanged(other);
    EXPECT_EQ(splitShadow->conversion3D()->sourcePose(), Pose{});
    // Each of the three calls saves once, the last one too, though it changed no conversion.
    EXPECT_EQ(saves, 3);
}

}  // namespace
}  // namespace pelomar
