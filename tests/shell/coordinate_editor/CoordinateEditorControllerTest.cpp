/*
 * Exercises the coordinate table's controller without a real window. A test fills the show through
 * given(), sets the selection or the clicked row, calls an editor action, and then compares the
 * coordinates with the recorded engine calls, saves, alerts and log lines. Those records
 * accumulate, so tests call forget() or skipLines() after their setup to look at one action alone.
 * The second half derives its fixture from the first and covers copying, pasting and dragging,
 * where coordinates travel as text made of their unique identifiers.
 */
#include "shell/coordinate_editor/CoordinateEditorController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CoordinateEditorFakes.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using CoordinateRows = std::vector<std::size_t>;
using Lines = std::vector<std::string>;
using SystemType = InputSystemType;
using Column = CoordinateColumn;

// Coordinates hold an axis's system as a plain integer, and the popup columns commit the same
// number, so both setters and commits go through this.
constexpr std::int64_t rawSystem(SystemType type) { return static_cast<std::int64_t>(type); }

struct RecordingEditorView final : CoordinateEditorView {
    void setRotationColumnsHidden(bool hidden) override { hiddenCalls.push_back(hidden); }
    void scrollToRow(std::size_t row) override { scrolled.push_back(row); }
    // Keeps each call in order, so a test can check the sequence of hiding and showing as well as
    // the final state.
    std::vector<bool> hiddenCalls;
    CoordinateRows scrolled;
};

