// The editors' widgets offscreen: what the array editor, the smoothing popover and the output
// tool show, that their controls reach the rules, and a screenshot of each in the build folder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/Conversion3D.h"
#include "model/ConversionKinds.h"
#include "shell/conversion_editors/ConversionEditorFakes.h"
#include "shell/ports/EditorHandover.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/conversion_editors/ConversionEditorWindows.h"
#include "ui/conversion_editors/InputOutputPopover.h"
#include "ui/conversion_editors/ModifyOutputPage.h"
#include "ui/conversion_editors/SmoothingPopover.h"

namespace pelomar {
namespace {

// QString has to come first: it makes each + join strings, while "/" + name on two plain C strings
// would not compile.
QString screenshotPath(const char* name) { return QString(PELOMAR_BUILD_DIR) + "/" + name; }

// The application first, so its own start-up notes are not counted as warnings.
struct WithApplication {
    QApplication& application = test::qtApplication();
};

// The order of the bases matters: WithApplication stands before EditorFixture, so the application
// exists before the fixture and before the warnings member, which is built after all bases.
class EditorWindowsTest : public ::testing::Test, public WithApplication, public test::EditorFixture {
protected:
    // The numbers 3 and 4 are what a conversion stores as its controller, and the names are what
    // the pop-ups show, so controller 4 reads as "Slider" in the tests.
    EditorWindowsTest() { offerVariables({test::sacnVariable(3, "Fader"), test::sacnVariable(4, "Slider")}); }
    // The body runs before the members are destroyed, so the collected messages are still there.
    // The call to front() is reached only when the expectation fails, that is, when the list is
    // not empty.
    ~EditorWindowsTest() override {
        EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
    }
    // The popover has no parent, so the test that opens it also closes it and then delivers the
    // deferred delete.
    InputOutputPopover* openArrayEditor() {
        auto* popover = new InputOutputPopover(editorHandover(conversion, show), services(), nullptr);
        popover->present(QPoint(40, 40));
        return popover;
    }

