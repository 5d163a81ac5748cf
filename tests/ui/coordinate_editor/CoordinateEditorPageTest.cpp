/*
 * Drives the coordinates page of the settings window with real mouse and key events and checks
 * what reaches the model, the selection and the store. The fixture builds one small show, puts the
 * page into a window and collects Qt's warnings, and a test shows the tab before it clicks,
 * because click positions come from laid-out cells. An action then runs from the widget through
 * the editor to the rows and zones, and the test reads it back from there. Tests about abandoned
 * edits also check that nothing was saved.
 */
#include "ui/coordinate_editor/CoordinateEditorPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "CoordinateEditorFakes.h"
#include "SpatialFakes.h"
#include "app/Display.h"
#include "model/Device.h"
#include "shell/monitoring/CoordinateCacheViewController.h"
#include "shell/ports/NamedColors.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/ZoneColorPicker.h"
#include "ui/coordinate_editor/ZoneActionWindow.h"
#include "spatial/ZoneAction.h"
#include "model/OutputSystem.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar::test {
namespace {

using ::testing::ElementsAre;
using C = CoordinateColumn;
using Rows = std::vector<std::size_t>;

// The pictures land in the build directory for a person to look at. The tests check only that
// saving them worked, not what they show.
QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

// The page on the editor of a small show: "Stage Left" with two zones, the first holding
// one, and "Truss" on PosiStageNet 2 with rotation.
class CoordinateEditorPageTest : public CoordinateEditorFixture {
protected:
    // Row positions used throughout the tests are fixed here: row 0 is Stage Left with identifier
    // 1, row 1 is Truss with 2, and row 2 with 3 stays as given, so that it can serve as the row
    // outside a selection.
    CoordinateEditorPageTest() {
        given({1, 2, 3});
        row(0)->setLabel("Stage Left");
        row(0)->setXSystem(static_cast<std::int64_t>(InputSystemType::psn1));
        row(0)->setYSystem(static_cast<std::int64_t>(InputSystemType::psn1));
        row(0)->setXVariableIdentifier("X");
        row(0)->setYVariableIdentifier("Y");
        row(0)->setXOffset(1.5);
        row(0)->updateDimensions(false);
        // The zone tree below this root is Apron with its child Centre, then Wings. Wings stays
        // childless, which the outline test relies on.
        const auto root = row(0)->rootZone();
        auto apron = Zone::make(root, 0, true, Dimensions::twoXY);
        apron->setLabel("Apron");
        // A starting colour of 5 differs from the 0 and 10 picked later, so both picks show as
        // changes.
        apron->setColorIndex(5);
        (void)apron->setMaxX(8, *root, Dimensions::twoXY);
        (void)apron->setMaxY(4, *root, Dimensions::twoXY);
        auto centre = Zone::make(apron, 0, true, Dimensions::twoXY);
        centre->setLabel("Centre");
        centre->setColorIndex(1);
        (void)centre->setMaxX(9, *apron, Dimensions::twoXY);  // wider than the apron: invalid
        auto wings = Zone::make(root, 1, true, Dimensions::twoXY);
        wings->setLabel("Wings");
        row(1)->setLabel("Truss");
        row(1)->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
        row(1)->setXRotSystem(static_cast<std::int64_t>(InputSystemType::psn2));
        // Truss is the only coordinate with rotation. That alone keeps the rotation columns
        // visible, and switching it off must hide them.
        row(1)->setUsesRotation(true);
        // A plain pointer is enough: as a tab of the window the page gets a Qt parent, which
        // deletes it. It must not be used once the window is gone.
        page = new CoordinateEditorPage(editor);
        window = std::make_unique<SettingsWindow>(SettingsPanes{.coordinates = page});
    }

