/*
 * These tests check the function that turns one outline row and column into a displayable cell,
 * and the companion that lists a pop-up's choices. Each builds a fresh fixture of linked channels,
 * parameters, coordinates and logic actions, adjusts a conversion or group, then asks for a cell
 * using the fixture's context. Conversion cells are mostly covered by a table of set-up functions
 * and expected results; further tests cover group rows, state colours and menu contents. Selected
 * item numbers in the table are positions in those menus, so a change to menu order affects both.
 */
#include "shell/main_window/OutlineCells.h"

#include <gtest/gtest.h>

#include <functional>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/ConversionKinds.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "shell/main_window/MainWindowController.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"

namespace pelomar {
namespace {

using enum OutlineColumn;

// Keeps shared pointers to the objects that the context also lists. A test can therefore relabel
// or bind one of them after construction and the context sees the change, because both refer to
// the same object.
struct CellFixture {
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::shared_ptr<Channel> bareChannel = std::make_shared<Channel>();
    std::shared_ptr<Parameter> pan = std::make_shared<Parameter>(), tilt = std::make_shared<Parameter>();
    std::shared_ptr<Coordinate> stage = std::make_shared<Coordinate>(), truss = std::make_shared<Coordinate>();
    std::shared_ptr<LogicAction> gate = std::make_shared<LogicAction>(), fader = std::make_shared<LogicAction>();
    // The constructor fills in the console, coordinates and logic actions but leaves the
    // converting flag alone; the state colour test sets it for each of its rows.
    CellContext context;