    test::QtWarnings warnings;
};

// One conversion is reshaped for each round and a new popover opened on it, so each round checks
// what the editor shows on opening, not how an open editor follows a change.
TEST_F(EditorWindowsTest, TheArrayEditorShowsItsLayoutForEachShape) {
    struct Shot {
        const char* file;
        Dimensions dimensions;
        ConversionType type;
    };
    const Shot shots[] = {
        {"array_editor_oneX.png", Dimensions::oneX, ConversionType::array},
        {"array_editor_twoXY.png", Dimensions::twoXY, ConversionType::array},
        {"array_editor_intensity.png", Dimensions::threeXYZ, ConversionType::arrayIntensity},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        conversion->setDimensions(shot.dimensions);
        conversion->setConversionType(shot.type);
        // A different value for each corner shows that a field reads its own corner: corner 1
        // holds 2.5, corner 2 holds 5 and corner 26 holds 65.
        for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
            conversion->setOutputCorner(corner, corner * 2.5);
        conversion->setTimeController(4);
        InputOutputPopover* popover = openArrayEditor();
        const bool intensity = shot.type == ConversionType::arrayIntensity;
        EXPECT_EQ(popover->findChild<QLabel*>("displayTitle")->text(),
                  intensity ? "Input / Output Intens Array" : "Input / Output Array");
        EXPECT_EQ(popover->field(outputField(1))->text(), "2.5");
        // Corner 26 is the last of 27, three positions on each of three axes, so its field is
        // enabled only when all three axes are in use.
        EXPECT_EQ(popover->field(outputField(26))->isEnabled(), shot.dimensions == Dimensions::threeXYZ);
        EXPECT_EQ(popover->field(ArrayField::inputMinY)->isEnabled(), shot.dimensions != Dimensions::oneX);
        // The time controller and inhibit level belong to the intensity array and the integer
        // check box to the plain one, so these expectations swap together with the type.
        EXPECT_EQ(popover->popup(ArrayPopup::timeController)->isVisible(), intensity);
        EXPECT_EQ(popover->findChild<QLabel*>("inhibitLevelLabel")->isVisible(), intensity);
        EXPECT_EQ(popover->check(ArrayCheck::integerOutput)->isVisible(), !intensity);
        // The text is expected for all three shapes, also in the rounds where the pop-up itself is
        // hidden.
        EXPECT_EQ(popover->popup(ArrayPopup::timeController)->currentText(), "Slider");
        // The two offered variables and one more entry ahead of them; the next test picks index 2
        // and gets controller 4.
        EXPECT_EQ(popover->popup(ArrayPopup::inputXOffsetController)->count(), 3);
        EXPECT_TRUE(popover->grab().save(screenshotPath(shot.file)));
        popover->close();
        // Closing only schedules the deletion. No event loop is running to carry it out, so it is
        // delivered here, before the next round opens another popover.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An entry reaches the conversion in three ways here: by Return, by an arrow step, and by closing
// the popover with text still uncommitted.
TEST_F(EditorWindowsTest, FieldsCommitStepAndCommitWhatIsLeftWhenThePopoverCloses) {
    InputOutputPopover* popover = openArrayEditor();
    QLineEdit* corner = popover->field(outputField(0));
    corner->setFocus();
    QTest::keyClicks(corner, "42");
    QTest::keyClick(corner, Qt::Key_Return);
    EXPECT_EQ(conversion->outputCorner(0), 42);
    EXPECT_EQ(corner->text(), "42");

    QTest::keyClicks(corner, "7");  // typed, then stepped: the step starts from the stored 42
    QTest::keyClick(corner, Qt::Key_Up, Qt::ShiftModifier);
    // Shift makes the step 0.1, so 42 becomes 42.1. Had the step started from the typed 7, the
    // result would be 7.1.
    EXPECT_DOUBLE_EQ(conversion->outputCorner(0), 42.1);
    EXPECT_EQ(corner->text(), "42.1");

    // A combo box sends activated when the user picks an entry, not when code sets its index, so
    // the pick is made by sending the signal. Index 2 is the second variable, controller 4.
    emit popover->popup(ArrayPopup::inputXOffsetController)->activated(2);
    EXPECT_EQ(conversion->inputXOffsetController(), 4);
    popover->check(ArrayCheck::linear)->click();
    EXPECT_TRUE(conversion->linear());
    EXPECT_FALSE(popover->field(outputField(1))->isEnabled());

    QLineEdit* maximum = popover->field(ArrayField::inputMaxX);
    maximum->setFocus();
    maximum->selectAll();
    // A leading ++ adds to the stored value instead of replacing it: 1000 and 100 give the 1100
    // expected after closing.
    QTest::keyClicks(maximum, "++100");
    // Return is not pressed, so the entry is still pending at this point and the one further save
    // has to come from closing.
    const std::size_t saves = store.count();
    popover->close();
    EXPECT_EQ(conversion->inputMaxX(), 1100);
    EXPECT_EQ(store.count(), saves + 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The conversion object itself lives on, held by the fixture. It counts as gone because the show
// no longer lists it.
TEST_F(EditorWindowsTest, TheArrayEditorClosesOnceItsConversionIsGone) {
    InputOutputPopover* opened = openArrayEditor();
    const QPointer<InputOutputPopover> popover = opened;
    // A weak pointer, so that the test doesn't keep the editor alive and can see it go together
    // with its popover.
    const std::weak_ptr<ConversionEditor> editor = opened->editor();
    show.setConversions({});
    QLineEdit* corner = opened->field(outputField(0));
    corner->setFocus();
    QTest::keyClick(corner, Qt::Key_Up);
    // Ordinary queued work runs first, so that a close asked for during the key press can happen;
    // the next line then delivers the deletion that follows from it.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    EXPECT_TRUE(editor.expired());
    // The step typed after the conversion left the show must not be saved.
    EXPECT_EQ(store.count(), 0u);
}

TEST_F(EditorWindowsTest, TheSmoothingSliderStepsThroughThePresets) {
    // A factor of 0.55 corresponds to slider step 5, and the last step, 14, stores 0.8.
    conversion->setLowPassFilter({0, 0.55});
    std::vector<std::shared_ptr<Conversion>> told;
    auto* popover =
        new SmoothingPopover(conversion,
                             {.show = [this]() -> Settings& { return show; },
                              .store = store,
                              .smoothingChanged = [&](const std::shared_ptr<Conversion>& c) { told.push_back(c); }},
                             nullptr);
    popover->present(QPoint(40, 40));
    EXPECT_EQ(popover->slider()->value(), 5);
    EXPECT_EQ(popover->slider()->maximum(), 14);
    EXPECT_EQ(popover->label()->text(), "Smoothing [5]");
    // Placing the slider at the stored step while the popover opens must not pass for a change, so
    // nobody has been told yet.
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(popover->grab().save(screenshotPath("smoothing_popover.png")));
    // One move of the slider gives one stored factor, one call of smoothingChanged and one save,
    // with no separate commit.
    popover->slider()->setValue(14);
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.8);
    EXPECT_EQ(popover->label()->text(), "Smoothing [14]");
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(store.count(), 1u);
    popover->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape differs from closing the popover, which commits pending text as the earlier test shows.
// Here the pending text has to be dropped in each of the three input/output editors.
TEST_F(EditorWindowsTest, EscapeClosesEachEditorKeepingOnlyWhatWasCommitted) {
    auto shadow = std::make_shared<Conversion>(true);
    conversion->setConversion3D(std::make_shared<Conversion3D>(conversion->identifier()));
    shadow->setConversion3D(std::make_shared<Conversion3D>(shadow->identifier()));
    // The link is an identifier, not a pointer, so the shadow also goes into the show's list
    // below, where it can be looked up.
    conversion->conversion3D()->assignShadowConversionIdentifier(shadow->identifier());
    show.setConversions({conversion, shadow});
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    test::ScriptedAlerts alerts;
    ConversionEditorWindows windows(
        {.show = [this]() -> Settings& { return show; }, .store = store, .device = device, .alerts = alerts, .main = main});
    // Finds the first visible top-level window, which is the right one only while a single editor
    // is open. That is why each round asserts that its window is gone before the next opens. With
    // none open the result is a null pointer.
    auto openWindow = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) return QPointer<QWidget>(widget);
        return QPointer<QWidget>();
    };
    // Runs queued work and then the deferred deletes, and reports whether the window was really
    // destroyed and not merely hidden.
    auto gone = [](const QPointer<QWidget>& window) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    };
    // One type for each kind of editor: array, map and source-target. All go through the same
    // presentInputOutput call.
    for (const ConversionType type :
         {ConversionType::array, ConversionType::mapIntensity, ConversionType::sourceTargetPanTilt}) {
        SCOPED_TRACE(std::string(title(type)));
        conversion->setConversionType(type);
        // The round before leaves the offset at 2. Starting again from 1 means that the 2 expected
        // below has to come from this round's Return.
        conversion->setInputXOffset(1);
        ASSERT_TRUE(windows.presentInputOutput(editorHandover(conversion, show), QPoint(40, 40), nullptr));
        const QPointer<QWidget> popover = openWindow();
        ASSERT_FALSE(popover.isNull());
        // Looked up by object name, since the three editors are different classes but share the
        // name of this field.
        auto* offset = popover->findChild<QLineEdit*>("inputXOffset");
        ASSERT_NE(offset, nullptr);
        offset->setFocus();
        offset->selectAll();
        QTest::keyClicks(offset, "2");
        QTest::keyClick(offset, Qt::Key_Return);
        // Counted after Return has saved the 2, so an extra save can come only from the 5 or from
        // Escape.
        const std::size_t saves = store.count();
        QTest::keyClicks(offset, "5");
        QTest::keyClick(offset, Qt::Key_Escape);
        ASSERT_TRUE(gone(popover));
        EXPECT_EQ(conversion->inputXOffset(), 2) << "the 5 typed after Return is dropped";
        EXPECT_EQ(store.count(), saves);
    }

    // The slider commits as it moves; Escape leaves the last step.
    windows.presentSmoothing(conversion, QPoint(40, 40), nullptr, {});
    const QPointer<QWidget> smoothing = openWindow();
    ASSERT_FALSE(smoothing.isNull());
    auto* slider = smoothing->findChild<QSlider*>("slider");
    slider->setFocus();
    slider->setValue(14);
    // Counted after the slider has moved and saved, so Escape must neither save again nor restore
    // the earlier factor.
    const std::size_t saves = store.count();
    QTest::keyClick(slider, Qt::Key_Escape);
    ASSERT_TRUE(gone(smoothing));
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.8);
    EXPECT_EQ(store.count(), saves);
}

TEST_F(EditorWindowsTest, TheOutputToolPageUpdatesTheSelection) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    test::ScriptedAlerts alerts;
    int closes = 0;
    ModifyOutputPage page(alerts, store, main, [&] { ++closes; });
    page.resize(640, 160);
    page.show();
    // With offset off, the page sets values instead of adding to them; the labels below then read
    // "absolute" and "New value".
    page.controller().setOffset(false);
    page.controller().conversionSelectionChanged({conversion});
    // The manual queue holds work until it is drained, so what the selection change has queued
    // runs here, before the labels are read.
    main.drain();
    EXPECT_EQ(page.findChild<QLabel*>("selectionLabel")->text(), "Modify output (absolute) for 1 selected conversions");
    EXPECT_EQ(page.findChild<QLabel*>("modeLabel")->text(), "New value");
    EXPECT_TRUE(page.grab().save(screenshotPath("modify_output_tool.png")));

    page.valueField()->setText("64");
    // The answer has to be in place before the click, because the alert is raised while the click
    // is being handled.
    alerts.answer("Continue");
    page.findChild<QPushButton*>("updateButton")->click();
    // Corner 13 is the middle one of indexes 0 to 26. The typed 64 has to arrive there unchanged,
    // since the mode is absolute.
    EXPECT_EQ(conversion->outputCorner(13), 64);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace pelomar
