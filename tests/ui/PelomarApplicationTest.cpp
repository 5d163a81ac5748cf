/*
 * Takes the complete program from launch to quit inside the test process and checks what an
 * operator would meet: windows, menus, stored files, network output and log lines. The fixture
 * gives each test its own folder, a guarded run of the event loop and a reader for the log. A test
 * that needs a certain device or show stores it before the application is built, because launch
 * reads it. Widgets are then worked by hand while a polling helper handles events, and the quit is
 * usually posted with a zero timer so that it happens inside the running loop.
 */
#include "ui/PelomarApplication.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QCheckBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/System.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkControl.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
// Qt's keyword macro would eat the wire helpers' field of that name; our code uses Q_SLOTS.
#undef slots
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"
#include "ui/calibration/ModifyInputExtentsPage.h"
#include "ui/calibration/QuickCalibrationWindow.h"
#include "ui/console/ConsoleTabPage.h"
#include "ui/conversion_editors/ModifyOutputPage.h"
#include "ui/coordinate_editor/CoordinateEditorPage.h"
#include "ui/logic_editor/LogicEditorPage.h"
#include "ui/main_window/MainWindow.h"
#include "ui/monitoring/CoordinateCacheWindow.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/OutputCacheWindow.h"
#include "ui/settings/DeviceInterfacesWindow.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/OutputSystemsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SystemPage.h"
#include "ui/settings/TableCellViews.h"
#include "ui/settings/UserInputSystemsPage.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// Polls done() between turns of event handling, so work that other threads post to the main thread
// gets done meanwhile. A condition that already holds returns true with no event handled; false
// means the 20 seconds ran out.
template <typename Done>
bool processProgramEventsUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // The time is looked at between turns only, so a handler that blocks is not cut short by
        // it.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The 10 ms are an upper bound on one turn, which keeps a steady flow of events from
        // delaying the next look at done().
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A menu bar item found as the operator finds it: by the menu's title and its own.
QAction* menuItem(MainWindow& window, const QString& menuTitle, const QString& itemTitle) {
    for (QAction* menu : window.menuBar()->actions()) {
        // The '&' that marks a menu's shortcut letter is taken out of a copy of the title, so
        // "&File" matches "File". Item titles are compared as they stand, and a menu bar entry
        // without a menu is passed over.
        if (!menu->menu() || menu->text().remove('&') != menuTitle) continue;
        for (QAction* item : menu->menu()->actions())
            if (item->text() == itemTitle) return item;
    }
    // Null means that no menu has the title or that no item in it does; the caller has to check
    // before using it.
    return nullptr;
}

// The whole program on a fresh machine, in this process: its own storage folder, the
// offscreen platform. Each test runs in a process of its own, as the program does.
class PelomarApplicationTest : public ::testing::Test {
protected:
    // The folder is set before a test body can build a Device, a show or the application, since
    // all of these may read or write below it.
    void SetUp() override {
        test::qtApplication();
        System::setUserDataFolder(data.path());
    }
    // Runs after the locals of the test body are destroyed, also when an assertion ended the body
    // early, so the application no longer needs the folder by then.
    void TearDown() override { System::setUserDataFolder(std::nullopt); }

    // Gives the path without creating the folder; a test that puts a show there before launch has
    // to create it first.
    fs::path storage() const { return data / "com.ostvale.Pelomar"; }

