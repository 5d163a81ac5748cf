#include "ui/console/ConsoleTabPage.h"

#include <gtest/gtest.h>

#include <set>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "shell/console/ConsoleTabFakes.h"
#include "shell/ports/TableCellRoles.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar::test {
namespace {

// Screenshots land in the build directory for a person to look at; the tests check that they were
// saved, not what they show.
QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

// The tab in the settings window on a small patch: two fixture types, the spot's four
// parameters (one virtual) and three channels, one used by a conversion.
class ConsoleTabPageTest : public PatchFixture {
protected:
    // Builds the patch before the controller and the page, so both start on a complete show. The
    // application has to exist before any widget does.
    ConsoleTabPageTest() {
        qtApplication();
        warnings.emplace();
        auto pan = parameter("Pan", 0, true);
        pan->setRange(ClosedRange{-270, 270});
        auto tilt = parameter("Tilt", 2, true);
        auto intens = parameter("Intens", 4);
        intens->setContinous(true);
        // A virtual parameter takes no slot of the footprint, yet it still gets a row in the
        // parameters table.
        auto colour = parameter("Colour", Parameter::kVirtualOffset, false, OutputSystemType::osc);
        auto spot = fixture("Spot", 16, {pan, tilt, intens, colour});
        auto wash = fixture("Wash", 8, {parameter("Intens", 0)});
        auto first = channel(101, spot, 1, 1);
        first->setLabel("Spot SL");
        channel(102, spot, 1, 17)->setLabel("Spot SR");
        channel(201, wash, 2, 1)->setLabel("Wash");
        // This one link is what makes channel 101 and Pan count as used; 102, 201 and the other
        // parameters stay unused.
        linked(first, pan);
        console().setHostname("10.101.0.1");
        controller = ConsoleTabController::make({.show = [this]() -> Settings& { return show; },
                                                 .store = store,
                                                 .alerts = alerts,
                                                 .network = network,
                                                 .main = main,
                                                 .window = [] { return nullptr; },
                                                 .collator = std::make_shared<AsciiCollator>()});
        // A raw pointer is enough here, because the settings window takes the page in as one of
        // its tabs.
        page = new ConsoleTabPage(controller);
        window = std::make_unique<SettingsWindow>(SettingsPanes{.console = {.page = page, .view = controller}});
    }

    // Events are processed after the show so that the layout is done before a test asks for cell
    // rectangles or grabs a picture.
    void showTab() {
        window->tabs()->setCurrentWidget(page);
        window->resize(1240, 760);
        window->show();
        QCoreApplication::processEvents();
    }