class CoordinateEditorTest : public CoordinateEditorFixture {
protected:
    // The settings lines written since the last call.
    Lines newLines() {
        const auto all = log.messages();
        // The log hands back its whole list each time, so seen marks where the last read ended.
        // The std::min keeps the start inside the list: with seen at 5 and only 3 messages the
        // result is empty, not an iterator past the end.
        Lines fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    void skipLines() { (void)newLines(); }

    LogFolderFixture log;
    std::size_t seen = 0;
};

TEST_F(CoordinateEditorTest, AddInsertsAfterTheRowsActedOnWithTheFirstFreeNumber) {
    struct Case {
        const char* name;
        CoordinateRows selected;
        std::optional<std::size_t> clicked;
        std::size_t at;
    };
    // A new row goes below the last row acted on: rows 2 and 5 give index 6. A clicked row outside
    // the selection replaces it, so row 3 gives index 4. With neither, the eight rows put it at
    // index 8.
    const Case cases[] = {
        {"no selection: the end", {}, std::nullopt, 8},
        {"rows 2 and 5", {2, 5}, std::nullopt, 6},
        {"right-click on unselected row 3", {2, 5}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Number 3 is the gap in this list, so the first free number differs from both the count
        // and the highest number plus one.
        given({1, 2, 4, 5, 6, 7, 8, 9});
        editor->selectRows(c.selected);
        editor->setClickedRow(c.clicked);
        editor->addCoordinate();

        ASSERT_EQ(coordinates().size(), 9u);
        EXPECT_EQ(coordinates()[c.at]->identifier(), 3);
        // The table row and the show's entry at this place must be the same coordinate, or later
        // edits would land on the wrong one.
        EXPECT_EQ(row(c.at), coordinates()[c.at]);
        EXPECT_EQ(editor->selectedRows(), CoordinateRows{c.at});
        for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(coordinates()[i]->order(), static_cast<std::int64_t>(i));
        // ElementsAre also checks the order: the engine sorts its coordinates before it hears
        // about the new one.
        EXPECT_THAT(engine.calls, ElementsAre("sortCoordinates", "coordinateAdded 3"));
        EXPECT_FALSE(store.saves.empty());
    }
}

TEST_F(CoordinateEditorTest, AddRefusesWithAMessageWhenEveryNumberIsTaken) {
    std::vector<std::int64_t> all;
    // Fills the whole range from 1 to 1000, leaving no number to hand out. The refusal must then
    // leave the show, the engine and the store untouched.
    for (std::int64_t n = 1; n <= 1000; ++n) all.push_back(n);
    given(all);
    editor->addCoordinate();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, CoordinateEditorController::kAddRefusedTitle);
    EXPECT_EQ(coordinates().size(), 1000u);
    EXPECT_THAT(engine.calls, IsEmpty());
    EXPECT_EQ(store.saves.size(), 0u);
}

TEST_F(CoordinateEditorTest, OffsetsAndMultipliersTakeOnlyTextThatReadsAsAFiniteNumber) {
    struct Case {
        Column column;
        const char* text;
        const char* shown;
        Lines calls;
    };
    // Rotation offsets wrap into the range above -180 up to and including 180: 270 - 360 = -90,
    // 540 - 360 = 180, and -180 becomes 180. A plain offset keeps 270. 1e400 is too large for a
    // double, so it is refused like inf. A multiplier asks for output but reports no offset
    // change.
    const Case cases[] = {
        {Column::xOffset, "abc", "0.0", {}},
        {Column::xOffset, "nan", "0.0", {}},
        {Column::xOffset, "inf", "0.0", {}},
        {Column::xOffset, "1e400", "0.0", {}},
        {Column::xOffset, "++5", "0.0", {}},
        {Column::xOffset, "270", "270.0", {"offsetChanged 1 x", "requestOutput psn2"}},
        {Column::xRotOffset, "270", "-90.0", {"offsetChanged 1 xRot", "requestOutput psn2"}},
        {Column::xRotOffset, "540", "180.0", {"offsetChanged 1 xRot", "requestOutput psn2"}},
        {Column::xRotOffset, "-180", "180.0", {"offsetChanged 1 xRot", "requestOutput psn2"}},
        {Column::xMultiplier, "2.5", "2.5", {"requestOutput psn2"}},
        {Column::xMultiplier, "nan", "1.0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(columnIdentifier(c.column)) + " " + c.text);
        given({1});
        // Set directly on the coordinate rather than by a commit, so that the calls compared below
        // come from the number alone.
        row(0)->setXSystem(rawSystem(SystemType::psn2));
        row(0)->setXRotSystem(rawSystem(SystemType::psn2));
        editor->commit(0, c.column, QString(c.text));
        EXPECT_EQ(editor->table().data(editor->table().index(0, static_cast<int>(c.column))).toString().toStdString(),
                  c.shown);
        EXPECT_EQ(engine.calls, c.calls);
        // One save is expected in every case, including those where the text was refused and the
        // old value stayed.
        EXPECT_EQ(store.saves.size(), 1u);
    }
}

TEST_F(CoordinateEditorTest, ATypedValueGoesToTheRowItWasTypedIn) {
    given({1, 2, 3, 4});
    // Row 1 is selected but row 3 is edited, so typed text that followed the selection would
    // rename C2 instead.
    editor->selectRows({1});
    editor->commit(3, Column::label, QString("Spot"));
    EXPECT_EQ(row(3)->label(), "Spot");
    EXPECT_EQ(row(1)->label(), "C2");
    EXPECT_THAT(engine.calls, ElementsAre("coordinateChanged 4"));
}

TEST_F(CoordinateEditorTest, AControlActsOnTheSelectionAsItWasWhenPressedOrOnItsRowAlone) {
    given({1, 2, 3, 4});
    editor->selectRows({1, 2});
    // A row outside the selection: that coordinate alone.
    editor->cellPressed(3);
    editor->commit(3, Column::rotationScheme, QVariant::fromValue<qlonglong>(rawValue(RotationScheme::xyz)));
    EXPECT_EQ(row(3)->rotationScheme(), RotationScheme::xyz);
    // Row 1 was selected during that commit, yet it keeps its scheme because the pressed row lay
    // outside the selection.
    EXPECT_EQ(row(1)->rotationScheme(), RotationScheme::zyx);
    // A selected row: the selection, even once the click has left that row selected alone.
    editor->cellPressed(1);
    editor->selectRows({1});
    editor->commit(1, Column::rotationScheme, QVariant::fromValue<qlonglong>(rawValue(RotationScheme::yxz)));
    EXPECT_EQ(row(1)->rotationScheme(), RotationScheme::yxz);
    // Row 2 is no longer selected at this point, so it can have changed only through the selection
    // remembered by cellPressed().
    EXPECT_EQ(row(2)->rotationScheme(), RotationScheme::yxz);
    EXPECT_EQ(row(0)->rotationScheme(), RotationScheme::zyx);
    EXPECT_EQ(row(3)->rotationScheme(), RotationScheme::xyz);
}

TEST_F(CoordinateEditorTest, AnInputTypeChangeSetsTheAxisUpForItsType) {
    struct Case {
        SystemType type;
        const char* identifier;
        const char* variable;
    };
    // Each type brings its own starting identifier and variable, for example 101 with Axis for
    // mardeck and 1/1/1 with X for otp. The world starts at 0 for each of them.
    const Case cases[] = {
        {SystemType::enNet14, "1", "Axis"}, {SystemType::foy, "1", "X"},     {SystemType::mardeck, "101", "Axis"},
        {SystemType::otp, "1/1/1", "X"},    {SystemType::sAcn, "0", "Axis"}, {SystemType::user, "0", "X"},
        {SystemType::psn1, "1", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(displayName(c.type)));
        given({1});
        editor->commit(0, Column::ySystem, QVariant::fromValue<qlonglong>(rawSystem(c.type)));
        const auto& coordinate = *row(0);
        EXPECT_EQ(coordinate.ySystem(), rawSystem(c.type));
        EXPECT_EQ(coordinate.yIdentifier(), c.identifier);
        EXPECT_EQ(coordinate.yVariableIdentifier(), c.variable);
        EXPECT_EQ(coordinate.yWorld(), "0");
        // Only the y axis has a system in this coordinate, so the dimensions are worked out as
        // oneY.
        EXPECT_EQ(coordinate.dimensions(), Dimensions::oneY);
        // The request for output names the newly chosen type, so the system must already be stored
        // when it is made. Sorting comes last.
        EXPECT_THAT(engine.calls, ElementsAre("offsetChanged 1 y", "requestOutput " + std::string(caseName(c.type)),
                                              "sortCoordinates"));
        EXPECT_EQ(store.saves.size(), 1u);
    }
}

TEST_F(CoordinateEditorTest, NoneResetsTheAxisAndTheSameTypeChangesNothingYetStores) {
    given({1});
    auto coordinate = row(0);
    // The axis gets values away from their defaults, so each reset below is a visible change.
    coordinate->setYRotSystem(rawSystem(SystemType::psn2));
    coordinate->setYRotOffset(5);
    coordinate->setYRotMultiplier(2);
    coordinate->setYRotFormat(RotationFormat::radians);
    skipLines();
    editor->commit(0, Column::yRotSystem, QVariant::fromValue<qlonglong>(rawSystem(SystemType::none)));
    EXPECT_EQ(coordinate->yRotOffset(), 0);
    EXPECT_EQ(coordinate->yRotMultiplier(), 1.0);
    EXPECT_EQ(coordinate->yRotFormat(), RotationFormat::degrees);
    const std::string prefix = "[Settings] [Coordinate] \"C1\" (1) : ";
    // The lines show the order of the reset: offset, multiplier and format go back before the
    // system itself changes, then the variable, identifier and world follow. The system is logged
    // by its raw number, the format by its name. With no rotation axis in use, the dimensions read
    // threeXYZ.
    EXPECT_THAT(newLines(), ElementsAre(prefix + "YRotOffset : \"0.0\"", prefix + "YRotMultiplier : \"1.0\"",
                                        prefix + "YRotFormat : \"degrees\"", prefix + "YRotSystem : \"9999\"",
                                        prefix + "YRotVariableID : \"Axis\"", prefix + "YRotIdentifier : \"0\"",
                                        prefix + "YRotWorld : \"0\"", prefix + "Rotation Dimensions : \"threeXYZ\""));

    forget();
    editor->commit(0, Column::yRotSystem, QVariant::fromValue<qlonglong>(rawSystem(SystemType::none)));
    EXPECT_THAT(newLines(), IsEmpty());
    // Choosing the same type again still requests output, sorts and saves. Only the reset is
    // skipped, so no offsetChanged appears and nothing is logged.
    EXPECT_THAT(engine.calls, ElementsAre("requestOutput none", "sortCoordinates"));
    EXPECT_EQ(store.saves.size(), 1u);

    // OSC is offered greyed out and never taken.
    editor->commit(0, Column::xSystem, QVariant::fromValue<qlonglong>(rawSystem(SystemType::osc)));
    EXPECT_EQ(coordinate->xSystem(), rawSystem(SystemType::none));
}

TEST_F(CoordinateEditorTest, VariablesIdentifiersAndFormatsComeFromTheRowsMenus) {
    given({1});
    auto coordinate = row(0);
    // The two axes get different types because the menus depend on the type: x is used for the
    // variable, xRot for the identifier and the format.
    editor->commit(0, Column::xSystem, QVariant::fromValue<qlonglong>(rawSystem(SystemType::psn2)));
    editor->commit(0, Column::xRotSystem, QVariant::fromValue<qlonglong>(rawSystem(SystemType::user)));
    forget();
    editor->commit(0, Column::xVariable, QString("Z Rot"));
    EXPECT_EQ(coordinate->xVariableIdentifier(), "Z Rot");
    EXPECT_THAT(engine.calls, ElementsAre("offsetChanged 1 x", "requestOutput psn2", "sortCoordinates"));
    editor->commit(0, Column::xVariable, QString("Axis"));  // not in this type's menu
    EXPECT_EQ(coordinate->xVariableIdentifier(), "Z Rot");

    // "--" stores "0"; a user input system the menu does not offer changes nothing.
    editor->commit(0, Column::xRotIdentifier, QVariant::fromValue<qlonglong>(0));
    EXPECT_EQ(coordinate->xRotIdentifier(), "0");
    // The identifier is already "0" here, so storing the number that is not offered would show as
    // "1001".
    editor->commit(0, Column::xRotIdentifier, QVariant::fromValue<qlonglong>(1001));
    EXPECT_EQ(coordinate->xRotIdentifier(), "0");

    editor->commit(0, Column::xRotFormat, QVariant::fromValue<qlonglong>(1));
    EXPECT_EQ(coordinate->xRotFormat(), RotationFormat::radians);
}

// An empty sAcn identifier becomes "0", the same value a freshly chosen sAcn axis gets, while the
// enNet14 axis keeps "left" although that is no number. The single save belongs to the reload.
TEST_F(CoordinateEditorTest, TheReloadRepairsIdentifierPopupsThatNameNoNumber) {
    given({1});
    row(0)->setXSystem(rawSystem(SystemType::sAcn));
    row(0)->setXIdentifier("");
    row(0)->setZSystem(rawSystem(SystemType::enNet14));
    row(0)->setZIdentifier("left");
    editor->reload();
    EXPECT_EQ(row(0)->xIdentifier(), "0");
    EXPECT_EQ(row(0)->zIdentifier(), "left");
    EXPECT_EQ(store.saves.size(), 1u);
}

TEST_F(CoordinateEditorTest, SchemesAreLoggedByCaseNameAndAnUnchangedOneWritesNothing) {
    given({1});
    skipLines();
    editor->commit(0, Column::rotationScheme, QVariant::fromValue<qlonglong>(rawValue(RotationScheme::xyz)));
    EXPECT_THAT(newLines(), ElementsAre("[Settings] [Coordinate] \"C1\" (1) : RotationScheme : \"xyz\""));
    editor->commit(0, Column::rotationScheme, QVariant::fromValue<qlonglong>(rawValue(RotationScheme::xyz)));
    EXPECT_THAT(newLines(), IsEmpty());
}

TEST_F(CoordinateEditorTest, RotationColumnsShowWhileSomeCoordinateUsesRotation) {
    given({1, 2});
    RecordingEditorView view;
    editor->setView(&view);
    // Two rotation axes get different systems and z stays at none, so the output requests below
    // show one entry for each axis in x, y, z order.
    row(0)->setXRotSystem(rawSystem(SystemType::psn2));
    row(0)->setYRotSystem(rawSystem(SystemType::otp));
    editor->reload();
    editor->commit(0, Column::useRotation, Qt::Checked);
    EXPECT_TRUE(row(0)->usesRotation());
    EXPECT_THAT(engine.only("offsetChanged"),
                ElementsAre("offsetChanged 1 xRot", "offsetChanged 1 yRot", "offsetChanged 1 zRot"));
    EXPECT_THAT(engine.only("requestOutput"),
                ElementsAre("requestOutput psn2", "requestOutput otp", "requestOutput none"));
    editor->commit(0, Column::useRotation, Qt::Unchecked);
    // The first true comes before the coordinate uses rotation, the false from checking the box,
    // and the last true from unchecking it.
    EXPECT_THAT(view.hiddenCalls, ElementsAre(true, false, true));

    int hidden = 0;
    // A bool adds as 0 or 1, so this counts the rotation columns: 22 is 3 axes times 7 columns,
    // plus the scheme.
    for (std::size_t i = 0; i < kCoordinateColumnCount; ++i) hidden += isRotationColumn(static_cast<Column>(i));
    EXPECT_EQ(hidden, 22) << "the rotation axes' columns and the scheme";
    EXPECT_FALSE(isRotationColumn(Column::useRotation));
}

TEST_F(CoordinateEditorTest, RenumberingTakesOnlyAFreeNumberFrom1To1000) {
    given({1, 2});
    // "1" is refused although it is this row's own number, because it counts as taken, as does
    // "2". A leading plus is accepted, but spaces on either side are not.
    const struct {
        const char* text;
        bool taken;
    } cases[] = {{"", false},   {" 5", false}, {"5 ", false}, {"12a", false}, {"1001", false}, {"0", false},
                 {"-3", false}, {"2", false},  {"1", false},  {"+5", true},   {"5", true},     {"1000", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(editor->acceptableIdentifierText(c.text), c.taken);
        // Repeated in each round with text that is not acceptable. The check after the loop shows
        // that renumber() refuses it too, so the rule does not rest on the caller asking first.
        editor->renumber(row(0)->uniqueIdentifier(), " 7");
    }
    EXPECT_EQ(row(0)->identifier(), 1);

    auto follower = std::make_shared<Conversion>(false);
    follower->setCoordinateIdentifier(1);
    // The running number starts at 2, unlike the stored 1, so the test can see that both are moved
    // to 5.
    follower->setCoordinateIdentifierRunning(2);
    auto other = std::make_shared<Conversion>(false);
    other->setCoordinateIdentifier(2);
    auto [pan, tilt] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    // Both halves of the pair hold their own source number, so renumbering has to reach each of
    // them or they would aim at different coordinates.
    pan->conversion3D()->setSourceCoordinateIdentifier(1);
    tilt->conversion3D()->setSourceCoordinateIdentifier(1);
    show.setConversions({follower, other, pan, tilt});
    forget();

    editor->renumber(row(0)->uniqueIdentifier(), "+5");
    EXPECT_EQ(row(0)->identifier(), 5);
    EXPECT_EQ(follower->coordinateIdentifier(), 5);
    EXPECT_EQ(follower->coordinateIdentifierRunning(), 5);
    EXPECT_EQ(other->coordinateIdentifier(), 2);
    EXPECT_EQ(pan->conversion3D()->sourceCoordinateIdentifier(), 5);
    EXPECT_EQ(tilt->conversion3D()->sourceCoordinateIdentifier(), 5);
    // The engine hears of the change under the new number, so the coordinate must already carry 5
    // when the call is made.
    EXPECT_THAT(engine.only("coordinateChanged"), ElementsAre("coordinateChanged 5"));
}

TEST_F(CoordinateEditorTest, RenumberingConcernsExactlyOneRowActedOn) {
    given({1, 2, 3});
    editor->selectRows({0, 1});
    // Two selected rows give no single target, so the result is null. A clicked row outside the
    // selection is a target by itself.
    EXPECT_EQ(editor->renumberTarget(), nullptr);
    editor->setClickedRow(2);
    EXPECT_EQ(editor->renumberTarget(), row(2));
}

TEST_F(CoordinateEditorTest, RemovalAsksThenTellsTheEngineWhileTheShowStillHoldsEach) {
    given({1, 2, 3, 4, 5});
    editor->selectRows({2, 3});
    std::vector<bool> heldWhenTold;
    // Runs at the moment the engine is told and looks for the coordinate by address in the show.
    // Taking it out of the show first would record false.
    engine.onRemoved = [this, &heldWhenTold](const Coordinate& c) {
        const auto all = coordinates();
        heldWhenTold.push_back(std::any_of(all.begin(), all.end(), [&](const auto& each) { return each.get() == &c; }));
    };
    skipLines();
    alerts.answer("Remove");
    editor->removeCoordinates();

    EXPECT_EQ(alerts.shown.back().title, "Remove coordinates?");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 5}));
    // The selection moves to the row above the first removed one: rows 2 and 3 went, so row 1 is
    // selected.
    EXPECT_EQ(editor->selectedRows(), CoordinateRows{1});
    EXPECT_THAT(engine.only("coordinateRemoved"), ElementsAre("coordinateRemoved 3", "coordinateRemoved 4"));
    EXPECT_THAT(heldWhenTold, ElementsAre(true, true));
    // The remaining orders close up to 0, 1, 2 without a gap.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(coordinates()[i]->order(), static_cast<std::int64_t>(i));
    EXPECT_THAT(newLines(), ElementsAre("[User] [Button] Remove Coordinate",
                                        "[User] [Action] Remove Coordinates indexes 2 indexes"));