    // Runs the event loop as the program does, until the application asks it to end.
    bool runUntilQuit() {
        // Tells the two endings apart. The return value of exec() cannot: exit() without an
        // argument gives 0, just as a normal quit does.
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        // The lambda refers to a local variable, which holds because the timer is a local too:
        // when the function returns, the timer and its connection go with it.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            // Not quit(): a window that refuses to close would cancel it.
            QCoreApplication::exit();
        });
        guard.start(20000);
        // A quit granted before this line would be lost, because Qt ignores exit() while no loop
        // is running. That is why callers post their request with a zero timer, which fires once
        // the loop turns.
        QCoreApplication::exec();
        return !timedOut;
    }

    // A quit while a loading sheet is up that may not be dismissed (here the delayed network
    // start's; a received or an opened show's too) still ends the event loop once granted.
    void quitWhileALoadingSheetIsUp(const std::function<void(PelomarApplication&)>& ask) {
        {
            // Stored and dropped before the application exists, so that launch finds the delay in
            // the device file.
            Device device;
            device.setDelayNetworkStart(true);
            device.save();
        }
        PelomarApplication application;
        application.launch();
        // Waits for the sheet and not for the network, which must still be held back when the quit
        // is asked for.
        ASSERT_TRUE(processProgramEventsUntil([] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "loadingSheet" && widget->isVisible()) return true;
            return false;
        }));
        // The references stay good because both the application and the request outlive
        // runUntilQuit() below, where the timer fires.
        QTimer::singleShot(0, [&] { ask(application); });
        EXPECT_TRUE(runUntilQuit());
        EXPECT_TRUE(application.delegate().readyToTerminate());
        // Shows that the quit came while the start was still delayed. Had the network started
        // first, the sheet might have been gone and the case would not have been tested.
        EXPECT_FALSE(application.network().networkStarted());
    }

    // Returns the texts of the log in the order they were written, each without what stands before
    // its first "> ". Lines without that mark are left out, so a message that runs over several
    // lines keeps just its first.
    std::vector<std::string> logMessages() {
        // Without the flush, lines not yet written would be missing, above all in tests that read
        // the log while the application is still alive.
        flushLog();
        std::istringstream in(test::readFile(storage() / "Logs" / "PelomarLog1.log"));
        std::vector<std::string> messages;
        for (std::string line; std::getline(in, line);) {
            // The mark is two characters long: found at position 20, the message starts at 22.
            // Later marks in the same line stay part of the message.
            const auto at = line.find("> ");
            if (at != std::string::npos) messages.push_back(line.substr(at + 2));
        }
        return messages;
    }

    // A member, so it outlives TearDown() and the files can be read until the very end of a test.
    test::TemporaryFolder data;
};

// The inner block destroys the application before the log is read, so the lines checked include
// those written while it goes.
TEST_F(PelomarApplicationTest, AFirstStartLeavesItsFilesAndQuitEndsInOrder) {
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
        // This file has a wait of its own, as a started network does not prove that it has been
        // written yet.
        ASSERT_TRUE(processProgramEventsUntil([&] { return fs::exists(storage() / "Features.json"); }));
        for (const char* file : {"Device.dat", "Features.json", "Settings.pmf", "Logs/PelomarLog1.log"}) {
            EXPECT_TRUE(fs::is_regular_file(storage() / file)) << file;
        }
        MainWindow& window = application.window();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.showFileName(), "(untitled)");
        EXPECT_EQ(window.statusText(), "Standalone | Master | Stopped");
        ASSERT_TRUE(processProgramEventsUntil([&] { return window.logText().contains("Brenholt Pelomar"); }));

        QTimer::singleShot(0, [&] { application.requestTerminate(); });
        EXPECT_TRUE(runUntilQuit());
        EXPECT_TRUE(application.delegate().readyToTerminate());
    }
    const auto messages = logMessages();
    const auto quitLine = std::find(messages.begin(), messages.end(), "[System] Quit Pelomar");
    ASSERT_NE(quitLine, messages.end());
    // The search begins at the quit line and not at the start of the log, so it passes only if the
    // output ended after the quit was logged.
    EXPECT_NE(std::find(quitLine, messages.end(), "[Network] End Output"), messages.end());
    // A quit that was carried out twice, or logged at more than one stage, would give 2.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] Quit Pelomar"), 1);
}

// The close event is refused, so close() returns false and the window stays; the quit that the
// event set going ends the loop later. This path never calls requestTerminate() from the test.
TEST_F(PelomarApplicationTest, ClosingTheWindowIsAQuit) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    QTimer::singleShot(0, [&] { EXPECT_FALSE(application.window().close()); });  // kept while output ends
    EXPECT_TRUE(runUntilQuit());
    EXPECT_TRUE(application.delegate().readyToTerminate());
    const auto messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[System] Quit Pelomar"), messages.end());
}

TEST_F(PelomarApplicationTest, TheMenusQuitEndsTheProgramWhileALoadingSheetIsUp) {
    quitWhileALoadingSheetIsUp([](PelomarApplication& application) {
        // Triggering the real menu action also covers its connection to the quit, which a direct
        // call on the application would skip.
        menuItem(application.window(), "File", "Quit Pelomar")->trigger();
    });
}

