/*
 * Drives the user-input-system tab of a real settings window and checks it against the show data
 * behind it. The fixture fills a Settings object, and the pane gets that same object by reference,
 * so an edit made through a widget can be read back from the model. The first test covers what the
 * two tables display before and after a row is selected. The second changes cells and popups, lets
 * Qt process its events, then compares the live systems with the redrawn tables. Both end by
 * requiring that Qt logged no warnings.
 */
#include "ui/settings/UserInputSystemsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Settings.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/ShowStore.h"
#include "support/OwnStorageFolder.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {
namespace {

// The settings window with its user-input-system tab over a show of one system of each kind
// and an sACN input system with two variables.
class UserInputSystemsPageTest : public ::testing::Test {
protected:
    test::OwnStorageFolder storageFolder;  // first: the windows made below keep their frames there
    // The body runs once every member below is built, but before a test calls open(), so the show
    // is complete by the time the window is shown.
    UserInputSystemsPageTest() {
        addInputShowClasses();
        auto sACN = std::make_shared<InputSystem_SACN>();
        std::vector<std::shared_ptr<InputSystemVariable>> variables;
        // These identifiers are what a setting stores when it refers to a variable; the labels are
        // what its popup lists.
        for (auto [identifier, label] : {std::pair{1, "Truss"}, std::pair{2, "Wagon"}}) {
            auto variable = std::make_shared<InputSystemVariable_SACN>();
            variable->setIdentifier(identifier);
            variable->setLabel(label);
            variables.push_back(variable);
        }
        sACN->setVariables(variables);
        setShowInputSystems(show, {sACN});
        std::vector<std::shared_ptr<UserInputSystem>> systems;
        const std::pair<UserInputSystemType, const char*> kinds[] = {
            {UserInputSystemType::revolve, "Turntable"},
            {UserInputSystemType::foyTrilaterate, "Flown Truss"},
            {UserInputSystemType::dualPoint, "Wagon Pair"},
            {UserInputSystemType::maths, "Sum of Lifts"},
        };
        for (auto [kind, label] : kinds) {
            systems.push_back(UserInputSystem::make(kind));
            // The size is read after the push, hence the minus one: the first system gets ID 1001
            // and order 0, the fourth ID 1004 and order 3.
            systems.back()->setIdentifier(1001 + static_cast<std::int64_t>(systems.size()) - 1);
            systems.back()->setOrder(static_cast<std::int64_t>(systems.size()) - 1);
            systems.back()->setLabel(label);
        }
        setShowUserInputSystems(show, systems);
    }

    // Tab 3 has to be the user input systems page. If the tabs are reordered the cast gives null,
    // which is why each test asserts the result before using it.
    UserInputSystemsPage* open() {
        windows.showSettings();
        QTabWidget* tabs = windows.window()->tabs();
        tabs->setCurrentIndex(3);
        return dynamic_cast<UserInputSystemsPage*>(tabs->currentWidget());
    }
    // Delivers pending Qt events, so that work an edit has deferred is done before the checks.
    // Cells are looked up again afterwards, since a refreshed table may have replaced them.
    static void settle() { QCoreApplication::processEvents(); }
    // The popup is searched for among the children of the cell's widget, so the cell must already
    // hold a container widget with the combo box inside it.
    QComboBox* popupAt(QTableWidget* table, int row, int column) {
        return table->cellWidget(row, column)->findChild<QComboBox*>();
    }