    CellFixture() {
        auto fixture = std::make_shared<Fixture>();
        pan->setLabel("Pan");
        tilt->setLabel("Tilt");
        // The order matters: pan takes parameter index 0 and tilt index 1, which the submenu
        // checks rely on.
        fixture->setParameters({pan, tilt});
        channel->setNumber(12);
        channel->setFixture(fixture);
        // Channel 13 gets no fixture, so it has no parameters to offer and must not appear in the
        // channel menu.
        bareChannel->setNumber(13);
        context.console = std::make_shared<Console>();
        context.console->setChannels({channel, bareChannel});
        // Identifiers 4 and 9 differ from the list positions 0 and 1 and from the menu positions 1
        // and 2, so confusing an identifier with an index makes a test fail.
        stage->setIdentifier(4);
        stage->setLabel("Stage");
        truss->setIdentifier(9);
        truss->setLabel("Truss");
        context.coordinates = {stage, truss};
        gate->setLabel("Gate");
        // The two actions have different logic types so that filtering shows: a menu limited to
        // control actions loses Gate and keeps Fader.
        gate->setLogicType(LogicActionType::intensity);
        fader->setLabel("Fader");
        fader->setLogicType(LogicActionType::control);
        context.logicActions = {gate, fader};
    }
};

// Lets a failed comparison print a readable kind instead of a raw enum value.
std::string_view kindName(CellKind kind) {
    switch (kind) {
        case CellKind::none: return "none";
        case CellKind::typeState: return "typeState";
        case CellKind::groupType: return "groupType";
        case CellKind::text: return "text";
        case CellKind::check: return "check";
        case CellKind::popup: return "popup";
        case CellKind::button: return "button";
    }
    // Reached only for a value outside the cases above. Leaving out a default label lets compilers
    // that check enum switches warn when a new kind is not handled.
    return "?";
}

// One table row, filled by position, so the member order must match the initialisers. A row may
// stop after the enabled flag and take the defaults. Writing {} for the colour does not pick the
// default given here: it yields the enumerator with value zero, so rows written that way depend on
// which colour has that value.
struct CellCase {
    const char* what;
    Outline outline;
    OutlineColumn column;
    std::function<void(Conversion&, CellFixture&)> setUp;
    std::string text;
    bool enabled;
    CellTextColour colour = CellTextColour::label;
    bool hidden = false;
    std::optional<int> selectedItem = std::nullopt;
};

TEST(OutlineCells, ConversionCellsFollowTheirFieldsAndTheOutline) {
    auto none = [](Conversion&, CellFixture&) {};
    // Sets both channel and parameter. In the rows below, binding a conversion this way disables
    // its output address, template, 16 bit and output system cells even in Edit, while the channel
    // and parameter cell stays enabled.
    auto bound = [](Conversion& c, CellFixture& f) {
        c.setChannel(f.channel);
        c.setParameter(f.pan);
    };
    // Sets a template as well, so the row can show that the text is still displayed when the cell
    // is disabled.
    auto sAcn = [](Conversion& c, CellFixture&) {
        c.setOutputSystemType(OutputSystemType::sAcn);
        c.setOutput("/t");
    };
    auto osc = [](Conversion& c, CellFixture&) { c.setOutputSystemType(OutputSystemType::osc); };
    // Captures the two helpers above by reference. That holds because the table and every call to
    // its functions stay within this test body.
    auto boundOsc = [&](Conversion& c, CellFixture& f) {
        bound(c, f);
        osc(c, f);
        c.setOutput("/t");
    };
    // Builds a set-up function for a given type. The inner lambda copies t, since the parameter is
    // gone by the time the table runs it.
    auto type = [](ConversionType t) { return [t](Conversion& c, CellFixture&) { c.setConversionType(t); }; };
    const std::vector<CellCase> cases{
        {"label in Edit", Outline::edit, label, [](Conversion& c, CellFixture&) { c.setLabel("Spot 1"); }, "Spot 1",
         true},
        {"label in Show is read-only", Outline::show, label,
         [](Conversion& c, CellFixture&) { c.setLabel("Spot 1"); }, "Spot 1", false},
        {"exit time keeps a fraction digit", Outline::edit, exitTime,
         [](Conversion& c, CellFixture&) { c.setExitTime(3); }, "3.0", true},
        {"exit time half", Outline::edit, exitTime, [](Conversion& c, CellFixture&) { c.setExitTime(0.5); }, "0.5",
         true},
        {"virtual output", Outline::edit, outputAddress,
         [](Conversion& c, CellFixture&) {
             // Address 9999 replaces the usual universe/address text with a word in the tertiary
             // colour, although the universe is a normal 1. The same address hides the 16 bit cell
             // in a later row.
             c.setOutputUniverse(1);
             c.setOutputAddress(9999);
         },
         "Virtual", true, CellTextColour::tertiary},
        {"universe 0", Outline::edit, outputAddress,
         [](Conversion& c, CellFixture&) {
             // Universe 0 alone is enough to show dashes, even with the usable address 5. The cell
             // stays enabled so that an output can still be entered.
             c.setOutputUniverse(0);
             c.setOutputAddress(5);
         },
         "--", true, CellTextColour::tertiary},
        {"universe 2 address 17", Outline::edit, outputAddress,
         [](Conversion& c, CellFixture&) {
             c.setOutputUniverse(2);
             c.setOutputAddress(17);
         },
         "2/17", true},
        {"bound output address", Outline::edit, outputAddress,
         [&](Conversion& c, CellFixture& f) {
             // Same universe and address as the row before, so the only difference is the binding,
             // which turns the cell read-only without changing its text.
             bound(c, f);
             c.setOutputUniverse(2);
             c.setOutputAddress(17);
         },
         "2/17", false},
        {"bound output template", Outline::edit, output, boundOsc, "/t", false},
        {"sACN output template", Outline::edit, output, sAcn, "/t", false},
        {"OSC output template", Outline::edit, output,
         [&](Conversion& c, CellFixture& f) {
             osc(c, f);
             c.setOutput("/x {value}");
         },
         "/x {value}", true},
        {"running coordinate", Outline::edit, activeCoordinate,
         [](Conversion& c, CellFixture&) { c.setCoordinateIdentifierRunning(9); }, "Truss", false},
        {"running coordinate gone", Outline::edit, activeCoordinate,
         [](Conversion& c, CellFixture&) { c.setCoordinateIdentifierRunning(77); }, "--", false},
        {"16 bit hidden for virtual output", Outline::edit, bit16,
         [](Conversion& c, CellFixture&) { c.setOutputAddress(9999); }, "", true, CellTextColour::label, true},
        {"16 bit of a bound conversion", Outline::edit, bit16, bound, "", false},
        {"native only for sACN", Outline::edit, native, osc, "", false},
        {"native with sACN", Outline::edit, native, sAcn, "", true},
        {"enabled in Edit", Outline::edit, enabled, none, "", true},
        {"enabled in Active", Outline::active, enabled, none, "", false},
        {"output system of a bound conversion", Outline::edit, outputSystem, boundOsc, "OSC", false, {}, false, 0},
        {"output system sACN", Outline::edit, outputSystem, sAcn, "sACN", true, {}, false, 2},
        {"dimensions of a 3D conversion", Outline::edit, dimensions, type(ConversionType::sourceTargetPanTilt),
         "1D X", false, {}, false, 0},
        {"dimensions of a map", Outline::edit, dimensions,
         [](Conversion& c, CellFixture&) {
             // A map can choose its dimensions, unlike the 3D pan/tilt row above. 1D Z is the
             // third choice, hence selected item 2.
             c.setConversionType(ConversionType::map);
             c.setDimensions(Dimensions::oneZ);
         },
         "1D Z", true, {}, false, 2},
        {"logic of an array lists control actions only and is disabled", Outline::edit, logic,
         [](Conversion& c, CellFixture& f) { c.setLogicAction(f.gate); }, "--", false, {}, false, 0},
        // The logic pop-up is enabled for the three intensity types only.
        {"logic of a map", Outline::edit, logic, type(ConversionType::map), "--", false, {}, false, 0},
        {"logic of a map intensity", Outline::edit, logic, type(ConversionType::mapIntensity), "--", true, {}, false,
         0},
        {"logic of a 3D pan/tilt", Outline::edit, logic, type(ConversionType::sourceTargetPanTilt), "--", false, {},
         false, 0},
        {"logic of a 3D distance", Outline::edit, logic, type(ConversionType::sourceTargetDistance), "--", false, {},
         false, 0},
        {"logic of a 3D distance intensity", Outline::edit, logic,
         type(ConversionType::sourceTargetDistanceIntensity), "--", true, {}, false, 0},
        {"logic of an array intensity", Outline::edit, logic,
         [](Conversion& c, CellFixture& f) {
             // Intensity types list both actions after the leading dashes, so Fader sits at
             // position 2. For the array row above, Gate is not among the control actions, so the
             // cell falls back to the dashes at position 0.
             c.setConversionType(ConversionType::arrayIntensity);
             c.setLogicAction(f.fader);
         },
         "Fader", true, {}, false, 2},
        {"control range 1", Outline::edit, controlRange, [](Conversion& c, CellFixture&) { c.setControlRange(1); },
         "10-19", true, {}, false, 0},
        {"control range 23", Outline::edit, controlRange, [](Conversion& c, CellFixture&) { c.setControlRange(23); },
         "230-239", true, {}, false, 22},
        {"control range 24", Outline::edit, controlRange, [](Conversion& c, CellFixture&) { c.setControlRange(24); },
         "240-255", true, {}, false, 23},
        {"control range out of bands", Outline::edit, controlRange,
         [](Conversion& c, CellFixture&) { c.setControlRange(25); }, "", true},
        {"coordinate", Outline::edit, coordinate, [](Conversion& c, CellFixture&) { c.setCoordinateIdentifier(9); },
         "Truss", true, {}, false, 2},
        {"coordinate gone", Outline::show, coordinate,
         [](Conversion& c, CellFixture&) { c.setCoordinateIdentifier(5); }, "--", false, {}, false, 0},
        {"channel and parameter", Outline::edit, chanParam, bound, "12 Pan", true, {}, false, 0},
        {"smoothing off the presets", Outline::edit, smoothing,
         [](Conversion& c, CellFixture&) { c.setLowPassFilter({0, 0.5}); }, "None", true},
        {"smoothing third preset", Outline::edit, smoothing,
         [](Conversion& c, CellFixture&) { c.setLowPassFilter({0, 0.24}); }, "2", true},
        {"smoothing in Show", Outline::show, smoothing, none, "None", false},
        {"monitor in Show stays usable", Outline::show, monitor, none, "Monitor", true},
        {"monitor in Active stays usable", Outline::active, monitor, none, "Monitor", true},
        {"grid in Active", Outline::active, dimensionGrid, none, "Grid", false},
    };
    // Every row gets its own fixture and conversion, so no set-up leaks into the next. The trace
    // names the failing row, since all rows share the same assertions.
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.what);
        CellFixture fixture;
        Conversion conversion(false);
        c.setUp(conversion, fixture);
        const OutlineCell cell = outlineCell(c.outline, c.column, nullptr, &conversion, fixture.context);
        // A check cell's text is not compared, so an expected text in such a row has no effect.
        if (cell.kind != CellKind::check) {
            EXPECT_EQ(cell.text, c.text);
        }
        EXPECT_EQ(cell.enabled, c.enabled);
        EXPECT_EQ(cell.colour, c.colour);
        EXPECT_EQ(cell.hidden, c.hidden);
        // Compared for pop-ups only. A pop-up row that omits the selected item expects no
        // selection at all; it does not mean that the value is ignored.
        if (cell.kind == CellKind::popup) {
            EXPECT_EQ(cell.selectedItem, c.selectedItem);
        }
    }
}

