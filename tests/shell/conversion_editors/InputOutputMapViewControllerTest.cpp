/*
 * Tests the editor for map conversions, from opening it to each kind of input: typed offsets and
 * levels, arrow keys, popups, check boxes and table cells. An action goes into the editor, and the
 * tests follow it to the conversion, the view, the log and the save counter. Settings must be in
 * place before open() where a test checks what opening shows. Input that is refused still counts
 * as handled, is logged and saves the show, unless the conversion has left the show.
 */
#include "shell/conversion_editors/InputOutputMapViewController.h"

#include <algorithm>
#include <limits>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "shell/ports/Pasteboard.h"
#include "support/QtCoreTestApplication.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

// The fixture is itself the map point table handed to the editor, so `selected` in the tests is
// the table's selection.
class MapEditorTest : public ::testing::Test, public test::EditorFixture, public test::RecordingMapPointTable {
protected:
    MapEditorTest() {
        test::qtCoreApplication();
        conversion->setConversionType(ConversionType::map);
        conversion->setDimensions(Dimensions::oneX);
        offerVariables({test::sacnVariable(3, "Fader"), test::sacnVariable(7, "Slider")});
    }

    // Builds a fresh editor on each call, so a test can change the conversion and open again. The
    // conversion, show and store carry over.
    InputOutputMapViewController& open() {
        editor = std::make_unique<InputOutputMapViewController>(view, *this, editorHandover(conversion, show),
                                                                services(),
                                                                InputOutputMapViewController::TableServices{alerts, pasteboard});
        // Checks the model against Qt's rules for item models and aborts on a breach. It is
        // attached before viewDidLoad so that the changes made while loading are watched too.
        tester = std::make_unique<QAbstractItemModelTester>(&editor->points().model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        editor->viewDidLoad();
        return *editor;
    }

    test::RecordingInputOutputView view;
    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    std::unique_ptr<InputOutputMapViewController> editor;
    // Declared after the editor so that it is destroyed first, while the model it watches still
    // exists.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(MapEditorTest, OpeningShowsTheControlsTheMapHas) {
    struct Case {
        const char* name;
        ConversionType type;
        Dimensions dimensions;
        OutputSystemType output;
        std::array<bool, 3> offsets;  // X, Z, Y enabled
        bool intensityControls;
        bool integerEnabled;
        const char* title;
        const char* advisory;
    };
    // The offset controls follow the dimensions, so twoXZ enables X and Z. The whole-number box is
    // there for map but disabled with sACN output; the intensity map hides it and shows the time
    // controller and inhibit level instead.
    const Case cases[] = {
        {"oneY", ConversionType::map, Dimensions::oneY, OutputSystemType::osc, {false, false, true}, false, true,
         "Input / Output Map", "Output: All values allowed"},
        {"threeXYZ", ConversionType::map, Dimensions::threeXYZ, OutputSystemType::osc, {true, true, true}, false,
         true, "Input / Output Map", "Output: All values allowed"},
        {"sACN", ConversionType::map, Dimensions::twoXZ, OutputSystemType::sAcn, {true, true, false}, false, false,
         "Input / Output Map", "Output: All values allowed"},
        {"intensity", ConversionType::mapIntensity, Dimensions::oneX, OutputSystemType::osc, {true, false, false},
         true, false, "Input / Output Intens Map", "Output: Proportionate (percentage) intensity values (0-100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion->setConversionType(c.type);
        conversion->setDimensions(c.dimensions);
        conversion->setOutputSystemType(c.output);
        // Off, because a whole-number conversion would show another advisory than the ones in the
        // table.
        conversion->setIntegerOutput(false);
        conversion->setTimeController(7);
        open();
        ASSERT_TRUE(view.state);
        const ArrayEditorState& state = *view.state;
        EXPECT_EQ(state.title, c.title);
        EXPECT_EQ(state.advisory, c.advisory);
        EXPECT_EQ(state.field(ArrayField::inputXOffset).enabled, c.offsets[0]);
        EXPECT_EQ(state.field(ArrayField::inputZOffset).enabled, c.offsets[1]);
        EXPECT_EQ(state.field(ArrayField::inputYOffset).enabled, c.offsets[2]);
        EXPECT_EQ(state.popup(ArrayPopup::inputXOffsetController).enabled, c.offsets[0]);
        EXPECT_EQ(state.popup(ArrayPopup::timeController).hidden, !c.intensityControls);
        EXPECT_EQ(state.field(ArrayField::inhibitLevel).hidden, !c.intensityControls);
        EXPECT_EQ(state.check(ArrayCheck::integerOutput).hidden, c.intensityControls);
        EXPECT_EQ(state.check(ArrayCheck::integerOutput).enabled, c.integerEnabled);
        EXPECT_TRUE(state.check(ArrayCheck::linear).enabled);
        // Variable 7 is item 2, after "--" and Fader.
        EXPECT_EQ(state.popupItems[static_cast<std::size_t>(ArrayPopup::timeController)], 2);
    }
    EXPECT_TRUE(logged("[System] [Display] Input Output Map, Conversion: " + conversion->logContext()));
    // Opening shows and logs but saves nothing, even after five settings were changed beforehand.
    EXPECT_EQ(store.count(), 0u);
}

TEST_F(MapEditorTest, OffsetAndInhibitEntries) {
    struct Case {
        ArrayField field;
        double stored;
        const char* text;
        double expected;
    };
    // For an offset, "++2.5" adds to the stored value (1 + 2.5 = 3.5) and "--1" subtracts (1 - 1 =
    // 0), while "-1" replaces it. Text that is no finite number leaves it as it was. The inhibit
    // level takes 0 to 100 with both ends included and knows no "++": "++5" keeps 20 and does not
    // give 25.
    const Case cases[] = {
        {ArrayField::inputXOffset, 1, "++2.5", 3.5},  {ArrayField::inputXOffset, 1, "--1", 0},
        {ArrayField::inputXOffset, 1, "-1", -1},      {ArrayField::inputXOffset, 1, "abc", 1},
        {ArrayField::inputYOffset, 1, "nan", 1},      {ArrayField::inhibitLevel, 20, "150", 20},
        {ArrayField::inhibitLevel, 20, "-1", 20},     {ArrayField::inhibitLevel, 20, "++5", 20},
        {ArrayField::inhibitLevel, 20, "0", 0},       {ArrayField::inhibitLevel, 20, "100", 100},
    };
    conversion->setConversionType(ConversionType::mapIntensity);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All three get the stored value, so a row can name whichever field it wants.
        conversion->setInputXOffset(c.stored);
        conversion->setInputYOffset(c.stored);
        conversion->setInhibitLevel(c.stored);
        const std::size_t saves = store.count();
        // Counted after the setters above, which can write change lines of their own.
        const std::size_t inhibitLines = countLogged("[Settings] [Conversion] " + conversion->logContext() + " : InhibitLevel");
        EXPECT_TRUE(editor->commitTextEntry(c.field, c.text));
        const double stored = c.field == ArrayField::inhibitLevel ? conversion->inhibitLevel()
                              : c.field == ArrayField::inputXOffset ? conversion->inputXOffset()
                                                                     : conversion->inputYOffset();
        EXPECT_EQ(stored, c.expected);
        // The field shows the stored value again, so a refused text does not stay on screen.
        EXPECT_EQ(view.text(c.field), arrayFieldText(*conversion, c.field));
        // Refused or not, the entry's line is written and the show saved.
        EXPECT_TRUE(logged(std::string("[User] [Text] InputOutputOffset Entered: ") + c.text));
        EXPECT_EQ(store.count(), saves + 1);
        if (c.field == ArrayField::inhibitLevel) {
            // A change line appears only if the value really changed: none for "150", one for "0".
            EXPECT_EQ(countLogged("[Settings] [Conversion] " + conversion->logContext() + " : InhibitLevel"),
                      inhibitLines + (c.stored != c.expected ? 1 : 0));
        }
    }
}

TEST_F(MapEditorTest, ArrowKeysStepOffsetsAndAreTakenElsewhere) {
    conversion->setInputXOffset(2);
    conversion->setInhibitLevel(40);
    open();
    const std::size_t saves = store.count();
    EXPECT_TRUE(editor->nudgeField(ArrayField::inputXOffset, NudgeKey::up));
    EXPECT_TRUE(editor->nudgeField(ArrayField::inputXOffset, NudgeKey::shiftDown));
    // 2 + 1 - 0.1, compared with a tolerance because 0.1 has no exact binary form.
    EXPECT_DOUBLE_EQ(conversion->inputXOffset(), 2.9);
    EXPECT_EQ(view.text(ArrayField::inputXOffset), "2.9");
    // The key is reported as handled although it changes nothing here, and the same goes for a
    // table cell.
    EXPECT_TRUE(editor->nudgeField(ArrayField::inhibitLevel, NudgeKey::up));
    EXPECT_TRUE(editor->nudgeField(std::nullopt, NudgeKey::up));  // a table cell
    EXPECT_EQ(conversion->inhibitLevel(), 40);
    // One save for each of the four keys, including the two that had no effect.
    EXPECT_EQ(store.count(), saves + 4);

    conversion->setInputXOffset(std::numeric_limits<double>::max());
    editor->nudgeField(ArrayField::inputXOffset, NudgeKey::up);
    // At this size adding 1 is lost in rounding, so the offset stays finite.
    EXPECT_EQ(conversion->inputXOffset(), std::numeric_limits<double>::max());
}

TEST_F(MapEditorTest, PopupsStoreTheChosenVariable) {
    open();
    // Takes the item's position and the variable's number; both must fit the list, where Slider
    // with 7 is item 2.
    editor->applyControllerSelection(ArrayPopup::inputZOffsetController, 2, 7);
    EXPECT_EQ(conversion->inputZOffsetController(), 7);
    EXPECT_TRUE(logged("[User] [Popup] InputOffsetController Selected: Slider (7)"));
    editor->applyControllerSelection(ArrayPopup::timeController, 0, 0);
    EXPECT_EQ(conversion->timeController(), 0);
    EXPECT_TRUE(logged("[User] [Popup] TimeController Selected: -- (0)"));
    EXPECT_EQ(store.count(), 2u);
}

TEST_F(MapEditorTest, CheckBoxesRedrawTheTableAndKeepItsSelection) {
    conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 12.7), std::make_shared<MapPoint>(1, 0, 0, 3)});
    open();
    // Set after opening, so the check below shows that the redraw puts the selection back.
    selected = {1};
    EXPECT_EQ(editor->points().model().text(0, MapPointColumn::output), "12.7");
    editor->applyCheckbox(ArrayCheck::integerOutput, true);
    EXPECT_TRUE(conversion->integerOutput());
    // The whole-number form cuts 12.7 to 12 and does not round it up to 13.
    EXPECT_EQ(editor->points().model().text(0, MapPointColumn::output), "12");
    EXPECT_EQ(view.state->advisory, "Output: Positive whole number values (0-65535)");
    EXPECT_EQ(selected, std::vector<int>{1});
    EXPECT_TRUE(logged(changeLine("IntegerOutput", "true")));
    editor->applyCheckbox(ArrayCheck::linear, true);
    EXPECT_TRUE(conversion->linear());
    EXPECT_EQ(store.count(), 2u);
}