    std::optional<QtWarnings> warnings;  // once the application runs
    std::shared_ptr<ConsoleTabController> controller;
    ConsoleTabPage* page = nullptr;
    // Declared last and so destroyed first: the window and its page go while the controller they
    // use is still alive.
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(ConsoleTabPageTest, TheTabOpensCleanlyWithItsFieldsAndTables) {
    showTab();
    EXPECT_EQ(page->objectName(), "consoleTab");
    EXPECT_EQ(page->linkField(ConsoleLinkField::hostname)->text(), "10.101.0.1");
    // The field shows seconds while the model holds thousandths: a typed 2 is stored as 2000 in
    // the next test.
    EXPECT_EQ(page->linkField(ConsoleLinkField::sneakTime)->text(), "0.5");
    EXPECT_EQ(page->statusText()->text(), "Disconnected");
    EXPECT_EQ(page->table(PatchTable::channels)->model()->rowCount(), 3);
    page->table(PatchTable::fixtures)->selectRow(0);
    QCoreApplication::processEvents();
    // Row 0 is the spot, whose four parameters include the virtual one.
    EXPECT_EQ(page->table(PatchTable::parameters)->model()->rowCount(), 4);
    for (QTableView* table : {page->table(PatchTable::fixtures), page->table(PatchTable::parameters),
                              page->table(PatchTable::channels)})
        table->resizeColumnsToContents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(screenshotPath("console_tab.png")));
    // The streamed part is evaluated only when the expectation fails, and then the list has a
    // first message, so front() is not called on an empty list.
    EXPECT_TRUE(QtWarnings::messages().empty()) << QtWarnings::messages().front();
    EXPECT_TRUE(logged("[System] [Display] Console Settings"));
}

TEST_F(ConsoleTabPageTest, AFieldCommitsWhenEditingEndsAndAMenuShowsTheLinksState) {
    showTab();
    QLineEdit* host = page->linkField(ConsoleLinkField::hostname);
    host->setFocus();
    host->selectAll();
    QTest::keyClicks(host, "console.local");
    QTest::keyClick(host, Qt::Key_Return);
    // The field falls back to the stored address, so what it shows matches the model again after a
    // refused entry.
    EXPECT_EQ(host->text(), "10.101.0.1") << "a host name is refused and the stored host shown";
    host->selectAll();
    QTest::keyClicks(host, "127.0.0.1");
    QTest::keyClick(host, Qt::Key_Return);
    EXPECT_EQ(console().hostname(), "127.0.0.1");

    console().setSubscribeForChanges(true);
    emit page->actionsMenu()->aboutToShow();
    const QList<QAction*> items = page->actionsMenu()->actions();
    EXPECT_EQ(items[0]->text(), "Connect to console and sync");
    EXPECT_FALSE(items[2]->isEnabled());

    // A sneak time typed but not ended is committed before the command.
    QLineEdit* sneak = page->linkField(ConsoleLinkField::sneakTime);
    sneak->setFocus();
    sneak->selectAll();
    // No Return follows, so the edit is still open when the menu item is triggered; only the
    // command itself can commit it.
    QTest::keyClicks(sneak, "2");
    // Cancelling keeps the test from connecting. The sneak time is stored all the same, because it
    // is committed before the alert is answered.
    alerts.answer("Cancel");
    items[0]->trigger();
    EXPECT_EQ(console().sneakTime(), 2000);
    EXPECT_EQ(alerts.titles().back(), "Connect and sync with console");
}

TEST_F(ConsoleTabPageTest, ACheckCellAndAPopupCellReachTheirParameters) {
    showTab();
    page->table(PatchTable::fixtures)->selectRow(0);
    QCoreApplication::processEvents();
    QTableView* parameters = page->table(PatchTable::parameters);
    // The controller's first parameter and the table's row 0 are both Pan, so the click can be
    // checked on the model object itself.
    const auto pan = controller->parametersModel().parameters().front();
    const QModelIndex continuous = parameters->model()->index(0, static_cast<int>(ParameterColumn::continuous));
    QTest::mouseClick(parameters->viewport(), Qt::LeftButton, {}, parameters->visualRect(continuous).center());
    // The click's effect is queued, so the parameter and the store are checked after the drain.
    main.drain();
    EXPECT_TRUE(pan->continous());
    // A continuous parameter has no range to edit: the same click that set the flag also takes the
    // editable flag from the lower limit.
    EXPECT_FALSE(parameters->model()->index(0, static_cast<int>(ParameterColumn::rangeLower)).flags() &
                 Qt::ItemIsEditable);
    // One click gives one store, not one for each cell that changes with it.
    EXPECT_EQ(store.taken(), 1u);
}

TEST_F(ConsoleTabPageTest, AddParameterFollowsTheFixtureSelection) {
    showTab();
    QPushButton* add = page->addParameterButton();
    QTableView* fixtures = page->table(PatchTable::fixtures);
    EXPECT_FALSE(add->isEnabled()) << "no fixture selected";
    fixtures->selectRow(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(add->isEnabled());
    add->click();
    main.drain();
    // The spot's four parameters and the new one.
    EXPECT_EQ(page->table(PatchTable::parameters)->model()->rowCount(), 5);
    fixtures->clearSelection();
    QCoreApplication::processEvents();
    EXPECT_FALSE(add->isEnabled());
    // A fixture the tab selects itself, after Add Fixture, counts as well.
    page->findChild<QPushButton*>("addFixture")->click();
    // The new fixture's selection comes from the controller and not from a click, and the button
    // has to follow it too.
    main.drain();
    EXPECT_EQ(controller->selectedRows(PatchTable::fixtures).size(), 1u);
    EXPECT_TRUE(add->isEnabled());
}

// The "used" boxes show whether anything uses the row; used or not, a click on one changes
// nothing and stores nothing.
TEST_F(ConsoleTabPageTest, TheUsedBoxesAreDisabledAndAClickStoresNothing) {
    showTab();
    page->findChild<QPushButton*>("addFixture")->click();  // a fixture no channel uses
    main.drain();
    // The added fixture now stands in row 0, so the spot has moved to row 1.
    page->table(PatchTable::fixtures)->selectRow(1);  // the spot, whose pan is used
    QCoreApplication::processEvents();
    // The count so far is taken and dropped, so that the 0 expected at the end covers the clicks
    // alone and not the added fixture.
    store.taken();
    // The fixtures last: a click there may change the parameters shown.
    for (PatchTable table : {PatchTable::channels, PatchTable::parameters, PatchTable::fixtures}) {
        QTableView* view = page->table(table);
        // The column is looked up by its identifier, because its position differs between the
        // tables. The cast relies on each of the three views having a PatchTableModel set
        // directly, with no proxy between.
        const int column = *static_cast<const PatchTableModel*>(view->model())->columnOf("used");
        std::set<int> states;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            SCOPED_TRACE(view->objectName().toStdString() + " row " + std::to_string(row));
            // A persistent index keeps pointing at the same row if a click makes the model move
            // its rows.
            const QPersistentModelIndex box = view->model()->index(row, column);
            const int state = box.data(Qt::CheckStateRole).toInt();
            states.insert(state);
            // Both flags must be missing; the mask gives a non-zero result if either one is set.
            EXPECT_FALSE(box.flags() & (Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box).center());
            main.drain();
            EXPECT_EQ(box.data(Qt::CheckStateRole).toInt(), state);
        }
        // Guards the loop itself: if all boxes of a table had the same state, the checks above
        // would say nothing about the other one. Among the channels, 101 is used while 102 and 201
        // are not.
        EXPECT_EQ(states, (std::set<int>{Qt::Unchecked, Qt::Checked})) << "a used and an unused row";
    }
    EXPECT_EQ(store.taken(), 0u);
}

TEST_F(ConsoleTabPageTest, TheChannelListAndTheEditKeysWorkOnTheFocusedTable) {
    showTab();
    window->activateWindow();
    QLineEdit* list = page->channelList();
    EXPECT_EQ(list->placeholderText(), "1>2+3+4>20-15>16");
    EXPECT_EQ(list->maxLength(), 1'000'000);
    // A paste as long as Qt's default field: one number far above the largest, ignored.
    list->setText(QString(32'767, '7'));
    emit list->returnPressed();
    EXPECT_EQ(console().channels().size(), 3u);
    EXPECT_TRUE(alerts.titles().empty());
    EXPECT_TRUE(list->text().isEmpty());
    list->setFocus();
    // The range adds channels 1, 2 and 3 to the three of the patch, which makes six, and leaves
    // the new ones selected for the copy below.
    QTest::keyClicks(list, "1>3");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(console().channels().size(), 6u);
    EXPECT_TRUE(list->text().isEmpty());
    QTableView* channels = page->table(PatchTable::channels);
    EXPECT_EQ(channels->selectionModel()->selectedRows().size(), 3);

    // Copy and paste by their keys on the focused channels table: copies after channel 201.
    channels->setFocus();
    QTest::keyClick(channels, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(channels, Qt::Key_V, Qt::ControlModifier);
    // The three copies are numbered on from the highest channel, 201, and so become 202, 203 and
    // 204. This is an assertion because the next line reads the last channel.
    ASSERT_EQ(console().channels().size(), 9u);
    EXPECT_EQ(console().channels().back()->number(), 204);

    alerts.answer("Remove");
    // The pasted copies are the selection now, so removing them brings the nine channels back to
    // six.
    QTest::keyClick(channels, Qt::Key_Delete);
    EXPECT_EQ(alerts.titles().back(), "Remove channels?");
    EXPECT_EQ(console().channels().size(), 6u);
    EXPECT_EQ(channels->selectionModel()->selectedRows().size(), 1) << "the row above the removed ones";
    EXPECT_TRUE(QtWarnings::messages().empty()) << QtWarnings::messages().front();
}

TEST_F(ConsoleTabPageTest, TheParameterSelectorIsAWindowModalFixedDialogOverTheTab) {
    showTab();
    page->table(PatchTable::channels)->selectRow(0);
    QCoreApplication::processEvents();
    QMenu* create = page->actionsMenu()->findChild<QMenu*>("ConsoleActionMenuCreateConversions");
    ASSERT_NE(create, nullptr);
    QStringList titles;
    for (QAction* action : create->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Array", "Intensity Array", "Map", "Intensity Map", "3D Pan/Tilt + Distance",
                                   "3D Pan/Tilt + Intensity Distance"}));
    alerts.answer("Create");
    // Index 4 is "3D Pan/Tilt + Distance", which needs to know the pan and tilt parameters; the
    // selector opens once the alert has been answered with Create.
    create->actions()[4]->trigger();
    auto* dialog = window->findChild<QDialog*>("parameterSelector");
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Equal minimum and maximum sizes are what makes the dialog fixed.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    auto* table = dialog->findChild<QTableView*>("tableView");
    ASSERT_NE(table, nullptr);
    // One row for the one selected channel. The role read below gives the chosen entry's position
    // in the popup, so 0 and 1 mean that Pan and Tilt were already picked for their columns.
    EXPECT_EQ(table->model()->rowCount(), 1);
    EXPECT_EQ(table->model()->index(0, 1).data(kTableCellSelectedRole).toLongLong(), 0) << "Pan";
    EXPECT_EQ(table->model()->index(0, 2).data(kTableCellSelectedRole).toLongLong(), 1) << "Tilt";
    EXPECT_TRUE(dialog->grab().save(screenshotPath("parameter_selector.png")));
    dialog->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QtWarnings::messages().empty()) << QtWarnings::messages().front();
}

TEST_F(ConsoleTabPageTest, ThePhysicalDataPopoversOpenRightOfTheirButtonAndCommitWhenTheyHideButNotOnEscape) {
    showTab();
    const struct {
        PatchTable table;
        int column;
        const char* name;
        const char* field;
    } cases[] = {
        {PatchTable::fixtures, static_cast<int>(FixtureColumn::physicalData), "FixturePhysicalData", "hangToFocusZ"},
        {PatchTable::channels, static_cast<int>(ChannelColumn::physicalData), "ChannelPhysicalData", "positionZ"},
    };
    // Both popovers go through the same steps: open, type and close to commit, then open again,
    // type and press Escape to discard.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QTableView* view = page->table(row.table);
        view->resizeColumnsToContents();
        // Row 1 and not row 0, so that the checks below would notice a popover bound to the first
        // row by mistake.
        const QRect cell = view->visualRect(view->model()->index(1, row.column));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        auto* popover = view->findChild<QFrame*>(row.name);
        ASSERT_NE(popover, nullptr);
        EXPECT_TRUE(popover->isVisible());
        EXPECT_TRUE(popover->windowFlags() & Qt::Popup);
        // The cell's corner is mapped to global coordinates because a popup is a top-level window,
        // whose geometry is on the screen and not in the table.
        EXPECT_GE(popover->geometry().left(), view->viewport()->mapToGlobal(cell.topRight()).x());
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(view->selectionModel()->selectedRows()[0].row(), 1);
        EXPECT_TRUE(popover->grab().save(screenshotPath(row.table == PatchTable::fixtures ? "fixture_physical_data.png"
                                                                                            : "channel_physical_data.png")));
        auto* field = popover->findChild<QLineEdit*>(row.field);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, "2.5");
        popover->close();  // a click outside, with the edit still open
        QCoreApplication::processEvents();
        // processEvents does not carry out deferred deletes, so they are sent by hand. Otherwise
        // the first popover could still be a child of the view, and the next findChild by the same
        // name might return it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Escape, as Qt's own popups take it: what was typed since goes with the popover.
        store.taken();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        // The guarded pointer turns null when the popover is deleted, which is how the check after
        // Escape sees that it is really gone.
        const QPointer<QFrame> again = view->findChild<QFrame*>(row.name);
        ASSERT_FALSE(again.isNull());
        auto* typed = again->findChild<QLineEdit*>(row.field);
        typed->setFocus();
        QTest::keyClicks(typed, "9");
        QTest::keyClick(typed, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(again.isNull());
        EXPECT_EQ(store.taken(), 0u);
    }
    // One value shows both halves: 2.5 was committed when the popover closed, and the 9 typed
    // before Escape left no trace. It has an exact binary form, so the float and the double can be
    // compared for equality.
    EXPECT_EQ(console().fixtures()[1]->hangToFocus().z, 2.5f);
    EXPECT_EQ(console().channels()[1]->pose().z, 2.5);
    EXPECT_TRUE(QtWarnings::messages().empty()) << QtWarnings::messages().front();
}