TEST(OutlineCells, EveryColumnOfAShowOrActiveRowIsDisabledButTheMonitor) {
    CellFixture fixture;
    Conversion conversion(false);
    // In Edit, the native cell is enabled for sACN. Choosing it here means that a disabled native
    // cell results from the outline and not from the output system.
    conversion.setOutputSystemType(OutputSystemType::sAcn);
    for (Outline outline : {Outline::show, Outline::active}) {
        for (std::size_t i = 0; i < kOutlineColumnCount; ++i) {
            // The cast needs the column enumerators to run from 0 to the count without gaps.
            const auto column = static_cast<OutlineColumn>(i);
            SCOPED_TRACE(std::string(columnIdentifier(column)));
            const OutlineCell cell = outlineCell(outline, column, nullptr, &conversion, fixture.context);
            EXPECT_EQ(cell.enabled, column == monitor);
        }
    }
}

TEST(OutlineCells, GroupRowsHaveAnIconAndAnEditableLabelOnly) {
    CellFixture fixture;
    ConversionGroup group;
    group.setLabel("Movers");
    // A group's label stays editable in Show, whereas a conversion's label is read-only there.
    for (Outline outline : {Outline::edit, Outline::show}) {
        const OutlineCell name = outlineCell(outline, label, &group, nullptr, fixture.context);
        EXPECT_EQ(name.kind, CellKind::text);
        EXPECT_EQ(name.text, "Movers");
        EXPECT_TRUE(name.enabled);
        EXPECT_EQ(name.colour, CellTextColour::secondary);
        EXPECT_EQ(outlineCell(outline, typeState, &group, nullptr, fixture.context).kind, CellKind::groupType);
        for (OutlineColumn other : {enabled, notes, monitor, chanParam})
            EXPECT_EQ(outlineCell(outline, other, &group, nullptr, fixture.context).kind, CellKind::none)
                << columnIdentifier(other);
    }
    // With neither a group nor a conversion there is nothing to show, and the result is an empty
    // cell, not a failure.
    EXPECT_EQ(outlineCell(Outline::edit, label, nullptr, nullptr, fixture.context).kind, CellKind::none);
}

