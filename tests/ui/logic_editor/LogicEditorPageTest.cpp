/*
 * Shows the logic tab inside a real settings window and works its pop-up cells with the mouse. A
 * click on a cell opens a combo box in the table's viewport, a choice there goes through the
 * controller, and the tests read the result from the rule in the show. The fixture builds the
 * rules before the controller and the page, and handles Qt's events once so that cells have their
 * positions before a click is aimed at them.
 */
#include "ui/logic_editor/LogicEditorPage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "LogicEditorFakes.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "support/CountingShowStore.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "support/TypedCellEdit.h"
#include "ui/kit/ControlTableView.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar::test {
namespace {

QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

// The logic tab of a settings window over two rules on "Actor": one inside its zone "Stage"
// and holding, one comparing it with "Truss" and not holding.
class LogicEditorPageTest : public ::testing::Test {
protected:
    LogicEditorPageTest() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto actor = std::make_shared<Coordinate>();
        actor->setLabel("Actor");
        auto truss = std::make_shared<Coordinate>();
        truss->setLabel("Truss");
        auto stage = Zone::make(actor->rootZone(), 0, true, Dimensions::threeXYZ);
        stage->setLabel("Stage");
        setShowCoordinates(show, {actor, truss});
        // Neither a logic type nor a comparison is set, so this rule keeps the defaults of a new
        // action. Its order is left alone too, and it takes row 0.
        auto inside = std::make_shared<LogicAction>();
        inside->setLabel("On stage");
        inside->setLeftCoordinate(actor);
        inside->setRightZone(stage);
        inside->setLastResult(true);
        auto compare = std::make_shared<LogicAction>();
        compare->setLabel("Left of truss");
        compare->setLogicType(LogicActionType::control);
        compare->setLeftCoordinate(actor);
        compare->setEquality(LogicAction::Equality::isLessThan);
        compare->setCoordinateAxis("X");
        compare->setRightCoordinate(truss);
        // Puts this rule after the first one, in row 1; the tests address the rules by these
        // positions.
        compare->setOrder(1);
        compare->setLastResult(false);
        setShowLogicActions(show, {inside, compare});
        editor = LogicActionController::make(
            {.show = [this]() -> Settings& { return show; }, .store = store, .engine = engine, .alerts = alerts});
        // Held as a plain pointer because the page becomes a tab of the window, and Qt deletes it
        // along with its parent.
        page = new LogicEditorPage(editor);
        window = std::make_unique<SettingsWindow>(SettingsPanes{.logic = page});
        window->tabs()->setCurrentWidget(page);
        window->resize(1180, 360);
        window->show();
        QCoreApplication::processEvents();
    }

    // The window is declared last and so destroyed first, while the controller, the show and the
    // fakes behind its page still exist. The application is first, since the widgets cannot exist
    // without it.
    QApplication& application = qtApplication();
    QtWarnings warnings;
    Settings show;
    RecordingLogicEngine engine;
    CountingShowStore store;
    ScriptedAlerts alerts;
    std::shared_ptr<LogicActionController> editor;
    LogicEditorPage* page = nullptr;
    std::unique_ptr<SettingsWindow> window;
};

TEST_F(LogicEditorPageTest, TheTabListsTheRulesWithTheirResultsAndAPopupChoiceReachesTheRule) {
    EXPECT_EQ(window->tabs()->tabText(window->tabs()->currentIndex()), "Logic");
    EXPECT_EQ(page->findChildren<QLabel*>().size(), 1) << "no page of tabs to come";
    ASSERT_EQ(page->table()->model()->rowCount(), 2);
    // Row 1 is selected while the click below goes to row 0, so the last check can tell whether
    // using a pop-up moves the selection.
    editor->selectRows({1});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(screenshotPath("logic_editor_tab.png")));

    const QModelIndex comparison = page->table()->model()->index(0, static_cast<int>(LogicColumn::comparison));
    // The viewport is what receives mouse input in an item view, and the combo box that the click
    // opens is looked up among its children.
    QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {},
                      page->table()->visualRect(comparison).center());
    auto* popup = page->table()->viewport()->findChild<QComboBox*>();
    ASSERT_NE(popup, nullptr);
    const int outside = popup->findText("Is Outside");
    popup->setCurrentIndex(outside);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it to stand for the operator's pick.
    emit popup->activated(outside);
    QCoreApplication::processEvents();
    EXPECT_EQ(showLogicActions(show)[0]->equality(), LogicAction::Equality::isNotIn);
    EXPECT_EQ(editor->selectedRows(), std::vector<std::size_t>{1}) << "the choice leaves the selection";
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// An operator who double-clicks a pop-up cell as a text cell: the first click opens its list,
// the second finds it open.
TEST_F(LogicEditorPageTest, ADoubleClickedPopUpCellOpensOneList) {
    QTableView* table = page->table();
    const QModelIndex comparison = table->model()->index(1, static_cast<int>(LogicColumn::comparison));
    // Both clicks land on the same cell. A second combo box from the second click would make the
    // count below 2.
    doubleClickCell(*table, comparison);
    const QList<QComboBox*> popups = table->viewport()->findChildren<QComboBox*>();
    ASSERT_EQ(popups.size(), 1);
    // findText gives -1 when the entry is absent, so the assertion stops the test before a missing
    // entry is chosen.
    const int greater = popups.front()->findText("Is Greater Than");
    ASSERT_GE(greater, 0);
    popups.front()->setCurrentIndex(greater);
    emit popups.front()->activated(greater);
    QCoreApplication::processEvents();
    // The rule started as "less than", so this value shows that the choice from the list that
    // stayed open reached it.
    EXPECT_EQ(showLogicActions(show)[1]->equality(), LogicAction::Equality::isGreaterThan);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace pelomar::test
