/*
 * Exercises the array editor's controller against a recording view, checking how typed text, arrow
 * keys, pop-up picks and check boxes reach the conversion. Tests prepare the conversion and then
 * call open(), since loading is what fills the view. An action then runs through the controller,
 * and its effect is looked for in the stored value, the text the view was given, the number of
 * saves and the log lines. The store and the log keep growing through a table of cases, so counts
 * there are compared with a baseline read after opening.
 */
#include "shell/conversion_editors/InputOutputViewController.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"

namespace pelomar {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();
// The field and the index must stay in step: tests write setOutputCorner(0, ...) and then act on
// kCorner, so both have to mean corner 0.
const ArrayField kCorner = outputField(0);  // outputMinXMinZMinY

class ArrayEditorTest : public ::testing::Test, public test::EditorFixture {
protected:
    // Two of the three variables carry identifier 3. With the "--" row in front, rows 1 and 2 both
    // mean 3 and row 3 means 7, so an identifier alone does not name a row.
    ArrayEditorTest() {
        offerVariables(
            {test::sacnVariable(3, "Fader"), test::sacnVariable(3, "Fader"), test::sacnVariable(7, "Slider")});
    }
    // Loads the view at once, so values a test wants shown on opening must be set before the call.
    // A further call replaces the editor but keeps the same view, conversion, store and log, which
    // lets a table of cases run in one test.
    InputOutputViewController& open() {
        editor = std::make_unique<InputOutputViewController>(view, editorHandover(conversion, show), services());
        editor->viewDidLoad();
        return *editor;
    }
    // The corner as an integer-output array (or intensity array) conversion.
    void kind(ConversionType type, bool integerOutput) {
        conversion->setConversionType(type);
        conversion->setIntegerOutput(integerOutput);
    }

