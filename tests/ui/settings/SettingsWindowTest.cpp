/*
 * Exercises the settings window, its interface chooser and its cell views through live Qt widgets,
 * then checks the models, the saves and the engine calls behind them. Makers passed to
 * SettingsWindows supply the pages or panes once the window is first asked for; tests then set
 * cells, click or emit signals, and read both widget and model back. SetUp swaps in a message
 * handler so that TearDown can fail a test that made Qt warn. Work put on the main queue waits
 * until a test drains it.
 */
#include "ui/settings/SettingsWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/InputVariablesEngine.h"
#include "shell/settings/SettingsEngine.h"
#include "spatial/SpatialRuntime.h"
#include "support/OwnStorageFolder.h"
#include "support/CellTextFit.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/QtTestApplication.h"
#include "support/RecordingVariablesEngine.h"
#include "support/ShellFakes.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/NetworkInterfaceChooserView.h"
#include "ui/settings/SystemPage.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {
namespace {

// Lives outside the fixture because qInstallMessageHandler takes a plain function, which has no
// object to write to. It outlasts each test, so SetUp empties it.
std::vector<std::string> qtWarnings;

// While installed this replaces Qt's own handler, so debug and info messages vanish, and warnings
// and worse are kept for TearDown.
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The offscreen platform says these of every top-level window it shows and raises.
    if (message.contains("propagateSizeHints") || message.contains("does not support raise()")) return;
    if (type != QtDebugMsg && type != QtInfoMsg) qtWarnings.push_back(message.toStdString());
}

QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

// Collects the restarted input systems as pointers, so a test can check that the very object in
// the show was passed.
class RecordingSettingsEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>& system) override { inputs.push_back(system); }
    void restartOutputSystem(const std::shared_ptr<OutputSystem>&) override {}
    std::vector<std::shared_ptr<InputSystem>> inputs;
};

// Calls of different kinds share one list, so their order can be checked: configure must come
// before start.
class RecordingDeviceEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override { calls.push_back("restart input"); }
    void applyInputOutputSettings(const std::string& deviceName) override { calls.push_back("name " + deviceName); }
    void configureBackupLink() override { calls.push_back("configure"); }
    void startBackupLink() override { calls.push_back("start"); }
    std::vector<std::string> calls;
};

// Counts its steps so a test can show that ordinary edits start none of a factory reset; no step
// does anything else.
class IdleReset final : public FactoryReset {
public:
    void freezeStorage() override { ++steps; }
    void readyToTerminate() override { ++steps; }
    void deleteDeviceFile() override { ++steps; }
    void deleteWorkingCopy() override { ++steps; }
    void terminate() override { ++steps; }
    int steps = 0;
};

class SettingsWindowTest : public ::testing::Test {
protected:
    test::OwnStorageFolder storageFolder;  // first: the windows made below keep their frames there
    // The application is made first, so what Qt says while starting is not recorded. The handler
    // that was there is kept and put back in TearDown; otherwise this one would go on catching
    // messages after the test.
    void SetUp() override {
        test::qtApplication();
        qtWarnings.clear();
        previous_ = qInstallMessageHandler(recordWarnings);
    }
    // The test's own windows are gone by now, so warnings from destroying them are counted as
    // well.
    void TearDown() override {
        qInstallMessageHandler(previous_);
        EXPECT_TRUE(qtWarnings.empty()) << qtWarnings.front();
    }

    QtMessageHandler previous_ = nullptr;
    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
};

// A main window in the top left of the screen, its status line along its bottom.
struct OwnerWindow {
    // The status line is placed before show(), as a child added to a visible window stays hidden.
    // It takes the lowest 30 of 600 pixels. The window deletes it, so the raw pointer must not be
    // used after the window is gone.
    OwnerWindow() {
        window.setGeometry(0, 0, 700, 600);
        statusLine = new QWidget(&window);
        statusLine->setGeometry(0, 570, 700, 30);
        window.show();
    }
    QWidget window;
    QWidget* statusLine;
};

