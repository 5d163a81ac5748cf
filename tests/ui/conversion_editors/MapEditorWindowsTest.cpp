// The map editor, its point table (both column sets) and the address tool offscreen: that
// their controls reach the rules, and a screenshot of each in the build folder.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "shell/conversion_editors/ConversionEditorFakes.h"
#include "shell/main_window/EngineFake.h"
#include "shell/ports/Pasteboard.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/conversion_editors/InputOutputMapPopover.h"
#include "ui/conversion_editors/ModifyAddressPage.h"

namespace pelomar {
namespace {

QString mapScreenshotPath(const char* name) { return QString(PELOMAR_BUILD_DIR) + "/" + name; }

// A base and not a member of the test class, so that the application exists before the next base,
// EditorFixture, is built.
struct WithMapApplication {
    QApplication& application = test::qtApplication();
};

class MapEditorWindowsTest : public ::testing::Test, public WithMapApplication, public test::EditorFixture {
protected:
    // The points have inputs 0, 2.5 and 5 on X with outputs 0, 40 and 100. With one dimension in
    // use, Y and Z stay 0 and the Y offset field is expected to be disabled.
    MapEditorWindowsTest() {
        offerVariables({test::sacnVariable(3, "Fader"), test::sacnVariable(4, "Slider")});
        conversion->setConversionType(ConversionType::mapIntensity);
        conversion->setDimensions(Dimensions::oneX);
        conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 0), std::make_shared<MapPoint>(2.5, 0, 0, 40),
                                  std::make_shared<MapPoint>(5, 0, 0, 100)});
    }
    // Checked after each test body, while the warnings member still exists, so a Qt message fails
    // the test that caused it.
    ~MapEditorWindowsTest() override {
        EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
    }
    InputOutputMapPopover* openMapEditor() {
        auto* popover = new InputOutputMapPopover(editorHandover(conversion, show), services(), alerts, pasteboard, nullptr);
        popover->present(QPoint(40, 40));
        return popover;
    }
    // Closing leaves the widget waiting for a deferred delete. Sending that event here destroys it
    // before the fixture's alerts, pasteboard and conversion go away. The pointer must not be used
    // afterwards.
    static void closeAndDelete(QWidget* widget) {
        widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    test::QtWarnings warnings;
    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
};

// The steps build on each other, and the point count runs through them: 3 at first, 4 after
// adding, 6 after pasting two, 5 after removing one.
TEST_F(MapEditorWindowsTest, TheMapEditorShowsItsPointsAndControls) {
    InputOutputMapPopover* popover = openMapEditor();
    QTableView* table = popover->points()->table();
    EXPECT_EQ(popover->findChild<QLabel*>("displayTitle")->text(), "Input / Output Intens Map");
    EXPECT_EQ(table->model()->rowCount(), 3);
    // Three input columns come first, so column 3 is the output; row 1 is the point at 2.5 with
    // output 40.
    EXPECT_EQ(table->model()->index(1, 3).data().toString(), "40");
    EXPECT_TRUE(popover->popup(ArrayPopup::timeController)->isVisible());
    EXPECT_FALSE(popover->check(ArrayCheck::integerOutput)->isVisible());
    EXPECT_FALSE(popover->field(ArrayField::inputYOffset)->isEnabled());
    EXPECT_TRUE(popover->grab().save(mapScreenshotPath("map_editor_intensity_oneX.png")));

    // Add, then type into the new row's output cell through the table's own editor.
    popover->points()->addButton()->click();
    ASSERT_EQ(table->model()->rowCount(), 4);
    // The new point goes in after the first row, not at the end, and becomes the selection, which
    // is why row 1 is edited next.
    ASSERT_EQ(popover->points()->selectedRows(), std::vector<int>{1});
    const QModelIndex output = table->model()->index(1, 3);
    table->setFocus();
    table->setCurrentIndex(output);
    table->edit(output);
    // The widget that edit() opened in the cell. The keys go to it and not to the table, so the
    // entry passes through the delegate as a typed one would.
    QWidget* editor = table->indexWidget(output);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "250");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on its next turn
    // The typed 250 is above the range of an intensity output and is stored as 100.
    EXPECT_EQ(conversion->mapPoints()->at(1)->output(), 100);

    // Copy and paste through the table's actions.
    popover->points()->selectRows({0, 1});
    // The actions are triggered directly, so this part depends neither on keyboard focus nor on
    // the platform's shortcuts; those are compared separately below.
    popover->points()->copyAction()->trigger();
    popover->points()->pasteAction()->trigger();
    EXPECT_EQ(conversion->mapPoints()->size(), 6u);
    EXPECT_EQ(popover->points()->copyAction()->shortcut(), QKeySequence(QKeySequence::Copy));
    // This context limits the Delete key to the points widget and its children, so pressing it in
    // one of the popover's other fields does not remove points.
    EXPECT_EQ(popover->points()->deleteAction()->shortcutContext(), Qt::WidgetWithChildrenShortcut);

    // The alert keeps the popover open.
    popover->points()->selectRows({5});
    // Scripted before the action runs, because removal asks first and goes ahead on this answer.
    alerts.answer("Remove");
    popover->points()->deleteAction()->trigger();
    EXPECT_EQ(conversion->mapPoints()->size(), 5u);
    EXPECT_TRUE(popover->isVisible());
    closeAndDelete(popover);
}