    // Cancelled: only the button line.
    editor->removeCoordinates();
    EXPECT_THAT(newLines(), ElementsAre("[User] [Button] Remove Coordinate"));
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 5}));
}

TEST_F(CoordinateEditorTest, ARightClickedRowGoesAloneUnderThePluralQuestion) {
    given({1, 2, 3, 4});
    editor->selectRows({0, 1});
    // Row 3 lies outside the selection, so it is removed alone and rows 0 and 1 stay. The question
    // keeps its plural wording even for one coordinate.
    editor->setClickedRow(3);
    alerts.answer("Remove");
    editor->removeCoordinates();
    EXPECT_EQ(alerts.shown.back().title, "Remove coordinates?");
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(CoordinateEditorTest, RemovingTheTopRowLeavesNothingSelectedAndNoZonesShown) {
    given({1, 2, 3});
    Zone::make(row(0)->rootZone(), 0, true, Dimensions::threeXYZ);
    editor->selectRows({0});
    // The zone list must show the selected coordinate's zone first, otherwise the 0 rows at the
    // end would prove nothing.
    ASSERT_EQ(editor->zones().model().rowCount(), 1);
    alerts.answer("Remove");
    editor->removeCoordinates();
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{2, 3}));
    // There is no row above the top one to move to, so the selection ends up empty, and the zone
    // list empties with it.
    EXPECT_THAT(editor->selectedRows(), IsEmpty());
    EXPECT_EQ(editor->zones().model().rowCount(), 0);
}