// First opened, the window is as large as the screen lets it be up to the size that shows its
// tables, and leaves the main window's status line (its Start Output button) in view.
TEST_F(SettingsWindowTest, FirstOpensOverTheMainWindowClearOfItsStatusLine) {
    OwnerWindow owner;
    SettingsWindows windows({.main = main, .display = display, .owner = &owner.window, .ownerStatusLine = owner.statusLine});
    windows.showSettings();
    const QRect area = owner.window.screen()->availableGeometry();
    const QRect frame = windows.window()->frameGeometry();
    EXPECT_TRUE(area.contains(frame));
    // QRect's bottom() is the last row inside the frame, so with the status line starting at 570
    // the frame may reach 569 and still pass.
    EXPECT_LT(frame.bottom(), owner.statusLine->mapToGlobal(QPoint(0, 0)).y()) << "the status line stays in view";
    // 1240 is the widest first size: a screen 800 wide gives 800, one 1920 wide gives 1240.
    EXPECT_EQ(frame.width(), std::min(area.width(), 1240));
    EXPECT_GE(frame.height(), windows.window()->minimumSizeHint().height());
}

// The size and place the operator gave it come back at the next launch, whether it was closed
// before quitting or still open; the first placement is for a window never framed.
TEST_F(SettingsWindowTest, KeepsTheFrameTheOperatorGaveItAcrossLaunches) {
    OwnerWindow owner;
    const QRect given(40, 30, 720, 540);
    for (const bool closedFirst : {true, false}) {
        SCOPED_TRACE(closedFirst ? "closed before quitting" : "open at the quit");
        {
            // The inner block ends the first launch: its windows are destroyed before the second
            // is made, so the geometry can come only from what was kept in storage.
            SettingsWindows windows({.main = main, .display = display, .owner = &owner.window, .ownerStatusLine = owner.statusLine});
            windows.showSettings();
            windows.window()->setGeometry(given);
            if (closedFirst) windows.window()->close();
        }
        SettingsWindows relaunched({.main = main, .display = display, .owner = &owner.window, .ownerStatusLine = owner.statusLine});
        relaunched.showSettings();
        EXPECT_EQ(relaunched.window()->geometry(), given);
    }
}

TEST_F(SettingsWindowTest, OpensOnceAndIsShownAgain) {
    QWidget* coordinates = nullptr;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeCoordinatesPage = [&] { return coordinates = new QWidget; },
                             .makeLogicPage = [] { return new QWidget; }});
    EXPECT_EQ(windows.window(), nullptr);
    windows.showSettings();
    SettingsWindow* first = windows.window();
    ASSERT_NE(first, nullptr);
    auto* controller = windows.controller();
    // A tab whose page was not given is left out; the others keep their order and names.
    ASSERT_EQ(first->tabs()->count(), 2);
    EXPECT_EQ(first->tabs()->tabText(0), "Coordinates");
    EXPECT_EQ(first->tabs()->widget(0), coordinates);
    EXPECT_EQ(coordinates->objectName(), "coordinatesTab");
    EXPECT_EQ(first->tabs()->tabText(1), "Logic");
    EXPECT_TRUE(first->isVisible());

    // Closing only hides: the second request has to find the same window and controller, not build
    // new ones.
    first->close();
    windows.showSettings();
    EXPECT_EQ(windows.window(), first);
    EXPECT_EQ(windows.controller(), controller);
    EXPECT_TRUE(first->isVisible());

    // An opened show closes it on the main queue.
    controller->displayRefresh(false, true);
    // Without this drain the queued close would still be waiting and the window still visible.
    main.drain();
    EXPECT_FALSE(first->isVisible());

    const auto messages = log.messages();
    // One line for each request to show the window, the first and the repeated one; the close adds
    // none.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] [Display] Settings"), 2);
}