    // Showing the window and running the events comes before any use of visualRect, since the
    // views place their cells only when they are laid out. The fixed size keeps the clicked
    // columns within view.
    void showTab() {
        window->tabs()->setCurrentWidget(page);
        window->resize(1180, 520);
        window->show();
        QCoreApplication::processEvents();
    }
    // The index comes from the editor's own table model, the one the page's view shows. A view can
    // find the rectangle only of an index of its own model.
    QModelIndex cell(std::size_t r, C column) const {
        return editor->table().index(static_cast<int>(r), static_cast<int>(column));
    }
    // The point is in viewport coordinates, so a click that uses it has to be sent to the table's
    // viewport and not to the table itself.
    QPoint centre(const QModelIndex& index) const { return page->table()->visualRect(index).center(); }

    // Initialised before the constructor body runs, because no widget may be created before the
    // QApplication exists.
    QApplication& application = qtApplication();
    // Declared ahead of the window, so it exists before the page is built and outlives it.
    // Messages from construction are therefore collected too.
    QtWarnings warnings;
    CoordinateEditorPage* page = nullptr;
    std::unique_ptr<SettingsWindow> window;
};

// Follows the selection from nothing to one coordinate, then takes rotation away from the last
// coordinate that uses it.
TEST_F(CoordinateEditorPageTest, TheTabShowsTheTableBesideTheZonesOfTheSelectedCoordinate) {
    showTab();
    EXPECT_EQ(page->table()->model()->rowCount(), 3);
    EXPECT_FALSE(page->table()->isColumnHidden(static_cast<int>(C::xRotSystem))) << "Truss uses rotation";
    // With no coordinate selected there is nothing for a new zone to belong to, so the button
    // starts disabled.
    EXPECT_FALSE(page->addZoneButton()->isEnabled());
    editor->selectRows({0});
    EXPECT_TRUE(page->addZoneButton()->isEnabled());
    page->zoneOutline()->expandAll();
    // Only top-level zones count here: Apron and Wings make 2, while Centre is a row below Apron.
    EXPECT_EQ(page->zoneOutline()->model()->rowCount(), 2);
    // Zone rows are counted as the opened outline shows them: Apron 0, Centre 1, Wings 2. With
    // Apron closed, Wings would be row 1.
    editor->zones().selectRows({2});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(screenshotPath("coordinate_editor_tab.png")));

    // Without rotation anywhere its columns go.
    editor->commit(1, C::useRotation, Qt::Unchecked);
    EXPECT_TRUE(page->table()->isColumnHidden(static_cast<int>(C::xRotSystem)));
    EXPECT_TRUE(page->table()->isColumnHidden(static_cast<int>(C::rotationScheme)));
    EXPECT_FALSE(page->table()->isColumnHidden(static_cast<int>(C::useRotation)));
    // A warning from Qt fails the test even when every expectation held. ADD_FAILURE does not stop
    // the test, so each message is reported. An ASSERT that fails earlier returns before this
    // loop.
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// Checks which rows a click in a cell changes: the whole selection if the clicked row belongs to
// it, otherwise the clicked row alone. The selection must come out unchanged in both cases.
TEST_F(CoordinateEditorPageTest, AControlInASelectedRowActsOnTheSelectionAndLeavesItAsItWas) {
    showTab();
    editor->selectRows({0, 1});
    // Off in the first row, on in the second: the click turns both on.
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, centre(cell(0, C::useRotation)));
    EXPECT_TRUE(row(0)->usesRotation());
    EXPECT_TRUE(row(1)->usesRotation());
    EXPECT_EQ(editor->selectedRows(), (Rows{0, 1}));
    // In a row outside the selection: that row alone.
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, centre(cell(2, C::useRotation)));
    EXPECT_TRUE(row(2)->usesRotation());
    EXPECT_EQ(editor->selectedRows(), (Rows{0, 1}));
    // The clicked row decides the new state. Row 1 is on, so rows 0 and 1 both go off, while row 2
    // keeps the value from its own click.
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, centre(cell(1, C::useRotation)));
    EXPECT_FALSE(row(0)->usesRotation());
    EXPECT_FALSE(row(1)->usesRotation());
    EXPECT_TRUE(row(2)->usesRotation());

    // A popup opens its list as the editor; the item chosen goes to the selection.
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, centre(cell(1, C::zSystem)));
    // Item views create their editors as children of the viewport, so the open popup can be found
    // there without knowing its index.
    auto* popup = page->table()->viewport()->findChild<QComboBox*>();
    ASSERT_NE(popup, nullptr);
    const int sts = popup->findText("STS");
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user. The test emits it by hand to stand for that choice.
    popup->setCurrentIndex(sts);
    emit popup->activated(sts);
    QCoreApplication::processEvents();
    EXPECT_EQ(row(0)->zSystem(), static_cast<std::int64_t>(InputSystemType::sts));
    EXPECT_EQ(row(1)->zSystem(), static_cast<std::int64_t>(InputSystemType::sts));
    // Row 2 is outside the selection and must keep the system it had.
    EXPECT_EQ(row(2)->zSystem(), static_cast<std::int64_t>(InputSystemType::none));
    EXPECT_EQ(editor->selectedRows(), (Rows{0, 1}));
    // A list closed without a choice changes nothing and stores nothing.
    forget();
    // Views release a closed editor with deleteLater. Delivering the pending deletions now ensures
    // that the search below finds the new combo box and not the one from the first popup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, centre(cell(2, C::zSystem)));
    popup = page->table()->viewport()->findChild<QComboBox*>();
    ASSERT_NE(popup, nullptr);
    // The text changes but activated is not emitted, so this is a list whose current item moved
    // without being chosen. Hiding the popup must then drop it.
    popup->setCurrentIndex(popup->findText("Foy"));
    popup->hidePopup();
    // The events run twice so that work queued during the first round is also done before the
    // model is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(row(2)->zSystem(), static_cast<std::int64_t>(InputSystemType::none));
    EXPECT_EQ(store.saves.size(), 0u);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// A top-level zone without children shows its disclosure arrow too; opened by it, the zone