TEST_F(PelomarApplicationTest, ATerminateSignalEndsTheProgramWhileALoadingSheetIsUp) {
    // With no handler in place the default action would end the whole test process here, so
    // reaching the checks already shows that the signal was caught.
    quitWhileALoadingSheetIsUp([](PelomarApplication&) { ASSERT_EQ(::raise(SIGTERM), 0); });
}

// Viewers open when the program quit reopen at launch on the running engine's caches, and
// the stored list of open windows stays as it was.
TEST_F(PelomarApplicationTest, CacheViewersOpenAgainAtLaunch) {
    {
        Device device;
        device.setReopenDisplaysAtLaunch(true);
        // The numbers name viewers: these two are the input and output windows awaited below,
        // while 1 is the coordinate window. As 2, 0 is not in rising order, a list that was sorted
        // or rebuilt on opening would fail the last comparison.
        device.setMonitoringDisplays({2, 0});
        device.save();
    }
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    // A window that exists but is hidden does not count. Null serves as false in the wait, and the
    // same lambda then hands over the window itself.
    const auto shown = [](const char* name) -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible()) return widget;
        return nullptr;
    };
    ASSERT_TRUE(processProgramEventsUntil([&] { return shown("InputCacheWindow") && shown("OutputCacheWindow"); }));
    // The cast checks that the name belongs to the expected class; the tables are reached through
    // that class.
    auto* input = dynamic_cast<InputCacheWindow*>(shown("InputCacheWindow"));
    ASSERT_NE(input, nullptr);
    EXPECT_GT(input->cachesTable().model().rowCount(), 0) << "the engine's caches";
    auto* output = dynamic_cast<OutputCacheWindow*>(shown("OutputCacheWindow"));
    ASSERT_NE(output, nullptr);
    // The grid counts its rows when it is drawn, which may be a turn after the window shows.
    const auto& grid = output->addressesGrid().controller();
    EXPECT_TRUE(processProgramEventsUntil([&] { return grid.currentRowOrCellCount() == 16u; }));
    EXPECT_EQ(Device::load()->monitoringDisplays(), (std::vector<std::int64_t>{2, 0}));

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
}