TEST_F(SettingsWindowTest, TheChooserPopupWritesEachClickAndShowsTheNewList) {
    Device device;
    test::CountingShowStore store;
    NetworkInterfaceChooser chooser(device, store);
    auto system = std::make_shared<InputSystem>();
    system->setType(InputSystemType::sAcn);
    chooser.setInputSystem(system);
    NetworkInterfaceChooserView view(chooser);
    EXPECT_EQ(view.advisory()->text(), "Ctrl+Click to select multiple.");
    ASSERT_EQ(view.table()->rowCount(), 6);

    // Looks the box up on each use, since a click may refill the table and a kept pointer could
    // then refer to a removed widget.
    auto box = [&](int row) { return view.table()->cellWidget(row, 0)->findChild<QCheckBox*>(); };
    EXPECT_TRUE(box(0)->isChecked());
    EXPECT_EQ(box(0)->objectName(), "use");
    // Entry 0, the default, is ticked at first; after the clicks on 2 and 4 the list is {2, 4}, so
    // choosing others drops the default.
    view.click(2, true, true);
    view.click(4, true, true);
    EXPECT_EQ(system->interfaceIdentifiers(), (std::vector<std::int64_t>{2, 4}));
    for (int row = 0; row < 6; ++row) EXPECT_EQ(box(row)->isChecked(), row == 2 || row == 4) << row;
    EXPECT_EQ(view.table()->item(3, 1)->text(), "3 - Interface 3");
    EXPECT_EQ(store.saves.size(), 2u);
    view.resize(320, 280);
    EXPECT_TRUE(view.grab().save(screenshotPath("settings_interface_chooser.png")));
}