TEST_F(CoordinateEditorTest, ARemovedCoordinatesNumberLeavesNoThreeDSourceAimedAtIt) {
    given({1, 2});
    auto [pan, tilt] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    pan->conversion3D()->setSourceCoordinateIdentifier(2);
    tilt->conversion3D()->setSourceCoordinateIdentifier(2);
    show.setConversions({pan, tilt});
    editor->selectRows({1});
    alerts.answer("Remove");
    editor->removeCoordinates();
    // 0 means no source here. A leftover 2 would aim the pair at the next coordinate that receives
    // that number.
    EXPECT_EQ(pan->conversion3D()->sourceCoordinateIdentifier(), 0);
    EXPECT_EQ(tilt->conversion3D()->sourceCoordinateIdentifier(), 0);

    // The number is free again; the pair stays unaimed.
    editor->addCoordinate();
    EXPECT_EQ(numbers(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(pan->conversion3D()->sourceCoordinateIdentifier(), 0);
}

TEST_F(CoordinateEditorTest, TheEditorIsTheEnginesCoordinateDelegate) {
    given({1});
    EXPECT_EQ(engine.delegate.lock(), editor);
    // Drops the fixture's own pointer. The delegate then expires, which shows that the engine
    // observes the editor without keeping it alive.
    editor.reset();
    EXPECT_EQ(engine.delegate.lock(), nullptr);
}

}  // namespace
}  // namespace pelomar::test