TEST_F(PelomarApplicationTest, TheToolsMenuOpensTheCalibrationWindowOnceAndTheInputExtentsTool) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    MainWindow& window = application.window();
    auto* quick = window.findChild<QAction*>("showQuickCalibrationViewController");
    auto* extents = window.findChild<QAction*>("showModifyInputExtentsViewController");
    ASSERT_TRUE(quick && extents);

    // Hidden windows are listed as well, which the count needs: a closed window that is kept must
    // still be found, or a second one would go unnoticed.
    auto calibrationWindows = [] {
        std::vector<QuickCalibrationWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<QuickCalibrationWindow*>(widget)) found.push_back(shown);
        return found;
    };
    EXPECT_TRUE(calibrationWindows().empty()) << "made at its first opening";
    quick->trigger();
    ASSERT_TRUE(processProgramEventsUntil(
        [&] { return calibrationWindows().size() == 1 && calibrationWindows()[0]->isVisible(); }));
    // Closing merely hides a widget that is not set to be deleted on close. If the next trigger
    // built another window, the list would hold 2.
    calibrationWindows()[0]->close();
    quick->trigger();
    ASSERT_TRUE(processProgramEventsUntil([&] { return calibrationWindows()[0]->isVisible(); }));
    EXPECT_EQ(calibrationWindows().size(), 1u) << "shown again, not made again";

    auto* pane = window.findChild<QWidget*>("toolsPane");
    auto* tools = window.findChild<QStackedWidget*>("toolsView");
    ASSERT_TRUE(pane && tools);
    EXPECT_FALSE(pane->isVisible());
    extents->trigger();
    // The pane around the tools is what appears and disappears; which tool it holds is read from
    // the stack inside it.
    ASSERT_TRUE(processProgramEventsUntil([&] { return pane->isVisible(); }));
    EXPECT_EQ(window.toolsTab(), ToolsTab::inputExtents);
    auto* page = dynamic_cast<ModifyInputExtentsPage*>(tools->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // The screenshot once the status row has been laid out for its text.
    processProgramEventsUntil([&] { return window.logText().contains("Brenholt Pelomar"); });
    QCoreApplication::processEvents();
    // A bare file name, so the picture lands in the directory the test was started from.
    window.grab().toImage().save("main_window_input_extents.png");
    // The button is found by its label. The page's click has to reach the window, which hides the
    // pane and sets the tab back to none.
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->text() == "Close") button->click();
    ASSERT_TRUE(processProgramEventsUntil([&] { return !pane->isVisible(); }));
    EXPECT_EQ(window.toolsTab(), ToolsTab::none);

    // The output tool opens in the mode of the command's tag and closes the pane itself.
    for (const auto& [tag, mode] : {std::pair{21, "Offset by"}, std::pair{22, "New value"}}) {
        // Both menu commands carry the same object name, so the name alone cannot choose between
        // them; the number in the action's data does. Tag 21 must lead to "Offset by" and tag 22
        // to "New value".
        QAction* opening = nullptr;
        for (QAction* action : window.findChildren<QAction*>("showModifyOutputViewController"))
            if (action->data().toInt() == tag) opening = action;
        ASSERT_NE(opening, nullptr);
        opening->trigger();
        ASSERT_TRUE(processProgramEventsUntil([&] { return pane->isVisible(); }));
        EXPECT_EQ(window.toolsTab(), ToolsTab::outputValues);
        auto* output = dynamic_cast<ModifyOutputPage*>(tools->currentWidget());
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->findChild<QLabel*>("modeLabel")->text(), mode);
        for (QPushButton* button : output->findChildren<QPushButton*>())
            if (button->text() == "Close") button->click();
        // The pane must be hidden before the second round, or its wait for a visible pane would
        // pass at once on the page of the first.
        ASSERT_TRUE(processProgramEventsUntil([&] { return !pane->isVisible(); }));
    }

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    for (const char* line : {"[User] [Button] Quick Cal", "[System] [Display] Quick Calibration",
                             "[User] [Button] Modify Input Extents View", "[System] [Display] Modify Input Extents",
                             "[User] [Button] Modify Output (Offset)", "[User] [Button] Modify Output (Absolute)",
                             "[System] [Display] Modify Output"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// Follows one settings window through opening, closing, reopening and coming back from minimised,
// with the tabs and the input table checked in between.
TEST_F(PelomarApplicationTest, TheSettingsMenuItemOpensOneSettingsWindowOnTheCurrentShow) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    auto* open = application.window().findChild<QAction*>("showSettings");
    ASSERT_NE(open, nullptr);
    auto settingsWindows = [] {
        std::vector<SettingsWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<SettingsWindow*>(widget)) found.push_back(shown);
        return found;
    };
    EXPECT_TRUE(settingsWindows().empty());
    open->trigger();
    ASSERT_TRUE(
        processProgramEventsUntil([&] { return settingsWindows().size() == 1 && settingsWindows()[0]->isVisible(); }));
    QTabWidget* tabs = settingsWindows()[0]->tabs();
    // Every tab has its editor's page.
    const bool pages[] = {
        dynamic_cast<SystemPage*>(tabs->widget(0)) != nullptr,
        dynamic_cast<ConsoleTabPage*>(tabs->widget(1)) != nullptr,
        dynamic_cast<InputSystemsPage*>(tabs->widget(2)) != nullptr,
        dynamic_cast<UserInputSystemsPage*>(tabs->widget(3)) != nullptr,
        dynamic_cast<CoordinateEditorPage*>(tabs->widget(4)) != nullptr,
        dynamic_cast<LogicEditorPage*>(tabs->widget(5)) != nullptr,
        dynamic_cast<OutputSystemsPage*>(tabs->widget(6)) != nullptr,
    };
    // Has to be an assertion that stops the test: the loop below uses the tab number as an index,
    // and with more tabs than the seven entries it would read past the array.
    ASSERT_EQ(tabs->count(), static_cast<int>(std::size(pages)));
    for (int tab = 0; tab < tabs->count(); ++tab) EXPECT_TRUE(pages[tab]) << tabs->tabText(tab).toStdString();
    tabs->setCurrentIndex(2);
    auto* inputs = dynamic_cast<InputSystemsPage*>(tabs->currentWidget());
    ASSERT_NE(inputs, nullptr);
    EXPECT_EQ(inputs->systemsTable()->rowCount(), 12);
    // A tick keeps the operator's place and the layout of the table.
    QTableWidget* systems = inputs->systemsTable();
    settingsWindows()[0]->resize(900, 600);
    processProgramEventsUntil([] { return true; });
    // Row 11, the last of the 12, is the one ticked below. A table that was cleared and filled
    // again by the tick would lose this position.
    systems->verticalScrollBar()->setValue(systems->verticalScrollBar()->maximum());
    const int scrolled = systems->verticalScrollBar()->value();
    auto* box = dynamic_cast<CheckTableCellView*>(systems->cellWidget(11, 0));
    ASSERT_TRUE(box && box->check());
    box->check()->click();
    // Gives a refresh that the click has queued the chance to run before the position is read
    // again.
    QCoreApplication::processEvents();
    EXPECT_EQ(systems->verticalScrollBar()->value(), scrolled);
    EXPECT_TRUE(systems->horizontalHeader()->stretchLastSection());
    // The sum must reach the visible width, or an empty strip would show at the right: columns of
    // 100 and 300 in a view 500 wide would leave 100 unused.
    int widths = 0;
    for (int column = 0; column < systems->columnCount(); ++column) widths += systems->columnWidth(column);
    EXPECT_GE(widths, systems->viewport()->width()) << "the type column takes the rest";
    for (int column = 0; column < 2; ++column)
        EXPECT_FALSE(inputs->settingsTable()->horizontalHeaderItem(column)->text().isEmpty());
    EXPECT_TRUE(settingsWindows()[0]->grab().save(QString(PELOMAR_BUILD_DIR) + "/settings_input_systems.png"));
    settingsWindows()[0]->close();
    open->trigger();
    ASSERT_TRUE(processProgramEventsUntil([&] { return settingsWindows()[0]->isVisible(); }));
    EXPECT_EQ(settingsWindows().size(), 1u) << "shown again, not made again";
    settingsWindows()[0]->showMinimized();
    // The window is still open here, merely minimised, so the command has to restore it and not
    // just show it.
    open->trigger();
    ASSERT_TRUE(processProgramEventsUntil([&] { return !settingsWindows()[0]->isMinimized(); }))
        << "a minimised window comes back";

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    // One line for each use of the command: the first opening, the one after closing and the one
    // after minimising.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Settings"), 3);
}