// A new operator clicks the interface's name, not the small box beside it.
TEST_F(SettingsWindowTest, AClickOnAnEntrysNameChoosesItAsItsBoxDoes) {
    Device device;
    test::CountingShowStore store;
    NetworkInterfaceChooser chooser(device, store);
    auto system = std::make_shared<InputSystem>();
    system->setType(InputSystemType::sAcn);
    chooser.setInputSystem(system);
    NetworkInterfaceChooserView view(chooser);
    // Sized and shown first, so that the table is laid out and visualRect() gives the cell's real
    // place for the click.
    view.resize(320, 280);
    view.show();
    QTableWidget* table = view.table();
    auto box = [&](int row) { return table->cellWidget(row, 0)->findChild<QCheckBox*>(); };
    // Sends a press and a release to the viewport, at the middle of the name cell, so that the
    // table's own mouse handling turns them into a click. The release reports no button held,
    // which is how Qt describes the state after the event.
    auto clickName = [&](int row) {
        const QPointF at = QRectF(table->visualRect(table->model()->index(row, 1))).center();
        for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(kind, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                              kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(table->viewport(), &event);
        }
    };
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_TRUE(table->item(row, 1)->flags() & Qt::ItemIsEnabled) << "drawn as a choice, not greyed out: " << row;

    clickName(2);
    // A plain click takes the entry alone: {0} becomes {2}. Clicking 2 again would leave the list
    // empty, so it returns to {0}.
    EXPECT_EQ(system->interfaceIdentifiers(), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(box(2)->isChecked());
    EXPECT_FALSE(box(0)->isChecked());
    clickName(2);  // the chosen one again: back to the default, as its box does
    EXPECT_EQ(system->interfaceIdentifiers(), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(box(0)->isChecked());
    EXPECT_EQ(store.saves.size(), 2u);
}

TEST_F(SettingsWindowTest, CellsWithoutAControlIgnoreAppliesAndReusedPopupsStartEmpty) {
    // A new cell view has no control until one is set, and apply() has to cope with that.
    PopupTableCellView empty;
    EXPECT_EQ(empty.popup(), nullptr);
    empty.apply({.kind = TableCellKind::popup});  // nothing to fill

    PopupTableCellView cell;
    cell.setPopup(new QComboBox);
    cell.apply({.kind = TableCellKind::popup, .identifier = "inputType", .items = {noChoiceItem(), {"OSC", 101}, {"sACN", 102}}, .selectedTag = 102});
    // The same popup is filled a second time: three items give way to two, where appending would
    // leave five. Tag 0 selects the noChoiceItem() entry, hence the text "--".
    cell.apply({.kind = TableCellKind::popup, .identifier = "variable", .items = {noChoiceItem(), {"X", 7}}, .selectedTag = 0});
    ASSERT_EQ(cell.popup()->count(), 2);
    EXPECT_EQ(cell.popup()->currentText(), "--");
    EXPECT_EQ(cell.popup()->objectName(), "variable");

    ButtonTableCellView button;
    button.setButton(new QPushButton);
    button.apply({.kind = TableCellKind::button, .identifier = "zoneActions", .title = "Actions", .enabled = false});
    EXPECT_EQ(button.button()->text(), "Actions");
    EXPECT_FALSE(button.button()->isEnabled());
}

TEST_F(SettingsWindowTest, TheInputSystemTabEditsTheLiveSystems) {
    addInputShowClasses();
    Settings show;
    setShowInputSystems(show, InputSystem::addMissingSystems({}));
    Device device;
    test::CountingShowStore store;
    RecordingSettingsEngine engine;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeInputSystemsPane = [&] {
                                 return std::make_unique<InputSystemsPane>(InputSystemsPane::Services{
                                     .show = [&]() -> Settings& { return show; }, .device = device, .store = store, .engine = &engine});
                             }});
    windows.showSettings();
    QTabWidget* tabs = windows.window()->tabs();
    tabs->setCurrentIndex(2);
    auto* page = dynamic_cast<InputSystemsPage*>(tabs->currentWidget());
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    ASSERT_EQ(systems->rowCount(), 12);
    EXPECT_EQ(systems->item(0, 3)->text(), "EN-NET14");

    systems->selectRow(1);  // Foy
    ASSERT_EQ(page->settingsTable()->rowCount(), 2);
    EXPECT_EQ(page->settingsTable()->item(0, 0)->text(), "Source ID");
    EXPECT_TRUE(windows.window()->grab().save(screenshotPath("settings_input_systems.png")));

    EXPECT_TRUE(test::showsWhole(*systems, 2, "65535"));
    systems->selectRow(0);
    // Counting from here leaves the selection's own stores out, so the port edit must add exactly
    // one.
    const auto saves = store.saves.size();  // the variables table's reload stores as well
    // Spaces and the second 3012 are dropped and the rest sorted, so three typed ports become
    // {3011, 3012}, shown without spaces.
    systems->item(0, 2)->setText("3012, 3011 ,3012");  // as the editor commits it
    const auto enNet = showInputSystems(show).front();
    EXPECT_EQ(enNet->ports(), (std::vector<std::int64_t>{3011, 3012}));
    EXPECT_EQ(page->systemsTable()->item(0, 2)->text(), "3011,3012");
    // The Port column holds the highest port from the start, and a longer list once stored.
    EXPECT_TRUE(test::showsWhole(*systems, 2, "65535"));
    EXPECT_TRUE(test::showsWhole(*systems, 2, "3011,3012"));
    ASSERT_EQ(engine.inputs.size(), 1u);
    EXPECT_EQ(engine.inputs.front(), enNet);
    EXPECT_EQ(store.saves.size(), saves + 1);
    // Four ports are wider than anything the column has held so far, so it has to grow with the
    // stored text.
    systems->item(0, 2)->setText("65531,65532,65533,65534");
    EXPECT_TRUE(test::showsWhole(*systems, 2, "65531,65532,65533,65534"));
}