    // Declared before the editor, so the editor, which writes to this view, is destroyed first.
    test::RecordingInputOutputView view;
    std::unique_ptr<InputOutputViewController> editor;
};

TEST_F(ArrayEditorTest, OpeningLogsAndShowsTheConversion) {
    conversion->setInputXOffsetController(3);
    open();
    EXPECT_TRUE(logged("[System] [Display] Input Output, Conversion: " + conversion->logContext()));
    EXPECT_EQ(view.items, (std::vector<ControllerItem>{{"--", 0}, {"Fader", 3}, {"Fader", 3}, {"Slider", 7}}));
    ASSERT_TRUE(view.state);
    EXPECT_EQ(view.state->title, "Input / Output Array");
    // Rows 1 and 2 both have identifier 3; the first match is shown.
    EXPECT_EQ(view.popupItems[0], 1);
    EXPECT_EQ(store.count(), 0u);
}

// Typed entry: the line with the raw text, the setter's change line, and one save each,
// refused inhibit levels excepted.
TEST_F(ArrayEditorTest, TypedEntriesFollowTheFieldsRules) {
    // The stored value is placed in the field before opening, and the expected one is read back
    // from the conversion. The saved flag stands for two results at once: one store save and one
    // change line, or neither.
    struct Case {
        const char* name;
        ConversionType type;
        bool integerOutput;
        ArrayField field;
        double stored;
        const char* text;
        double expected;
        bool saved;
    };
    // A leading ++ or -- makes the entry relative, while a single minus is a sign: from 250,
    // "--300" gives -50, held to 0, and "-3" is simply -3, also held to 0. Integer and intensity
    // corners round, 12.5 to 13 and 33.4 to 33, but a plain corner takes 12.3456 as typed. The
    // overflow rows combine finite numbers into one that is not: 1.7e308 twice is 3.4e308, beyond
    // the largest double of about 1.8e308.
    const Case cases[] = {
        {"integer ++10", ConversionType::array, true, kCorner, 250, "++10", 260, true},
        {"integer above the top", ConversionType::array, true, kCorner, 250, "70000", 65535, true},
        {"integer below 0", ConversionType::array, true, kCorner, 250, "-3", 0, true},
        {"integer rounds half up", ConversionType::array, true, kCorner, 250, "12.5", 13, true},
        {"integer --300", ConversionType::array, true, kCorner, 250, "--300", 0, true},
        {"integer empty keeps", ConversionType::array, true, kCorner, 250, "", 250, true},
        {"plain negative fraction", ConversionType::array, false, kCorner, 250, "-3.25", -3.25, true},
        {"plain keeps every digit", ConversionType::array, false, kCorner, 250, "12.3456", 12.3456, true},
        {"intensity above 100", ConversionType::arrayIntensity, false, kCorner, 10, "150", 100, true},
        {"intensity rounds", ConversionType::arrayIntensity, false, kCorner, 10, "33.4", 33, true},
        {"intensity ++5 at 98", ConversionType::arrayIntensity, false, kCorner, 98, "++5", 100, true},
        {"intensity --5 at 3", ConversionType::arrayIntensity, false, kCorner, 3, "--5", 0, true},
        {"inhibit 50", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "50", 50, true},
        {"inhibit 150", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "150", 20, false},
        {"inhibit -1", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "-1", 20, false},
        {"inhibit ++5", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "++5", 20, false},
        {"inhibit empty", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "", 20, false},
        {"inhibit nan", ConversionType::arrayIntensity, false, ArrayField::inhibitLevel, 20, "nan", 20, false},
        // Not-a-number, infinity and overflow are no numbers: every kind of field keeps its value.
        {"plain nan", ConversionType::array, false, kCorner, 250, "nan", 250, true},
        {"plain inf", ConversionType::array, false, kCorner, 250, "inf", 250, true},
        {"plain 1e999", ConversionType::array, false, kCorner, 250, "1e999", 250, true},
        {"plain ++ overflow", ConversionType::array, false, kCorner, 1.7e308, "++1.7e308", 1.7e308, true},
        {"extent inf", ConversionType::array, false, ArrayField::inputMinX, 0, "inf", 0, true},
        {"extent -- overflow", ConversionType::array, false, ArrayField::inputMaxX, -1.7e308, "--1e308", -1.7e308,
         true},
        {"offset nan", ConversionType::array, false, ArrayField::inputXOffset, 4, "nan", 4, true},
        {"offset ++", ConversionType::array, false, ArrayField::inputXOffset, 4, "++0.5", 4.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kind(c.type, c.integerOutput);
        // The fields not under test get fixed values, so nothing left by the previous case reaches
        // this one. The X range is 0 to 1000 unless the case replaces an end.
        conversion->setOutputCorner(0, c.field == kCorner ? c.stored : 0);
        conversion->setInhibitLevel(c.field == ArrayField::inhibitLevel ? c.stored : 0);
        conversion->setInputMinX(c.field == ArrayField::inputMinX ? c.stored : 0);
        conversion->setInputMaxX(c.field == ArrayField::inputMaxX ? c.stored : 1000);
        conversion->setInputXOffset(c.field == ArrayField::inputXOffset ? c.stored : 0);
        open();
        const std::size_t saves = store.count();
        const std::size_t changeLines = countLogged("[Settings] [Conversion]");
        // A refused entry returns true as well: the result says that the editor handled the text,
        // not that the value changed.
        EXPECT_TRUE(editor->commitTextEntry(c.field, c.text));
        EXPECT_TRUE(logged(std::string("[User] [Text] InputOutputOffset Entered: ") + c.text));
        // Picks the getter that matches the field. A field not named here falls through to
        // inputXOffset, so a case on a further field needs its own branch here and its own setter
        // above.
        const double stored = c.field == kCorner                    ? conversion->outputCorner(0)
                              : c.field == ArrayField::inhibitLevel ? conversion->inhibitLevel()
                              : c.field == ArrayField::inputMinX    ? conversion->inputMinX()
                              : c.field == ArrayField::inputMaxX    ? conversion->inputMaxX()
                                                                    : conversion->inputXOffset();
        EXPECT_EQ(stored, c.expected);
        EXPECT_EQ(store.count() - saves, c.saved ? 1u : 0u);
        // The setter writes its line even when the value stays.
        EXPECT_EQ(countLogged("[Settings] [Conversion]") - changeLines, c.saved ? 1u : 0u);
        // The view must show the conversion's value again even after a refusal: for "inhibit 150"
        // the field goes back to the text for 20.
        EXPECT_EQ(view.text(c.field), arrayFieldText(*conversion, c.field));
    }
}

TEST_F(ArrayEditorTest, TheSettersChangeLineAndTheMidpointFollow) {
    conversion->setOutputCorner(0, 250);
    open();
    editor->commitTextEntry(kCorner, "++10");
    EXPECT_TRUE(logged("[User] [Text] InputOutputOffset Entered: ++10"));
    EXPECT_TRUE(logged(changeLine("OutputMinXMinZMinY", "260.0")));

    editor->commitTextEntry(ArrayField::inputMinX, "200");
    // Halfway between the new minimum and the maximum: (200 + 1000) / 2 = 600.
    EXPECT_EQ(conversion->input50X(), 600);
    EXPECT_EQ(view.text(ArrayField::inputMinX), "200");
    EXPECT_EQ(view.text(ArrayField::input50X), "600");
    // A midpoint is computed, never typed: the entry is dropped, the show still saved.
    const std::size_t saves = store.count();
    editor->commitTextEntry(ArrayField::input50X, "5");
    EXPECT_EQ(conversion->input50X(), 600);
    EXPECT_EQ(view.text(ArrayField::input50X), "600");
    EXPECT_EQ(store.count(), saves + 1);
}

TEST_F(ArrayEditorTest, ArrowKeysStepTheStoredValue) {
    struct Case {
        const char* name;
        ConversionType type;
        bool integerOutput;
        ArrayField field;
        double stored;
        NudgeKey key;
        double expected;
    };
    // Here up and down step by 1 and the Shift keys by 0.1. With integer output the result is
    // rounded and held to 0-65535, so 10 + 0.1 = 10.1 falls back to 10. The intensity row has that
    // flag set too, and 101 lies within the range. Adding 1 to the largest double changes nothing,
    // because neighbouring doubles are so far apart there that the sum rounds back to the same
    // value.
    const Case cases[] = {
        {"integer Up", ConversionType::array, true, kCorner, 10, NudgeKey::up, 11},
        {"integer Down", ConversionType::array, true, kCorner, 10, NudgeKey::down, 9},
        {"integer Shift-Up rounds back", ConversionType::array, true, kCorner, 10, NudgeKey::shiftUp, 10},
        {"integer Down at 0", ConversionType::array, true, kCorner, 0, NudgeKey::down, 0},
        {"integer Up at the top", ConversionType::array, true, kCorner, 65535, NudgeKey::up, 65535},
        {"plain Shift-Up", ConversionType::array, false, kCorner, 10, NudgeKey::shiftUp, 10.1},
        {"plain Down below 0", ConversionType::array, false, kCorner, 0, NudgeKey::down, -1},
        // Stepping is held by integer output alone: an intensity corner passes 100.
        {"intensity Up at 100", ConversionType::arrayIntensity, true, kCorner, 100, NudgeKey::up, 101},
        {"plain Up at the largest", ConversionType::array, false, kCorner, std::numeric_limits<double>::max(),
         NudgeKey::up, std::numeric_limits<double>::max()},
        {"extent Shift-Down", ConversionType::array, false, ArrayField::inputMinX, 0, NudgeKey::shiftDown, -0.1},
        {"offset Up", ConversionType::array, false, ArrayField::inputXOffset, 4, NudgeKey::up, 5},
        {"offset Up at the largest", ConversionType::array, false, ArrayField::inputXOffset,
         std::numeric_limits<double>::max(), NudgeKey::up, std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kind(c.type, c.integerOutput);
        conversion->setOutputCorner(0, c.field == kCorner ? c.stored : 0);
        conversion->setInputMinX(c.field == ArrayField::inputMinX ? c.stored : 0);
        conversion->setInputXOffset(c.field == ArrayField::inputXOffset ? c.stored : 0);
        open();
        const std::size_t saves = store.count();
        EXPECT_TRUE(editor->nudgeField(c.field, c.key));
        const double stored = c.field == kCorner                 ? conversion->outputCorner(0)
                              : c.field == ArrayField::inputMinX ? conversion->inputMinX()
                                                                 : conversion->inputXOffset();
        // The sum 10 + 0.1 and the literal 10.1 need not match to the last bit, so this comparison
        // allows a tiny difference.
        EXPECT_DOUBLE_EQ(stored, c.expected);
        // A press saves once even where the value stays, as in "integer Down at 0".
        EXPECT_EQ(store.count(), saves + 1);
        EXPECT_EQ(view.text(c.field), arrayFieldText(*conversion, c.field));
    }
}

TEST_F(ArrayEditorTest, ArrowKeysReadTheStepsAtEachPressAndAlwaysTakeTheKey) {
    conversion->setInputMinX(0);
    conversion->setInputMaxX(1000);
    open();
    editor->nudgeField(ArrayField::inputMaxX, NudgeKey::up);
    EXPECT_EQ(conversion->inputMaxX(), 1001);
    EXPECT_EQ(view.text(ArrayField::input50X), "500.5");

    // Changed with the editor already open: the next press must use 25, so 1001 - 25 = 976. A step
    // remembered from opening would give 1000.
    device.setNudgeCoarse(25);
    editor->nudgeField(ArrayField::inputMaxX, NudgeKey::down);
    EXPECT_EQ(conversion->inputMaxX(), 976);

    // The inhibit level does not step, but the key is taken and the show saved.
    conversion->setInhibitLevel(40);
    const std::size_t saves = store.count();
    EXPECT_TRUE(editor->nudgeField(ArrayField::inhibitLevel, NudgeKey::up));
    EXPECT_EQ(conversion->inhibitLevel(), 40);
    EXPECT_EQ(store.count(), saves + 1);

    // A step that is no number (a damaged device file) keeps the value.
    device.setNudgeCoarse(kQuietNaN);
    conversion->setIntegerOutput(false);
    conversion->setOutputCorner(0, 7);
    editor->nudgeField(kCorner, NudgeKey::up);
    EXPECT_EQ(conversion->outputCorner(0), 7);
}

TEST_F(ArrayEditorTest, APopupStoresTheChosenVariablesIdentifier) {
    conversion->setConversionType(ConversionType::arrayIntensity);
    conversion->setInputXOffsetController(7);
    open();
    // The arguments are the pop-up, the row picked and the identifier that row had when it was
    // shown. Row 0 is "--" and stores 0.
    editor->applyControllerSelection(ArrayPopup::inputXOffsetController, 0, 0);
    EXPECT_EQ(conversion->inputXOffsetController(), 0);
    EXPECT_TRUE(logged("[User] [Popup] InputOffsetController Selected: -- (0)"));
    EXPECT_TRUE(logged(changeLine("InputXOffsetController", "0")));

    editor->applyControllerSelection(ArrayPopup::timeController, 2, 3);
    EXPECT_EQ(conversion->timeController(), 3);
    EXPECT_TRUE(logged("[User] [Popup] TimeController Selected: Fader (3)"));
    EXPECT_TRUE(logged(changeLine("TimeController", "3")));

    editor->applyControllerSelection(ArrayPopup::inputYOffsetController, 3, 7);
    EXPECT_EQ(conversion->inputYOffsetController(), 7);
    EXPECT_EQ(store.count(), 3u);
}

TEST_F(ArrayEditorTest, AVariableGoneMeanwhileChangesAndSavesNothing) {
    conversion->setInputZOffsetController(7);
    open();
    const auto offered = sacn->variables();
    // The slider went from the show; the fader was renumbered.
    offerVariables({offered[0], offered[1]});
    // Identifier 3 is still held by offered[0], yet picking row 2 with 3 must fail, because that
    // row's own variable now has 4. A check that merely some variable has the picked identifier
    // would let it through.
    offered[1]->setIdentifier(4);
    // Not even the [User] line may appear, so the count of the whole log is compared.
    const std::size_t lines = messages().size();
    editor->applyControllerSelection(ArrayPopup::inputZOffsetController, 3, 7);
    editor->applyControllerSelection(ArrayPopup::inputZOffsetController, 2, 3);
    EXPECT_EQ(conversion->inputZOffsetController(), 7);
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(messages().size(), lines);
    // The pop-up goes back to the stored controller.
    EXPECT_EQ(view.popupItems[static_cast<std::size_t>(ArrayPopup::inputZOffsetController)], 3);
}

TEST_F(ArrayEditorTest, CheckBoxesSwitchTheFlagsAndWhatTheyShow) {
    conversion->setOutputCorner(0, 12.7);
    conversion->setDimensions(Dimensions::oneX);
    open();
    EXPECT_EQ(view.text(kCorner), "12.7");

    editor->applyCheckbox(ArrayCheck::integerOutput, true);
    EXPECT_TRUE(conversion->integerOutput());
    // Switching the flag does not rewrite the corner. The view shows 12.7 as 12, cutting the
    // fraction, whereas typed text is rounded.
    EXPECT_EQ(conversion->outputCorner(0), 12.7);
    EXPECT_EQ(view.text(kCorner), "12");
    EXPECT_EQ(view.state->advisory, "Output: Positive whole number values (0-65535)");
    EXPECT_TRUE(logged("[User] [Check] : true"));
    EXPECT_TRUE(logged(changeLine("IntegerOutput", "true")));

    // The first argument of cornerIndex is the X position: 0 for the minimum, 1 for the midpoint,
    // 2 for the maximum.
    const ArrayField midpoint = outputField(Conversion::cornerIndex(1, 0, 0));
    EXPECT_TRUE(view.state->field(midpoint).enabled);
    editor->applyCheckbox(ArrayCheck::linear, true);
    EXPECT_FALSE(view.state->field(midpoint).enabled);
    EXPECT_TRUE(logged(changeLine("Linear", "true")));
    editor->applyCheckbox(ArrayCheck::linear, false);
    EXPECT_TRUE(view.state->field(midpoint).enabled);
    EXPECT_EQ(store.count(), 3u);
}

TEST_F(ArrayEditorTest, TheGreyed50PercentFieldOfALinearArrayFollowsTheCornersItLiesBetween) {
    kind(ConversionType::array, false);
    conversion->setDimensions(Dimensions::oneX);
    // With three zero points stored, another number in the midpoint field can only come from the
    // computed line.
    conversion->setOutputCorner(Conversion::cornerIndex(0, 0, 0), 0);
    conversion->setOutputCorner(Conversion::cornerIndex(1, 0, 0), 0);
    conversion->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 0);
    open();
    const ArrayField midpoint = outputField(Conversion::cornerIndex(1, 0, 0));
    const ArrayField maximum = outputField(Conversion::cornerIndex(2, 0, 0));
    editor->applyCheckbox(ArrayCheck::linear, true);
    editor->commitTextEntry(maximum, "200");
    EXPECT_EQ(view.text(midpoint), "100") << "the value the mapping gives there";
    editor->nudgeField(kCorner, NudgeKey::up);
    // The minimum is now 1, so the midpoint is (1 + 200) / 2 = 100.5. It has to be redrawn
    // although a different field was stepped.
    EXPECT_EQ(view.text(midpoint), "100.5");
    EXPECT_EQ(conversion->outputCorner(Conversion::cornerIndex(1, 0, 0)), 0) << "the stored point is not changed";
    editor->applyCheckbox(ArrayCheck::linear, false);
    EXPECT_EQ(view.text(midpoint), "0") << "a curved mapping uses the stored point";
}

// Another show opened, or the row deleted, while the editor was open.
TEST_F(ArrayEditorTest, AConversionThatLeftTheShowIsNotChangedAndTheEditorCloses) {
    conversion->setOutputCorner(0, 5);
    open();
    // The fixture's own pointer keeps the conversion alive after the show drops it, so its values
    // can still be read below.
    show.setConversions({});
    const std::size_t changeLines = countLogged("[Settings]");
    EXPECT_TRUE(editor->commitTextEntry(kCorner, "9"));
    EXPECT_TRUE(editor->nudgeField(kCorner, NudgeKey::up));
    editor->applyControllerSelection(ArrayPopup::inputXOffsetController, 3, 7);
    editor->applyCheckbox(ArrayCheck::linear, true);
    EXPECT_EQ(conversion->outputCorner(0), 5);
    EXPECT_EQ(conversion->inputXOffsetController(), 0);
    EXPECT_FALSE(conversion->linear());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(countLogged("[Settings]"), changeLines);
    EXPECT_EQ(view.closes, 4);
}

TEST_F(ArrayEditorTest, WithoutAConversionNothingHappensAndKeysAreLeftAlone) {
    // With a null conversion there is nothing to show, so loading leaves view.state unset. Text
    // and key return false here, unlike for a conversion that left the show, where both return
    // true and the view is asked to close.
    InputOutputViewController empty(view, EditorHandover{EditorScene::array, nullptr, nullptr, {}}, services());
    empty.viewDidLoad();
    EXPECT_FALSE(view.state);
    EXPECT_FALSE(empty.commitTextEntry(kCorner, "1"));
    EXPECT_FALSE(empty.nudgeField(kCorner, NudgeKey::up));
    empty.applyCheckbox(ArrayCheck::linear, true);
    EXPECT_EQ(store.count(), 0u);
}

}  // namespace
}  // namespace pelomar