TEST_F(PelomarApplicationTest, TheDeviceInterfaceListBindsAnEntryToAHostInterfaceOfThisMachine) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    {
        // A PosiStageNet 2 input on device interface 1, which the engine restarts on the new host interface.
        addInputShowClasses();
        Settings show;
        // Starting from an empty list gives a full set of systems. The loop changes the
        // PosiStageNet 2 one and leaves the others as they were made.
        auto systems = InputSystem::addMissingSystems({});
        for (const auto& system : systems) {
            if (system->type() != InputSystemType::psn2) continue;
            system->storeInterfaceIdentifiers({1});
            system->setEnabled(true);
        }
        setShowInputSystems(show, systems);
        fs::create_directories(storage());
        ASSERT_TRUE(replaceFile(storage() / "Settings.pmf", archiveShow(show)));
    }
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    application.window().findChild<QAction*>("showSettings")->trigger();
    // The argument is a null pointer whose type alone matters: it tells the lambda which window
    // class to look for. The first visible window of that class is returned, or null.
    auto topLevel = []<typename W>(W*) -> W* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<W*>(widget); found && found->isVisible()) return found;
        return nullptr;
    };
    ASSERT_TRUE(processProgramEventsUntil([&] { return topLevel(static_cast<SettingsWindow*>(nullptr)) != nullptr; }));
    SettingsWindow* settings = topLevel(static_cast<SettingsWindow*>(nullptr));
    settings->tabs()->widget(0)->findChild<QPushButton*>("deviceInterfacesButton")->click();
    // Looked up without waiting, so the button's click must have shown the window by the time it
    // returns.
    DeviceInterfacesWindow* list = topLevel(static_cast<DeviceInterfacesWindow*>(nullptr));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->table()->rowCount(), 5);

    // The host list asks this machine, off the main thread; loopback is up in the test's namespace.
    NetworkInterfacesPopup* popup = list->openHostList(0);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processProgramEventsUntil([&] { return popup->table()->rowCount() >= 2; }));
    // -1 stands for not found. The search starts at row 1, so the assertion that the result is
    // above 0 holds exactly when the loopback row was met.
    int lo = -1;
    for (int row = 1; row < popup->table()->rowCount(); ++row)
        if (popup->table()->item(row, 0)->text() == "lo") lo = row;
    ASSERT_GT(lo, 0);
    // Emits the table's own signal in place of a mouse click. The device is checked on the next
    // line without a wait, so the choice has to be taken over directly.
    emit popup->table()->cellClicked(lo, 0);
    EXPECT_EQ(Device::shared().interfaces()[1]->interface(), "lo");
    auto* console = application.window().findChild<QPlainTextEdit*>();
    ASSERT_NE(console, nullptr);
    // The setting alone does not prove that the engine followed, so the test waits for the console
    // to report the listener on the new interface. If it never does, the console text is printed.
    EXPECT_TRUE(processProgramEventsUntil([&] {
        return console->toPlainText().contains("Listening for PosiStageNet 2 UDP on lo port 56565");
    })) << console->toPlainText().toStdString();

    // Read back from the file while the program is still running, so it shows that the choice was
    // stored when made and not merely at the quit.
    const auto stored =
        Device::fromArchive(readWholeFile(storage() / "Device.dat", kMaxSettingsFileSize).valueOr(std::vector<std::uint8_t>{}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value()->interfaces()[1]->interface(), "lo");

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    for (const char* line : {"[User] [Button] Device Interfaces", "[User] [Button] Interface",
                             "[Settings] [Device] DeviceInterfaceInterface [1] : \"lo\""})
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line;
}