// Takes variables through their life: added, edited, copied, moved by a drop and removed. The
// observer counts check that the engine follows the addresses, and the selected row is checked
// after adding and after removing.
TEST_F(SettingsWindowTest, TheVariablesTableEditsTheSACNSystemsVariables) {
    addInputShowClasses();
    Settings show;
    setShowInputSystems(show, InputSystem::addMissingSystems({}));
    Device device;
    test::CountingShowStore store;
    RecordingSettingsEngine engine;
    test::RecordingVariablesEngine variables;
    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeInputSystemsPane = [&] {
                                 return std::make_unique<InputSystemsPane>(
                                     InputSystemsPane::Services{.show = [&]() -> Settings& { return show; },
                                                                .device = device,
                                                                .store = store,
                                                                .engine = &engine,
                                                                .variables = &variables,
                                                                .alerts = &alerts,
                                                                .pasteboard = pasteboard});
                             }});
    windows.showSettings();
    QTabWidget* tabs = windows.window()->tabs();
    tabs->setCurrentIndex(2);
    auto* page = dynamic_cast<InputSystemsPage*>(tabs->currentWidget());
    ASSERT_NE(page, nullptr);
    QTableWidget* table = page->variablesTable();
    const auto settle = [] { QCoreApplication::processEvents(); };

    page->systemsTable()->selectRow(1);  // Foy
    // This system offers no variables to edit: the columns go, and both the table and its add
    // button are off.
    EXPECT_EQ(table->columnCount(), 0);
    EXPECT_FALSE(table->isEnabled());
    EXPECT_FALSE(page->addVariableButton()->isEnabled());

    page->systemsTable()->selectRow(11);  // sACN
    ASSERT_EQ(table->columnCount(), 5);
    QStringList headers;
    for (int column = 0; column < 5; ++column) headers << table->horizontalHeaderItem(column)->text();
    EXPECT_EQ(headers, (QStringList{"Label", "Address", "16 bit", "Min Output", "Max Output"}));
    EXPECT_TRUE(table->isEnabled());
    ASSERT_TRUE(page->addVariableButton()->isEnabled());

    page->addVariableButton()->click();
    page->addVariableButton()->click();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), "Label");
    EXPECT_EQ(table->item(1, 1)->text(), "1/1");
    EXPECT_EQ(table->item(1, 4)->text(), "1000.0");
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 1);
    auto* box = table->cellWidget(1, 2)->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), "16 bit");

    const auto sacn = showInputSystems(show).back();
    ASSERT_EQ(sacn->type(), InputSystemType::sAcn);
    table->item(1, 1)->setText("2/10");  // as the editor commits it
    settle();
    EXPECT_EQ(table->item(1, 1)->text(), "2/10");
    // The map counts observers by the first number of the address. Moving the second variable from
    // 1/1 to 2/10 leaves one on each; a leftover key with a count of 0 would fail the comparison
    // too.
    EXPECT_EQ(variables.counting.observers, (std::map<std::uint16_t, int>{{1, 1}, {2, 1}}));
    table->item(1, 0)->setText("Pan");
    settle();
    box = table->cellWidget(1, 2)->findChild<QCheckBox*>();
    box->click();
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<InputSystemVariable_SACN>(sacn->variables()[1])->bit16());

    // Rows drag as their identifiers; the copy and the drop go through the pane.
    const std::unique_ptr<QMimeData> dragged(table->model()->mimeData({table->model()->index(1, 0), table->model()->index(1, 3)}));
    // Two cells of the same row were asked for, yet its identifier stands in the text once. The
    // caller owns what mimeData() returns, hence the unique_ptr.
    EXPECT_EQ(dragged->text().toStdString(), sacn->variables()[1]->uniqueIdentifier().toString());
    // Row 1, still selected, is copied, and the paste adds it as row 2.
    page->copyFrom(table);
    page->pasteInto(table);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(2, 0)->text(), "Pan");
    // The drop takes identifiers, not rows, so it finds the dragged variable wherever it now
    // stands and moves it to the top.
    EXPECT_TRUE(page->dropVariables({dragged->text()}, 0));
    settle();
    EXPECT_EQ(table->item(0, 0)->text(), "Pan");
    EXPECT_EQ(table->item(0, 1)->text(), "2/10");
    EXPECT_TRUE(windows.window()->grab().save(screenshotPath("settings_input_variables.png")));

    table->selectRow(0);
    // The answer has to be ready before removeFrom() asks its question.
    alerts.answer("Remove");
    page->removeFrom(table);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 0);
    // Label stays on 1 and the pasted copy of Pan on 2, so removing one of the two variables on 2
    // must take off only its own observer.
    EXPECT_EQ(variables.counting.observers, (std::map<std::uint16_t, int>{{1, 1}, {2, 1}}));
    EXPECT_TRUE(engine.inputs.empty()) << "no variable edit restarts the system";
}