// takes Add Zone's new zone as its first child.
TEST_F(CoordinateEditorPageTest, AChildlessZoneOpensInTheOutlineAndTakesItsFirstChild) {
    showTab();
    editor->selectRows({0});
    QTreeView* outline = page->zoneOutline();
    const auto wings = editor->zones().model().topLevel().at(1);
    // The test means something only if Wings starts without children, so a different fixture stops
    // it here.
    ASSERT_TRUE(wings->zones().empty());
    const QModelIndex shown = editor->zones().model().indexOf(*wings);
    const auto apron = editor->zones().model().topLevel().at(0);
    const QModelIndex centre = editor->zones().model().index(0, 0, editor->zones().model().indexOf(*apron));
    EXPECT_FALSE(outline->model()->hasChildren(centre)) << "a child zone takes no children";

    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualRect(shown.siblingAtColumn(static_cast<int>(ZoneColumn::minX))).center());
    // Apron is still closed and Centre takes up no row, which makes Wings row 1.
    EXPECT_EQ(editor->zones().selectedRows(), (Rows{1}));
    // The arrow sits in the indentation left of the row's first cell.
    const QRect row = outline->visualRect(shown);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() - outline->indentation() / 2, row.center().y()));
    // The view and the zone editor each answer whether a zone is open. They must agree, since the
    // click happens in the view while Add Zone works through the editor.
    EXPECT_TRUE(outline->isExpanded(shown));
    EXPECT_TRUE(editor->zones().isExpanded(*wings));

    QTest::mouseClick(page->addZoneButton(), Qt::LeftButton);
    ASSERT_EQ(wings->zones().size(), 1u);
    EXPECT_EQ(outline->model()->rowCount(shown), 1);
    // The parent is looked up from the new zone itself, which shows that it was hung below Wings
    // and not merely drawn there.
    EXPECT_EQ(editor->zones().model().parentZone(*wings->zones().front()), wings);
    // Apron is row 0, Wings is row 1, and the child just added follows as row 2.
    EXPECT_EQ(editor->zones().selectedRows(), (Rows{2})) << "the new row after the zone, selected";
    EXPECT_EQ(apron->zones().size(), 1u) << "the apron keeps its one";
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// Opens the picker three times: two end with a button and must change the colour, the last is
// closed without a choice and must change and save nothing.
TEST_F(CoordinateEditorPageTest, ThePickersButtonsGiveTheirPaletteIndexAndAClickElsewhereNothing) {
    showTab();
    editor->selectRows({0});
    const auto apron = editor->zones().model().topLevel().at(0);
    const QModelIndex label = editor->zones().model().indexOf(*apron);

    ZoneColorPicker* picker = page->openColorPicker(label);
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->windowFlags().testFlag(Qt::Popup));
    // The number given to button() is the palette index that the zone receives, so the name at 10
    // ties the index to its colour.
    EXPECT_EQ(picker->button(10)->objectName(), "PMZonePink");
    EXPECT_TRUE(picker->grab().save(screenshotPath("zone_color_picker.png")));
    // Index 0 is a real colour and must not be mistaken for no choice: the apron goes from 5 to 0.
    picker->button(0)->click();
    EXPECT_EQ(apron->colorIndex(), 0);
    page->openColorPicker(label)->button(10)->click();
    EXPECT_EQ(apron->colorIndex(), 10);

    forget();
    // A popup closes when the user clicks outside it, so closing it directly stands for that
    // click. The colour must stay at the 10 chosen before.
    page->openColorPicker(label)->close();
    EXPECT_EQ(apron->colorIndex(), 10);
    EXPECT_EQ(store.saves.size(), 0u);

    // Each button is the status image tinted with its colour.
    const QImage red = tinted(statusImage(18), assetColor(namedColor("PMZoneRed")));
    // The tint sets the colour and keeps the image's transparency: the pixel at 9, 9 has exactly
    // the zone's red, while the corner at 0, 0 stays fully transparent.
    EXPECT_EQ(red.pixelColor(9, 9), assetColor(namedColor("PMZoneRed")));
    EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(CoordinateEditorPageTest, TheActionsButtonOpensTheZonesActionEditorBesideTheCell) {
    showTab();
    editor->selectRows({0});
    const auto apron = editor->zones().model().topLevel().at(0);
    auto first = std::make_shared<ZoneAction>();
    // The part after the equals sign becomes a number argument when the command is sent, so 50 is
    // recorded below as 50.000000 behind the address.
    first->setCommand("/z/in=50");
    apron->setActions({first});
    auto osc = std::make_shared<OutputSystem>();
    osc->setType(OutputSystemType::osc);
    osc->setEnabled(true);
    show.setOutputSystems({osc});
    // The index serves twice: it tells the page where to place the editor, and later it reads the
    // count shown in the outline.
    const QModelIndex actions = editor->zones().model().indexOf(*apron, static_cast<int>(ZoneColumn::actions));

    ZoneActionWindow* popover = page->openZoneActions(actions);
    ASSERT_NE(popover, nullptr);
    // A tool window, unlike the colour picker's popup, is not closed by Qt when a click lands
    // elsewhere.
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(popover->objectName(), "ZoneActionViewController");
    ASSERT_EQ(popover->table()->model()->rowCount(), 1);
    popover->controller().selectRows({0});
    QCoreApplication::processEvents();
    EXPECT_TRUE(popover->grab().save(screenshotPath("zone_action_editor.png")));

    // The test button sends at once; the add button's new row shows in the outline's count.
    const QModelIndex test = popover->table()->model()->index(0, static_cast<int>(ZoneActionColumn::test));
    QTest::mouseClick(popover->table()->viewport(), Qt::LeftButton, {},
                      popover->table()->visualRect(test).center());
    // No event loop runs between the click and this check, so the command must have been sent
    // during the click itself.
    EXPECT_THAT(engine.sent, ElementsAre("/z/in 50.000000"));
    QTest::mouseClick(popover->addButton(), Qt::LeftButton);
    EXPECT_EQ(apron->actions().size(), 2u);
    // The index was taken before the editor opened, and it must now show the zone's two actions.
    EXPECT_EQ(actions.data().toString(), "[2]");
    popover->close();
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// Puts the cell so far to the right that an editor placed next to it would leave the screen, then
// checks that the whole window was kept inside.
TEST_F(CoordinateEditorPageTest, TheZoneActionEditorOpensInsideTheScreenOfAMaximisedWindow) {
    // The tab is chosen directly and not through showTab(), which would give the window its small
    // fixed size.
    window->tabs()->setCurrentWidget(page);
    window->showMaximized();
    QCoreApplication::processEvents();
    editor->selectRows({0});
    const auto apron = editor->zones().model().topLevel().at(0);
    const QModelIndex actions = editor->zones().model().indexOf(*apron, static_cast<int>(ZoneColumn::actions));
    const QRect area = window->screen()->availableGeometry();
    // The cell's top right corner in screen coordinates, the unit in which the available area and
    // the editor's frame are measured.
    const QPoint cell = page->zoneOutline()->viewport()->mapToGlobal(page->zoneOutline()->visualRect(actions).topRight());
    ZoneActionWindow* popover = page->openZoneActions(actions);
    ASSERT_NE(popover, nullptr);
    // If the screen were wide enough for the editor beside the cell, the check below would pass
    // without proving anything. An ASSERT makes that case visible.
    ASSERT_GT(cell.x() + popover->width(), area.right()) << "beside the cell it would pass the edge";
    EXPECT_TRUE(area.contains(popover->frameGeometry()))
        << popover->frameGeometry().x() << "," << popover->frameGeometry().y() << " in " << area.width() << "x"
        << area.height();
    popover->close();
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(CoordinateEditorPageTest, TheZoneActionTableTakesTheEditKeysAndEscapeClosesItDroppingAnOpenEdit) {
    showTab();
    editor->selectRows({0});
    const auto apron = editor->zones().model().topLevel().at(0);
    auto action = std::make_shared<ZoneAction>();
    action->setCommand("/z/in");
    apron->setActions({action});
    ZoneActionWindow* popover = page->openZoneActions(
        editor->zones().model().indexOf(*apron, static_cast<int>(ZoneColumn::actions)));
    ASSERT_NE(popover, nullptr);
    // The pointer turns null when the window is deleted, so the test can ask about it after the
    // closing without touching a dead object.
    const QPointer<ZoneActionWindow> open = popover;
    ControlTableView* table = popover->table();
    const QModelIndex command = table->model()->index(0, static_cast<int>(ZoneActionColumn::command));
    QCoreApplication::processEvents();  // it takes the focus
    forget();

    // Each key opens the cell; Escape in the editor cancels that edit and the window stays.
    for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        table->setCurrentIndex(command);
        QTest::keyClick(table, key);
        // indexWidget gives the editor open in that cell, or null when there is none. It is used
        // both to type into the field and to see that it has gone.
        QWidget* field = table->indexWidget(command);
        ASSERT_NE(field, nullptr);
        // The typed text must not survive: after three cancelled edits the command still reads
        // /z/in and the store has seen no save.
        QTest::keyClicks(field, "/lost");
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(table->indexWidget(command), nullptr);
        EXPECT_FALSE(open.isNull());
    }
    EXPECT_EQ(action->command(), "/z/in");
    EXPECT_TRUE(store.saves.empty());

    // Tab commits and moves on to the next editable cell.
    table->setCurrentIndex(command);
    QTest::keyClick(table, Qt::Key_F2);
    auto* field = qobject_cast<QLineEdit*>(table->indexWidget(command));
    ASSERT_NE(field, nullptr);
    // Selecting everything first makes the typed text replace the old command whatever the cursor
    // position.
    field->selectAll();
    QTest::keyClicks(field, "/z/out");
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(action->command(), "/z/out");
    EXPECT_EQ(table->currentIndex().column(), static_cast<int>(ZoneActionColumn::sendCount));
    QCoreApplication::processEvents();
    // Tab also opens the cell it reaches. The send count is edited through a list, so a combo box
    // is expected here and not a line edit.
    auto* list = qobject_cast<QComboBox*>(table->indexWidget(table->currentIndex()));
    ASSERT_NE(list, nullptr);
    // Closing the list without a choice ends that edit, which would otherwise still be open for
    // the Escape steps below.
    list->hidePopup();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The committed command may have been saved by now, so the count is taken here and compared
    // again after the window has closed.
    const std::size_t saves = store.saves.size();

    // With nothing open, Escape closes the window and saves nothing more.
    table->setCurrentIndex(command);
    QTest::keyClick(table, Qt::Key_F2);
    QTest::keyClicks(table->indexWidget(command), "/lost");
    QTest::keyClick(table->indexWidget(command), Qt::Key_Escape);
    // The first Escape went to the field and ended only the edit. This one goes to the table with
    // no edit open, so it closes the window.
    QTest::keyClick(table, Qt::Key_Escape);
    // The window is deleted later and not at once, so the pending deletion has to be delivered
    // before the pointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(action->command(), "/z/out");
    EXPECT_EQ(store.saves.size(), saves);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// Checks the field while text is entered, and then that accepting the dialog gives the number to
// the selected coordinate.
TEST_F(CoordinateEditorPageTest, TheRenumberingFieldTurnsRedForANumberThatCannotBeTaken) {
    showTab();
    editor->selectRows({2});
    QDialog* dialog = page->openRenumberDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* field = dialog->findChild<QLineEdit*>("changeCoordinateIdentifier");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Unique identifier");
    const QColor red = assetColor(redColor());
    // Zero and a negative number are refused, 2 belongs to Truss, 1001 is too large, and 12a is
    // not a number.
    for (const char* refused : {"0", "-3", "2", "1001", "12a"}) {
        field->setText(refused);
        EXPECT_EQ(field->palette().color(QPalette::Text), red) << refused;
    }
    // A leading plus sign is accepted and dropped: the coordinate ends up with identifier 7.
    field->setText("+7");
    EXPECT_NE(field->palette().color(QPalette::Text), red);
    dialog->accept();
    EXPECT_EQ(row(2)->identifier(), 7);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// The zone is created by another controller on the same coordinates, so the open outline learns of
// it only through the reload callback passed in below.
TEST_F(CoordinateEditorPageTest, AZoneMadeInTheMonitoringWindowAppearsInTheOpenOutline) {
    showTab();
    editor->selectRows({0});
    ASSERT_EQ(page->zoneOutline()->model()->rowCount(), 2);

    dispatch::ManualQueue capture{"capture", clock};
    dispatch::ManualQueue cacheQueue{"cache", clock};
    dispatch::ManualQueue fadeQueue{"fades", clock};
    FakeRuntime runtime{clock};
    FadeEngine fades{fadeQueue, fadeQueue, fadeQueue, runtime};
    Device device;
    // The cache is built on the fixture's own coordinates, the ones the page shows. With a
    // separate set the new zone could not appear in the outline.
    auto cache = CoordinateCache::make({cacheQueue, main, show, runtime, fades}, coordinates());
    auto monitoring = CoordinateCacheViewController::make({
        .device = device,
        .main = main,
        .captureQueue = capture,
        .show = [this]() -> Settings& { return show; },
        .saveShow = [](bool) {},
        .engineCoordinateCache = [] { return std::shared_ptr<CoordinateCache>(); },
        .requestFullRefresh = [] {},
        .saveDevice = [] {},
        .reloadZoneOutline =
            [this] {
                // The engine holds its delegate weakly. With no editor alive the lock gives null
                // and the reload is skipped.
                if (auto open = engine.delegate.lock()) open->reloadZoneOutline();
            },
    });
    // The engine's cache callback above answers null, so this cache has to be set before a zone
    // can be created.
    monitoring->setInternalCoordinateCache(cache);
    monitoring->createZone("Downstage", false);
    // Two top-level zones become three with no action on the page itself.
    EXPECT_EQ(page->zoneOutline()->model()->rowCount(), 3);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace pelomar::test