namespace pelomar::test {
namespace {

using CoordinateLabels = std::vector<std::string>;

class CoordinateCopyTest : public CoordinateEditorTest {
protected:
    // Copies keep the label of their original, so labels in list order show both where a copy
    // landed and what it was made from.
    CoordinateLabels labels() const {
        CoordinateLabels result;
        for (const auto& c : coordinates()) result.push_back(c->label());
        return result;
    }
    std::vector<std::string> userLines() const {
        std::vector<std::string> result;
        for (const std::string& line : log.messages())
            if (line.rfind("[User] ", 0) == 0) result.push_back(line);
        return result;
    }
};

TEST_F(CoordinateCopyTest, CopyTakesTheRowsActedOnInListOrderAsUpperCaseIdentifiers) {
    given({1, 2, 3});
    // Selected in reverse on purpose: the text must still name row 0 before row 2.
    editor->selectRows({2, 0});
    editor->copyCoordinates();
    const std::string text = *pasteboard.string();
    EXPECT_EQ(text, row(0)->uniqueIdentifier().toString() + "," + row(2)->uniqueIdentifier().toString());
    EXPECT_EQ(text, QString::fromStdString(text).toUpper().toStdString());
    editor->setClickedRow(1);
    editor->copyCoordinates();
    EXPECT_EQ(*pasteboard.string(), row(1)->uniqueIdentifier().toString());
}

TEST_F(CoordinateCopyTest, PastingTwiceGivesFreshCopiesWithTheNextFreeNumbersJoiningTheEngineOnce) {
    given({1, 2, 4});
    auto zone = Zone::make(row(1)->rootZone(), 0, true, Dimensions::threeXYZ);
    auto desk = std::make_shared<ZoneAction>();
    desk->setControlUniverse(7);
    desk->setDeskControl(true);
    zone->setActions({desk});
    // Counts the original's use of universe 7 once, since the action was put on the zone directly.
    // Each paste adds one more, giving the 3 checked below.
    engine.registry.addReceiveUniverse(7);  // the source joined the show before

    editor->selectRows({1});
    editor->copyCoordinates();
    // With nothing selected the first copy goes to the end, index 3, and becomes the selection.
    // The second paste therefore lands behind it at index 4.
    editor->selectRows({});
    editor->pasteCoordinates();
    editor->pasteCoordinates();
    // Numbers 1, 2 and 4 are in use, so the first copy takes 3 and the second takes 5.
    EXPECT_THAT(numbers(), ElementsAre(1, 2, 4, 3, 5));
    EXPECT_THAT(labels(), ElementsAre("C1", "C2", "C4", "C2", "C2"));
    EXPECT_NE(coordinates()[3]->uniqueIdentifier(), coordinates()[1]->uniqueIdentifier());
    EXPECT_NE(coordinates()[4]->uniqueIdentifier(), coordinates()[3]->uniqueIdentifier());
    // The zones must be copied too. Sharing them would let an edit of the copy change the
    // original.
    EXPECT_NE(coordinates()[3]->rootZone()->zones()[0], zone);
    EXPECT_EQ(editor->selectedRows(), CoordinateRows{4});
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(coordinates()[i]->order(), static_cast<std::int64_t>(i));
    EXPECT_THAT(engine.only("coordinateAdded"), ElementsAre("coordinateAdded 3", "coordinateAdded 5"));
    EXPECT_EQ(engine.registry.openObservers(), (std::map<std::uint16_t, int>{{7, 3}}));

    // Every coordinate with the action leaves: its universe is released to zero.
    alerts.answer("Remove");
    // These rows are the original C2 and its two copies, so the count for universe 7 goes from 3
    // back to nothing.
    editor->selectRows({1, 3, 4});
    editor->removeCoordinates();
    EXPECT_THAT(numbers(), ElementsAre(1, 4));
    EXPECT_TRUE(engine.registry.openObservers().empty());
}

TEST_F(CoordinateCopyTest, OnlyPiecesThatAreIdentifiersPasteAndAPasteNeedingTooManyNumbersIsRefused) {
    given({1, 2});
    // The pieces are split at commas and not trimmed: the space before the second identifier
    // spoils it, so only the copy of C1 appears.
    pasteboard.setString("junk," + row(0)->uniqueIdentifier().toString() + ", " + row(1)->uniqueIdentifier().toString());
    editor->pasteCoordinates();
    EXPECT_THAT(labels(), ElementsAre("C1", "C2", "C1"));

    std::vector<std::int64_t> all;
    // Leaves 1000 as the only free number. Two copies need two numbers, so that paste is refused
    // whole and not cut down to one, while the single copy afterwards fits.
    for (std::int64_t n = 1; n <= 999; ++n) all.push_back(n);
    given(all);
    editor->selectRows({0, 1});
    editor->copyCoordinates();
    editor->pasteCoordinates();
    EXPECT_EQ(coordinates().size(), 999u);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, CoordinateEditorController::kPasteRefusedTitle);
    editor->selectRows({0});
    editor->copyCoordinates();
    editor->pasteCoordinates();
    EXPECT_EQ(coordinates().size(), 1000u);
    // The copy follows the selected row 0, so it sits at index 1 with number 1000.
    EXPECT_EQ(coordinates()[1]->identifier(), 1000);
}

TEST_F(CoordinateCopyTest, ADropMovesTheDraggedCoordinatesAndForeignTextMovesNothing) {
    struct Case {
        std::size_t drop;
        CoordinateLabels order;
        const char* line;
    };
    // drop counts positions in the list before the move, while the logged index counts them once
    // the dragged rows are taken out. Dropping at 4 passes both dragged rows, so 4 - 2 = 2.
    // Dropping at 2 passes only row 1, so 2 - 1 = 1.
    const Case cases[] = {
        {2, {"C1", "C2", "C4", "C3", "C5"}, "[User] [Action] Move Coordinates from indexes [1, 3] -> index 1"},
        {4, {"C1", "C3", "C2", "C4", "C5"}, "[User] [Action] Move Coordinates from indexes [1, 3] -> index 2"},
        {5, {"C1", "C3", "C5", "C2", "C4"}, "[User] [Action] Move Coordinates from indexes [1, 3] -> index 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        given({1, 2, 3, 4, 5});
        skipLines();
        EXPECT_TRUE(editor->dropCoordinates({row(1)->uniqueIdentifier().toString(), row(3)->uniqueIdentifier().toString()},
                                            c.drop));
        EXPECT_EQ(labels(), c.order);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(coordinates()[i]->order(), static_cast<std::int64_t>(i));
            // The table must follow the new order as well, or its rows would no longer match the
            // show's coordinates.
            EXPECT_EQ(row(i), coordinates()[i]);
        }
        EXPECT_THAT(newLines(), ::testing::Contains(c.line));
        EXPECT_THAT(engine.calls, ::testing::Contains("sortCoordinates"));
    }
    given({1, 2});
    skipLines();
    // A drop that names no known coordinate still reports success, saves and logs an empty index
    // list. Only the order stays as it was.
    EXPECT_TRUE(editor->dropCoordinates({"not an identifier"}, 0));
    EXPECT_THAT(labels(), ElementsAre("C1", "C2"));
    EXPECT_FALSE(store.saves.empty());
    EXPECT_THAT(newLines(), ::testing::Contains("[User] [Action] Move Coordinates from indexes [] -> index 0"));
}

}  // namespace
}  // namespace pelomar::test