    QApplication& application = test::qtApplication();  // made before the warnings are watched
    test::QtWarnings warnings;
    test::LogFolderFixture log;
    // Members are built in declaration order: the clock precedes the queues that take it, and the
    // queues precede the display. The windows come last, so they are destroyed first, while the
    // show and the fakes still exist.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
    Settings show;
    test::CountingShowStore store;
    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    SettingsWindows windows{{.main = main,
                             .display = display,
                             .makeUserInputSystemsPane = [this] {
                                 return std::make_unique<UserInputSystemsPane>(UserInputSystemsPane::Services{
                                     .show = [this]() -> Settings& { return show; },
                                     .store = store,
                                     .alerts = alerts,
                                     .pasteboard = pasteboard,
                                 });
                             }}};
};

TEST_F(UserInputSystemsPageTest, ShowsTheSystemsAndTheSelectedOnesSettings) {
    UserInputSystemsPage* page = open();
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    ASSERT_EQ(systems->rowCount(), 4);
    EXPECT_EQ(systems->item(0, 0)->text(), "1001");
    EXPECT_FALSE(systems->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(systems->item(1, 1)->text(), "Flown Truss");
    EXPECT_EQ(popupAt(systems, 3, 2)->currentText(), "Maths");
    EXPECT_EQ(popupAt(systems, 0, 3)->currentText(), "STS");
    EXPECT_EQ(popupAt(systems, 0, 3)->objectName(), "system");
    // A choice the kind cannot read is listed but greyed out.
    auto* foyTypes = qobject_cast<QStandardItemModel*>(popupAt(systems, 1, 3)->model());
    ASSERT_NE(foyTypes, nullptr);
    EXPECT_FALSE(foyTypes->item(0)->isEnabled());  // EN-NET14
    EXPECT_TRUE(foyTypes->item(1)->isEnabled());   // Foy
    // No row is selected yet, so the settings table is empty until selectRow below.
    EXPECT_EQ(page->settingsTable()->rowCount(), 0);

    systems->selectRow(0);
    QTableWidget* settings = page->settingsTable();
    // An assertion rather than an expectation, because the lines below dereference cells as far
    // down as row 7.
    ASSERT_EQ(settings->rowCount(), 11);
    EXPECT_EQ(settings->item(0, 0)->text(), "ID");
    EXPECT_EQ(settings->item(0, 1)->text(), "Revolve");
    EXPECT_TRUE(settings->cellWidget(1, 1)->findChild<QCheckBox*>()->isChecked());
    EXPECT_EQ(settings->item(3, 1)->text(), "0°");
    EXPECT_FALSE(settings->item(3, 1)->flags() & Qt::ItemIsEditable);
    QComboBox* percent = popupAt(settings, 7, 1);
    // Three entries: "--" for no variable, then the two sACN variables, Truss and Wagon.
    ASSERT_EQ(percent->count(), 3);
    EXPECT_EQ(percent->itemText(2), "Wagon");
    EXPECT_EQ(percent->currentText(), "--");
    windows.window()->resize(820, 640);
    EXPECT_TRUE(windows.window()->grab().save(
        QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath("settings_user_input_systems.png")));
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
}

TEST_F(UserInputSystemsPageTest, EditsReachTheLiveSystemsAndTheTablesFollow) {
    UserInputSystemsPage* page = open();
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    systems->selectRow(0);
    // Shares ownership of the system in the show, so the checks below see edits made in place; an
    // edit that swapped in another object would leave this one unchanged and fail.
    auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(showUserInputSystems(show)[0]);

    page->settingsTable()->item(6, 1)->setText("1500");  // Diameter, as the editor commits it
    settle();
    EXPECT_EQ(revolve->fields().range, 1500.0);
    // The cell is rewritten from the stored number: "1500" typed in comes back as "1500.0".
    EXPECT_EQ(page->settingsTable()->item(6, 1)->text(), "1500.0");

    QComboBox* percent = popupAt(page->settingsTable(), 7, 1);
    percent->setCurrentIndex(2);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // by hand.
    emit percent->activated(2);
    settle();
    // Index 2 is Wagon, whose identifier also happens to be 2; the field holds the identifier, not
    // the popup position.
    EXPECT_EQ(revolve->fields().percentFromCentreIdentifier, 2);
    EXPECT_EQ(popupAt(page->settingsTable(), 7, 1)->currentText(), "Wagon");

    systems->item(0, 1)->setText("Turntable DS");
    settle();
    EXPECT_EQ(revolve->label(), "Turntable DS");

    // The kind popup asks first, then the row holds a fresh maths system.
    alerts.answer("Change");
    QComboBox* kind = popupAt(systems, 0, 2);
    kind->setCurrentIndex(3);
    emit kind->activated(3);
    settle();
    // Read from the show again, because revolve still points to the system that was replaced. The
    // label survives the change, while the settings shrink from 11 rows to 3.
    EXPECT_EQ(showUserInputSystems(show)[0]->kind(), UserInputSystemType::maths);
    EXPECT_EQ(page->systemsTable()->item(0, 1)->text(), "Turntable DS");
    EXPECT_EQ(page->settingsTable()->rowCount(), 3);
    EXPECT_EQ(page->settingsTable()->item(2, 1)->text(), "$a*$b+100");

    page->addButton()->click();
    EXPECT_EQ(page->systemsTable()->rowCount(), 5);
    // With row 0 selected, the new system lands directly below it in row 1, and takes 1005 as 1001
    // to 1004 are in use.
    EXPECT_EQ(page->systemsTable()->item(1, 0)->text(), "1005");
    EXPECT_EQ(page->systemsTable()->selectionModel()->selectedRows().size(), 1);
    EXPECT_FALSE(store.saves.empty());
    EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
}

}  // namespace
}  // namespace pelomar