// The window's Start/Stop button on the program's own engine: a working copy with one
// conversion at level 200, output not started at launch.
TEST_F(PelomarApplicationTest, StartStopFromTheWindowTurnsTheSACNOutputOnAndOff) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    // A universe no other test sends on: the tests share one namespace.
    constexpr std::uint16_t kUniverse = 4302;
    constexpr std::uint8_t kLevel = 200;
    constexpr std::uint8_t kStreamTerminated = 0x40;
    {
        addInputShowClasses();
        addSpatialShowClasses();
        Settings show;
        auto system = std::make_shared<OutputSystem_SACN>();
        system->setEnabled(true);
        show.setOutputSystems({system});
        auto coordinate = std::make_shared<Coordinate>();
        // The conversion finds its coordinate by this number, so it must match the one given to
        // setCoordinateIdentifier() below.
        coordinate->setIdentifier(1);
        setShowCoordinates(show, {coordinate});
        auto flat = std::make_shared<Conversion>(false);
        flat->setBit16(false);
        // With the same value in each corner the expected level does not depend on a position, and
        // with 16 bit off it fits in one slot.
        for (int k = 0; k < Conversion::kOutputCornerCount; ++k) flat->setOutputCorner(k, kLevel);
        flat->setEnabled(true);
        flat->setCoordinateIdentifier(1);
        flat->setOutputUniverse(kUniverse);
        flat->setOutputAddress(1);
        show.setConversions({flat});
        fs::create_directories(storage());
        ASSERT_TRUE(replaceFile(storage() / "Settings.pmf", archiveShow(show)));
    }
    // Guards the list of datagrams, which the capture's callback fills while the test reads it.
    // Both are declared ahead of the capture, so they are destroyed after it.
    std::mutex mutex;
    std::vector<test::Captured> captured;
    dispatch::SerialQueue captureQueue("capture");
    // Listening starts before the application exists, so a level sent during launch would be
    // caught by the check made before Start.
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [&](test::Captured datagram) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(datagram));
    });
    auto seen = [&](auto matches) {
        std::lock_guard lock(mutex);
        return std::any_of(captured.begin(), captured.end(), matches);
    };
    // In an E1.31 data packet octet 125 is the start code and octet 126 the first slot. With
    // address 1 the level of 200 belongs in that slot, and the size is tested first so that a
    // short datagram is not read past its end.
    auto level = [&](const test::Captured& c) { return c.bytes.size() > 126 && c.bytes[125] == 0 && c.bytes[126] == kLevel; };
    // Octet 112 holds the option bits of the packet, among them the one that marks the end of a
    // stream.
    auto terminated = [&](const test::Captured& c) { return c.bytes.size() > 112 && (c.bytes[112] & kStreamTerminated); };

    PelomarApplication application;
    application.launch();
    MainWindow& window = application.window();
    ASSERT_TRUE(processProgramEventsUntil([&] { return window.statusText() == "Standalone | Master | Stopped"; }));
    auto* startStop = window.findChild<QPushButton*>("statusButton");
    ASSERT_NE(startStop, nullptr);
    EXPECT_FALSE(seen(level)) << "no levels before Start";

    startStop->click();
    // Both parts are needed: the status text shows that the window followed, the datagram that the
    // output really went out.
    ASSERT_TRUE(processProgramEventsUntil([&] {
        return window.statusText() == "Standalone | Master | Started" && seen(level);
    })) << window.statusText().toStdString();
    startStop->click();
    ASSERT_TRUE(processProgramEventsUntil([&] {
        return window.statusText() == "Standalone | Master | Stopped" && seen(terminated);
    })) << window.statusText().toStdString();
    // The end time is worked out once, when the lambda is made, so this handles events for half a
    // second more. A frame sent after the stream had ended is thereby still captured.
    processProgramEventsUntil([&, until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500)] {
        return std::chrono::steady_clock::now() > until;
    });
    std::vector<test::Captured> frames;
    {
        // Copied under the lock before the quit, so that the file written and the count compared
        // later come from the same fixed set of frames.
        std::lock_guard lock(mutex);
        frames = captured;
    }
    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());

    const std::string pcap = (data / "start_stop.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark did not dissect every frame as E1.31";
    // The first frame with the end mark splits the capture: the level has to appear before it, and
    // whatever follows must carry the mark too.
    const auto end = std::find_if(decoded.begin(), decoded.end(),
                                  [&](const test::Decoded& d) { return d.options & kStreamTerminated; });
    ASSERT_NE(end, decoded.end());
    EXPECT_TRUE(std::any_of(decoded.begin(), end, [&](const test::Decoded& d) {
        return d.startCode == 0 && !d.slots.empty() && d.slots[0] == kLevel;
    }));
    // Several end frames in a row are fine. Options of 0, 0x40, 0x40 pass, while 0, 0x40, 0 fail
    // at the last one.
    for (auto d = end; d != decoded.end(); ++d) {
        EXPECT_TRUE(d->options & kStreamTerminated) << "a frame after the stream ended";
    }
}

