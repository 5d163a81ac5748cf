/*
 * Tests what the conversion editors share: the list of variables offered as controllers, the arrow
 * key steps, the output limits, the number texts, and closing when the conversion is gone. Each
 * test builds an editor through make() from the fixture's conversion, show and device. Several
 * then change one of these afterwards, to show that the editor reads current values instead of
 * keeping those from its construction.
 */
#include "shell/conversion_editors/InputOutputController.h"

#include <limits>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"

namespace pelomar {
namespace {

class RecordingEditorView final : public ConversionEditorView {
public:
    void closeEditor() override { ++closes; }
    int closes = 0;
};

// Makes editable() callable from the tests and takes over the base constructors; it adds no
// behaviour.
class EditorBase final : public InputOutputController {
public:
    using InputOutputController::editable;
    using InputOutputController::InputOutputController;
};

class EditorBaseTest : public ::testing::Test, public test::EditorFixture {
protected:
    EditorBase make() { return EditorBase(view, editorHandover(conversion, show), services()); }
    RecordingEditorView view;
};

TEST_F(EditorBaseTest, OffersNoneThenEveryVariableInOrder) {
    // Two variables share number 5 on purpose: both stay in the list, and looking up 5 gives the
    // first.
    offerVariables({test::sacnVariable(5, "Fader"), test::sacnVariable(5, "Fader"), test::sacnVariable(2, "Wheel")});
    const EditorBase editor = make();
    const std::vector<ControllerItem> items = editor.controllerItems();
    EXPECT_EQ(items, (std::vector<ControllerItem>{{"--", 0}, {"Fader", 5}, {"Fader", 5}, {"Wheel", 2}}));
    EXPECT_EQ(controllerItemIndex(items, 5), 1);
    EXPECT_EQ(controllerItemIndex(items, 2), 3);
    // A number that is not in the list falls back to item 0, the "--" entry.
    EXPECT_EQ(controllerItemIndex(items, 9), 0);
    EXPECT_EQ(controllerItemIndex(items, 0), 0);

    EXPECT_EQ(editor.resolveController(0, 0), (ControllerChoice{0, "-- (0)"}));
    EXPECT_EQ(editor.resolveController(3, 2), (ControllerChoice{2, "Wheel (2)"}));
    // An item that does not match the list it came from resolves to nothing.
    EXPECT_EQ(editor.resolveController(3, 5), std::nullopt);
    // The items run from 0 to 3, so 4 and -1 lie just outside on either side.
    EXPECT_EQ(editor.resolveController(4, 2), std::nullopt);
    EXPECT_EQ(editor.resolveController(-1, 2), std::nullopt);
    // The list is read again at each call, so an item picked from an older list no longer
    // resolves.
    offerVariables({});
    EXPECT_EQ(editor.resolveController(3, 2), std::nullopt);
}

TEST_F(EditorBaseTest, StepsComeFromTheDeviceAtEachAsk) {
    const EditorBase editor = make();
    EXPECT_EQ(editor.nudgeStep(NudgeKey::up), 1.0);
    EXPECT_EQ(editor.nudgeStep(NudgeKey::down), -1.0);
    EXPECT_EQ(editor.nudgeStep(NudgeKey::shiftUp), 0.1);
    EXPECT_EQ(editor.nudgeStep(NudgeKey::shiftDown), -0.1);
    device.setNudgeFine(0.25);
    EXPECT_EQ(editor.nudgeStep(NudgeKey::shiftDown), -0.25);
}

TEST_F(EditorBaseTest, TheOutputLimitFollowsTheConversionsKind) {
    const EditorBase editor = make();
    EXPECT_EQ(editor.limitedOutput(-3.25), -3.25);
    conversion->setIntegerOutput(true);
    // The value is limited to the range from 0, not merely cut to a whole number, which would give
    // -3.
    EXPECT_EQ(editor.limitedOutput(-3.25), 0);
    conversion->setConversionType(ConversionType::arrayIntensity);
    EXPECT_EQ(editor.limitedOutput(250), 100);
}

TEST_F(EditorBaseTest, NumbersShowInDecimalOrWholeForm) {
    EXPECT_EQ(InputOutputController::numberText(12.3456), "12.346");
    EXPECT_EQ(InputOutputController::numberText(12.7, true), "12");
    // Cutting -0.5 leaves zero, which must show without a minus sign.
    EXPECT_EQ(InputOutputController::numberText(-0.5, true), "0");
    // NaN and infinity have no whole-number form, so they keep their words even when one is asked
    // for.
    EXPECT_EQ(InputOutputController::numberText(std::numeric_limits<double>::quiet_NaN(), true), "nan");
    EXPECT_EQ(InputOutputController::numberText(-std::numeric_limits<double>::infinity(), true), "-inf");
    EXPECT_EQ(InputOutputController::numberText(std::numeric_limits<double>::infinity()), "inf");
}

TEST_F(EditorBaseTest, ClosesOnceItsConversionHasLeftTheShow) {
    EditorBase editor = make();
    EXPECT_TRUE(editor.editable());
    EXPECT_EQ(view.closes, 0);
    show.setConversions({std::make_shared<Conversion>(false)});
    // The question has a side effect: editable() closes the view when it answers false.
    EXPECT_FALSE(editor.editable());
    EXPECT_EQ(view.closes, 1);
}

}  // namespace
}  // namespace pelomar