// A typed cell ends its editing as the fields do: the entry's line first, then the commit
// with its own change line; a refused text is logged all the same.
TEST_F(MapEditorTest, ATypedCellWritesTheEntryLineBeforeItsCommit) {
    conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 1), std::make_shared<MapPoint>(5, 0, 0, 2)});
    open();
    MapPointTableModel& model = editor->points().model();
    const std::string mapPoints = "[Settings] [Conversion] " + conversion->logContext() + " : MapPoints";
    struct Case {
        MapPointColumn column;
        const char* text;
    };
    for (const Case& c : {Case{MapPointColumn::inputX, "++10"}, Case{MapPointColumn::output, "42"},
                          Case{MapPointColumn::output, "abc"}}) {
        SCOPED_TRACE(c.text);
        // Remembers where the log ends, so that just the lines of this one edit are looked at.
        const std::size_t before = messages().size();
        const int column = c.column == MapPointColumn::inputX ? 0 : 3;
        // Output is column 3 even for a map with X alone. The check guards the numbers used here
        // against a change in the column layout.
        ASSERT_EQ(model.column(column), c.column);
        ASSERT_TRUE(model.setData(model.index(0, column), QString(c.text), Qt::EditRole));
        const std::vector<std::string> all = messages();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), std::string("[User] [Text] InputOutputOffset Entered: ") + c.text);
        // The search starts after the entry's line, and rfind with position 0 tests whether a line
        // starts with the text. A MapPoints line is expected for the refused "abc" as well.
        EXPECT_TRUE(std::any_of(lines.begin() + 1, lines.end(),
                                [&](const std::string& line) { return line.rfind(mapPoints, 0) == 0; }));
    }
    // "++10" takes the first point's X from 0 to 10, past the other point's 5, so it moves to the
    // back. The next edit of row 0 therefore reaches the point at 5, whose output becomes 42, and
    // "abc" leaves that alone.
    EXPECT_EQ(conversion->mapPoints()->back()->inputX(), 10);
    EXPECT_EQ(conversion->mapPoints()->front()->output(), 42);
}

TEST_F(MapEditorTest, AnEditorWhoseConversionLeftTheShowChangesNothing) {
    conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 1)});
    open();
    // Removed after opening, so the editor finds out when it is next used.
    show.setConversions({});
    editor->points().addMapPoint();
    editor->commitTextEntry(ArrayField::inputXOffset, "5");
    EXPECT_EQ(conversion->mapPoints()->size(), 1u);
    EXPECT_EQ(conversion->inputXOffset(), 0);
    // Unlike a refused text in a live editor, input for a conversion that has left the show does
    // not save.
    EXPECT_EQ(store.count(), 0u);
    // Two actions were tried and each may ask the view to close, so the exact number is left open.
    EXPECT_GE(view.closes, 1);
}

}  // namespace
}  // namespace pelomar