TEST(OutlineCells, TypeStateColourFollowsActivityAndOutput) {
    struct Case {
        bool enabled, deskControl, deskEnabled, converting;
        const char* colour;
    };
    // A disabled conversion is red whether or not converting is on. With desk control, the desk
    // must enable it too: the fifth row is red despite being enabled and converting. Without desk
    // control the desk flag is ignored, as the first two rows show. Otherwise converting decides
    // between gold and green.
    const Case cases[]{
        {true, false, false, false, "PMGold"}, {true, false, false, true, "PMGreen"},
        {false, false, false, false, "PMRed"}, {false, false, false, true, "PMRed"},
        {true, true, false, true, "PMRed"},    {true, true, true, true, "PMGreen"},
    };
    for (const Case& c : cases) {
        CellFixture fixture;
        fixture.context.converting = c.converting;
        Conversion conversion(false);
        conversion.setEnabled(c.enabled);
        conversion.setDeskControl(c.deskControl);
        conversion.setDeskEnabled(c.deskEnabled);
        const OutlineCell cell = outlineCell(Outline::edit, typeState, nullptr, &conversion, fixture.context);
        EXPECT_EQ(cell.stateColour, c.colour) << c.enabled << c.deskControl << c.deskEnabled << c.converting;
        EXPECT_EQ(kindName(cell.kind), "typeState");
    }
    CellFixture fixture;
    Conversion distance(false);
    distance.setConversionType(ConversionType::sourceTargetDistance);
    const OutlineCell cell = outlineCell(Outline::edit, typeState, nullptr, &distance, fixture.context);
    EXPECT_EQ(cell.image, "SourceTargetTable");
    EXPECT_EQ(cell.toolTip, "3D Distance");
}

// Flattens only the top level of a menu; submenus are left out. Separators become three dashes,
// distinct from the two-dash item for no choice, so their positions are checked as well.
std::vector<std::string> titles(const std::vector<PopupItem>& items) {
    std::vector<std::string> result;
    for (const PopupItem& item : items)
        result.push_back(item.kind == PopupItem::Kind::separator ? "---" : item.title);
    return result;
}