TEST_F(SettingsWindowTest, TheSystemTabEditsTheLiveDevice) {
    Device device;
    device.setName("Booth");
    device.setRunningMode(RunningMode::primary);
    device.setBackupInterfaceIdentifier(1);
    device.interfaces()[1]->setName("Show Net");
    device.setNudgeFine(0.25);
    device.setReopenDisplaysAtLaunch(true);
    RecordingDeviceEngine engine;
    test::ScriptedAlerts alerts;
    IdleReset reset;
    int saves = 0;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeSystemPane = [&] {
                                 return std::make_unique<SystemPane>(SystemPane::Services{
                                     .device = device,
                                     .engine = &engine,
                                     .alerts = alerts,
                                     .reset = reset,
                                     .saveDevice = [&] { ++saves; },
                                 });
                             }});
    windows.showSettings();
    QTabWidget* tabs = windows.window()->tabs();
    tabs->setCurrentIndex(0);
    auto* page = dynamic_cast<SystemPage*>(tabs->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->deviceNameField()->text(), "Booth");
    // The test never sets the coarse step, so this is a new device's 1.0. Whole numbers show one
    // decimal, while 0.25 keeps both of its own.
    EXPECT_EQ(page->nudgeCoarseField()->text(), "1.0");
    EXPECT_EQ(page->nudgeFineField()->text(), "0.25");
    EXPECT_EQ(page->backupInterfacePopup()->count(), 6);
    EXPECT_EQ(page->backupInterfacePopup()->currentText(), "1 - Show Net");
    EXPECT_EQ(page->runningModeButtons()->checkedId(), 0);
    EXPECT_EQ(page->networkTakeoverButtons()->checkedId(), 0);
    EXPECT_EQ(page->appearanceButtons()->checkedId(), 0);
    EXPECT_TRUE(page->check(SystemPane::Check::reopenDisplaysAtLaunch)->isChecked());
    EXPECT_FALSE(page->check(SystemPane::Check::kioskMode)->isChecked());

    // setText() does not emit editingFinished, so the signal is sent by hand, as leaving the field
    // would. 250 is above the limit, and both field and device end up at 100.
    page->nudgeCoarseField()->setText("250");
    emit page->nudgeCoarseField()->editingFinished();
    EXPECT_EQ(page->nudgeCoarseField()->text(), "100.0");
    EXPECT_EQ(device.nudgeCoarse(), 100.0);
    // The text with its leading space is not taken: the field goes back to the address a new
    // device has.
    page->backupIPField()->setText(" 10.0.0.9");
    emit page->backupIPField()->editingFinished();
    EXPECT_EQ(page->backupIPField()->text(), "10.0.0.2");
    page->runningModeButtons()->button(1)->click();
    EXPECT_EQ(device.runningMode(), RunningMode::backup);
    page->check(SystemPane::Check::kioskMode)->click();
    EXPECT_TRUE(device.kioskMode());
    // The four edits together cause just these calls, the link being configured before it is
    // started.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"configure", "start"}));
    // Four edits were made and four saves are expected, although the address was not taken.
    EXPECT_EQ(saves, 4);

    EXPECT_EQ(reset.steps, 0);
}

TEST_F(SettingsWindowTest, TheSystemTabsBackupPopupTakesRenamedInterfaces) {
    Device device;
    device.setBackupInterfaceIdentifier(2);
    test::ScriptedAlerts alerts;
    IdleReset reset;
    SystemPane pane({.device = device, .engine = nullptr, .alerts = alerts, .reset = reset});
    {
        // The page lives in an inner block so that the pane outlasts it. The last notice then
        // comes with no page left, and must not reach the destroyed one.
        SystemPage page(pane);
        device.interfaces()[2]->setName("Stage");
        // The rename above was made on the entry itself, so the pane has to be told; it passes the
        // notice on, and the refilled popup keeps its choice, entry 2.
        pane.deviceInterfaceNamesChanged();  // as the device-interface list does after a rename
        EXPECT_EQ(page.backupInterfacePopup()->count(), 6);
        EXPECT_EQ(page.backupInterfacePopup()->currentText(), "2 - Stage");
    }
    pane.deviceInterfaceNamesChanged();  // the page has gone: nothing to refill
}

}  // namespace
}  // namespace pelomar