TEST(ConsoleTabSettingsWindow, ThePageTakesTheConsoleTabAndHearsAnOpenedShow) {
    qtApplication();
    // A minimal view that records whether the call reached it; `marked` starts false, so the final
    // check cannot pass by itself.
    struct Tab final : SettingsTabView {
        void setDidOpenShow(bool opened) override { marked = opened; }
        void refreshForOpenedShow() override {}
        bool marked = false;
    };
    auto tab = std::make_shared<Tab>();
    // Work put on these queues waits until the test drains them, which keeps the order of steps in
    // its hands.
    dispatch::ManualQueue main("main");
    dispatch::ManualQueue displayQueue("display"), delegates("delegates");
    Display display{displayQueue, delegates};
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeConsoleTab = [tab] { return SettingsTabPage{.page = new QLabel("console"), .view = tab}; }});
    windows.showSettings();
    // The name "consoleTab" is found on the plain label, so the window gives it to whatever page
    // it is handed and a page need not set it.
    EXPECT_EQ(windows.window()->findChild<QWidget*>("consoleTab")->metaObject()->className(), QString("QLabel"));
    windows.controller()->displayRefresh(false, true);
    // The window's tab hears of the opened show through work on the main queue, so it is drained
    // before the mark is read.
    main.drain();
    EXPECT_TRUE(tab->marked);
}

}  // namespace
}  // namespace pelomar::test