TEST(OutlineCells, PopupMenusListTheirChoices) {
    CellFixture fixture;
    Conversion conversion(false);
    const std::vector<PopupItem> channels = popupItems(chanParam, conversion, fixture.context);
    EXPECT_EQ(titles(channels), (std::vector<std::string>{"--", "---", "None", "---", "12"}))
        << "a channel without a fixture has no item";
    // Stops the test here if the size is wrong, because the lines below index the second entry.
    ASSERT_EQ(channels.back().submenu.size(), 2u);
    EXPECT_EQ(channels.back().submenu[1].title, "Tilt");
    EXPECT_EQ(channels.back().submenu[1].channelNumber, 12);
    EXPECT_EQ(channels.back().submenu[1].parameterIndex, 1u);
    EXPECT_EQ(channels.back().submenu[1].object, fixture.tilt->identifier().toString());
    EXPECT_EQ(channels.back().submenu[1].channel, fixture.channel->identifier().toString());
    const std::vector<PopupItem> coordinates = popupItems(coordinate, conversion, fixture.context);
    EXPECT_EQ(coordinates.back().object, "9") << "items name their coordinate";

    // Band n starts at 10 times n and sits at position n - 1: range 23 gives 230-239 at position
    // 22. The last band, 24, runs on to 255, so it holds 16 values instead of 10. Range 25 matches
    // no band, and the table expects an empty text for it.
    const std::vector<std::string> bands = titles(popupItems(controlRange, conversion, fixture.context));
    ASSERT_EQ(bands.size(), 24u);
    EXPECT_EQ(bands.front(), "10-19");
    EXPECT_EQ(bands[22], "230-239");
    EXPECT_EQ(bands.back(), "240-255");

    EXPECT_EQ(titles(popupItems(logic, conversion, fixture.context)), (std::vector<std::string>{"--", "Fader"}));
    EXPECT_EQ(titles(popupItems(coordinate, conversion, fixture.context)),
              (std::vector<std::string>{"--", "Stage", "Truss"}));
    EXPECT_EQ(titles(popupItems(outputSystem, conversion, fixture.context)),
              (std::vector<std::string>{"OSC", "UDP", "sACN"}));
    EXPECT_EQ(popupItems(dimensions, conversion, fixture.context).size(), 7u);
    // Changes the type for the checks below, so those above must run first: the initial type
    // offers seven dimensions and only control actions, while this one offers three dimensions and
    // both actions.
    conversion.setConversionType(ConversionType::mapIntensity);
    EXPECT_EQ(titles(popupItems(dimensions, conversion, fixture.context)),
              (std::vector<std::string>{"1D X", "1D Y", "1D Z"}));
    EXPECT_EQ(titles(popupItems(logic, conversion, fixture.context)),
              (std::vector<std::string>{"--", "Gate", "Fader"}));
    EXPECT_TRUE(popupItems(notes, conversion, fixture.context).empty());
}

TEST(OutlineCells, ACoordinateCellTellsACoordinateApartFromNoneWhateverItsLabel) {
    struct Case {
        const char* label;
        const char* shown;
    };
    // An empty label, a blank one or one equal to the no-choice dashes is replaced by the
    // identifier in brackets. Other labels are kept exactly, so the spaces around a single dash
    // survive.
    const Case cases[] = {{"", "[9]"}, {"   ", "[9]"}, {"--", "[9]"}, {"Truss", "Truss"}, {" - ", " - "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.label + "\"");
        CellFixture fixture;
        fixture.truss->setLabel(c.label);
        Conversion conversion(false);
        conversion.setCoordinateIdentifier(9);
        conversion.setCoordinateIdentifierRunning(9);
        const OutlineCell chosen = outlineCell(Outline::edit, coordinate, nullptr, &conversion, fixture.context);
        EXPECT_EQ(chosen.text, c.shown);
        EXPECT_EQ(chosen.selectedItem, 2);
        EXPECT_EQ(outlineCell(Outline::edit, activeCoordinate, nullptr, &conversion, fixture.context).text, c.shown);
        EXPECT_EQ(titles(popupItems(coordinate, conversion, fixture.context)),
                  (std::vector<std::string>{"--", "Stage", c.shown}));
        // Neither coordinate has identifier 5, so both cells show plain dashes. This is the text
        // that a real coordinate labelled with dashes must not produce.
        conversion.setCoordinateIdentifier(5);
        conversion.setCoordinateIdentifierRunning(5);
        EXPECT_EQ(outlineCell(Outline::edit, coordinate, nullptr, &conversion, fixture.context).text, "--");
        EXPECT_EQ(outlineCell(Outline::edit, activeCoordinate, nullptr, &conversion, fixture.context).text, "--");
    }
}

}  // namespace
}  // namespace pelomar