// The offset starts at 0, so ++2.5 gives 2.5. The arrow then adds a whole step to the stored value
// and the field follows with 3.5.
TEST_F(MapEditorWindowsTest, OffsetsCommitAndStep) {
    InputOutputMapPopover* popover = openMapEditor();
    QLineEdit* x = popover->field(ArrayField::inputXOffset);
    x->setFocus();
    x->selectAll();
    QTest::keyClicks(x, "++2.5");
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(conversion->inputXOffset(), 2.5);
    QTest::keyClick(x, Qt::Key_Up);
    EXPECT_EQ(conversion->inputXOffset(), 3.5);
    EXPECT_EQ(x->text(), "3.5");
    closeAndDelete(popover);
}

// The table is tested without a popover around it: the widget is made first, the controller takes
// it, and bind gives the widget its way back to the controller. Only then does reload fill the
// rows.
TEST_F(MapEditorWindowsTest, TheDistanceTableShowsDistanceAndOutput) {
    conversion->setConversionType(ConversionType::sourceTargetDistance);
    conversion->setIntegerOutput(true);
    MapPointTableWidget widget(nullptr);
    MapPointListController controller(
        widget, MapPointTableKind::distance, conversion,
        {.show = [this]() -> Settings& { return show; }, .store = store, .alerts = alerts, .pasteboard = pasteboard});
    widget.bind(controller, {});
    controller.reload();
    widget.resize(360, 220);
    widget.show();
    // Two columns in place of the map's separate X, Y and Z inputs. Integer output is on, yet the
    // distance still reads 2.5, so the setting does not round the input column.
    EXPECT_EQ(widget.table()->model()->columnCount(), 2);
    EXPECT_EQ(widget.table()->model()->index(1, 0).data().toString(), "2.5");
    EXPECT_TRUE(widget.grab().save(mapScreenshotPath("distance_map_points.png")));
    widget.addButton()->click();
    EXPECT_EQ(widget.selectedRows(), std::vector<int>{1}) << "after the point at distance 0";
}

// The page is first made to refuse an entry and then to accept a corrected one. The counters at
// the end cover both clicks.
TEST_F(MapEditorWindowsTest, TheAddressPageRenumbersAndRefuses) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    test::EngineFake engine;
    // Adds up the sizes of the lists reported, so 1 at the end means one conversion over all the
    // calls together.
    std::size_t told = 0;
    int closes = 0;
    ModifyAddressPage page({.show = [this]() -> Settings& { return show; },
                            .engine = [&engine]() -> ConversionOutputEngine* { return &engine; },
                            .store = store,
                            .main = main,
                            .addressesModified = [&](const auto& changed) { told += changed.size(); },
                            .closeToolsPane = [&] { ++closes; }});
    page.resize(640, 240);
    page.show();
    // Selects the output side, so the page shows and changes outputUniverse and outputAddress.
    page.controller().setAddressType(AddressType::output);
    page.controller().conversionSelectionChanged({conversion});
    main.drain();
    EXPECT_EQ(page.modifyInfo()->text(), "Modify output address for 1 selected conversions");
    EXPECT_EQ(page.field(AddressField::fromAddress)->text(), "1/1");
    EXPECT_TRUE(page.grab().save(mapScreenshotPath("modify_address_tool.png")));

    // A letter is no number, so the next click has to mark this field and leave the addresses
    // alone.
    QTest::keyClicks(page.field(AddressField::offset), "x");
    page.findChild<QPushButton*>("modifyAddresses")->click();
    EXPECT_TRUE(page.isRefused(AddressMark::offset));
    page.field(AddressField::offset)->selectAll();
    QTest::keyClicks(page.field(AddressField::offset), "1");
    EXPECT_FALSE(page.isRefused(AddressMark::offset));
    page.field(AddressField::startAddress)->selectAll();
    QTest::keyClicks(page.field(AddressField::startAddress), "2/10");
    page.findChild<QPushButton*>("modifyAddresses")->click();
    // The first conversion gets the start address itself: 2/10 is stored as universe 2 and address
    // 10, and the offset of 1 does not shift it.
    EXPECT_EQ(conversion->outputUniverse(), 2);
    EXPECT_EQ(conversion->outputAddress(), 10);
    // Exactly one report and one close over two clicks show that the refused click did neither.
    EXPECT_EQ(told, 1u);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace pelomar