TEST_F(PelomarApplicationTest, TheCoordinateMonitoringCommandOpensTheWindowWithTheEnginesCache) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    auto* command = application.window().findChild<QAction*>("coordinateCache");
    ASSERT_TRUE(command);
    command->trigger();
    CoordinateCacheWindow* opened = nullptr;
    // No wait comes before this search, so the command must have made the window by the time
    // trigger() returns.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<CoordinateCacheWindow*>(widget)) opened = window;
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(opened->controller().internalCoordinateCache());
    // The list was empty in the fresh folder, so opening this viewer has added its number, 1. The
    // same list decides which viewers reopen at launch.
    EXPECT_EQ(Device::shared().monitoringDisplays(), (std::vector<std::int64_t>{1}));

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    for (const char* line : {"[User] [Button] Coordinate Monitoring", "[System] [Display] Input Monitoring"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

TEST_F(PelomarApplicationTest, TheMonitoringWindowsAndTheGroupCommandsAreInTheMenus) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
    MainWindow& window = application.window();
    auto shown = [](const char* name) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible()) return true;
        return false;
    };
    QAction* input = menuItem(window, "Window", "Input Monitoring");
    QAction* output = menuItem(window, "Window", "Output Monitoring");
    ASSERT_TRUE(input && output);
    input->trigger();
    output->trigger();
    EXPECT_TRUE(processProgramEventsUntil([&] { return shown("InputCacheWindow") && shown("OutputCacheWindow"); }));

    QAction* add = menuItem(window, "Conversions", "Add Conversion Group");
    QAction* fromSelection = menuItem(window, "Conversions", "Create Conversion Group from selection");
    ASSERT_TRUE(add && fromSelection);
    // The two commands share a letter and differ by Shift, so a mix-up between them would show
    // here.
    EXPECT_EQ(add->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_EQ(fromSelection->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    add->trigger();
    ASSERT_TRUE(processProgramEventsUntil([] { return Settings::current().conversionGroups().size() == 1; }));
    // The group just made is selected because the next command works on the selected rows. The
    // count then goes from 1 to 2, so the first group is kept and not replaced.
    const Uuid made = Settings::current().conversionGroups().front()->identifier;
    window.selectRows(Outline::edit, {made});
    fromSelection->trigger();
    ASSERT_TRUE(processProgramEventsUntil([] { return Settings::current().conversionGroups().size() == 2; }));
    EXPECT_TRUE(window.findChild<QPushButton*>("addConversionGroupButton"));
    // Opening the Select and Network menus is logged.
    for (const char* name : {"SelectMenu", "networkMenu"}) {
        QMenu* menu = window.findChild<QMenu*>(name);
        ASSERT_TRUE(menu) << name;
        // The signal is what Qt sends just before a menu opens; emitting it reaches the logging
        // without putting a popup on the screen.
        emit menu->aboutToShow();
    }

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    for (const char* line : {"[User] [Button] Input Monitoring", "[User] [Button] Output Monitoring",
                             "[User] [Button] Add Conversion Group",
                             "[User] [Button] Create Conversion Group from selection", "[User] [Button] Select",
                             "[User] [Button] Network"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// A SIGTERM that arrives before the handlers are in place waits for them and becomes a
// quit; it never ends the process with the default action.
TEST_F(PelomarApplicationTest, ATerminateSignalDuringStartUpIsAQuit) {
    // Has to come before the raise, or the signal would end the process at the next line.
    PelomarApplication::holdTerminateSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    PelomarApplication application;
    application.launch();
    // No quit is posted here, so the held signal is the one thing meant to end the loop; if it
    // were lost, the guard would make this false.
    EXPECT_TRUE(runUntilQuit());
    EXPECT_TRUE(application.delegate().readyToTerminate());
    const auto messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[System] Quit Pelomar"), messages.end());
}

// The factory reset from the system tab, answered "Restore": the program quits at once and
// neither the device settings nor the working copy is there once it has gone, whatever it
// saved on its way out. The freeze holds for the rest of the process, so this test comes last.
TEST_F(PelomarApplicationTest, TheFactoryResetQuitsAndLeavesNeitherSettingsFileBehind) {
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(processProgramEventsUntil([&] { return application.network().networkStarted(); }));
        // Both files must be there beforehand, or finding them gone at the end would prove
        // nothing.
        ASSERT_TRUE(fs::exists(storage() / "Device.dat") && fs::exists(storage() / "Settings.pmf"));
        application.window().findChild<QAction*>("showSettings")->trigger();
        SystemPage* page = nullptr;
        ASSERT_TRUE(processProgramEventsUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* settings = dynamic_cast<SettingsWindow*>(widget); settings && settings->isVisible())
                    page = dynamic_cast<SystemPage*>(settings->tabs()->widget(0));
            return page != nullptr;
        }));

        // The operator presses "Restore" once the alert is up.
        QTimer answer;
        // The alert is not up at the first ticks, so the timer keeps looking for an active message
        // box and does nothing until there is one.
        QObject::connect(&answer, &QTimer::timeout, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            for (QAbstractButton* button : box->buttons())
                if (button->text() == "Restore") button->click();
        });
        // Started before the click that raises the alert, so it is already ticking when the box
        // waits for an answer.
        answer.start(10);
        QTimer::singleShot(0, [page] { page->restoreButton()->click(); });
        EXPECT_TRUE(runUntilQuit());
        EXPECT_TRUE(application.delegate().readyToTerminate());
        // A window that goes now still rewrites the device file, as the program's do.
        Device::shared().addMonitoringDisplay(2);
        Settings::current().saveToPersistentStorage(true);
    }
    // Checked after the block, so that anything stored while the application is destroyed counts
    // as well.
    EXPECT_FALSE(fs::exists(storage() / "Device.dat"));
    EXPECT_FALSE(fs::exists(storage() / "Settings.pmf"));
    const auto messages = logMessages();
    // The reset leaves a line of its own in place of the usual quit line, which is why that one is
    // expected 0 times. The log itself survives the reset, or there would be nothing to count.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] Restore Factory Defaults and Quit"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] Quit Pelomar"), 0);
}

}  // namespace
}  // namespace pelomar
