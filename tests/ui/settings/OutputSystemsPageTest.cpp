/*
 * Edits a show's output systems through the settings window and checks the cells against the live
 * systems, the restarts and the saves. The fixture fills the show and names two interfaces before
 * open() shows the window and picks the page by its tab title. The pane gets the show through a
 * function, and edits land in the same system objects the tests hold. Each test ends by checking
 * that Qt gave no warning, for there is no TearDown to do it.
 */
#include "ui/settings/OutputSystemsPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/SettingsEngine.h"
#include "support/OwnStorageFolder.h"
#include "support/CellTextFit.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar {
namespace {

// Keeps one entry per restart, in order, so both the system and the number of calls can be
// checked. The sACN system's edits arrive here too, whatever the method's name says: they take the
// count from two to five in the edit test.
class CountingEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override {}
    void startOSCAndUDPOutputs(const std::shared_ptr<OutputSystem>& system) override { restarted.push_back(system); }
    std::vector<std::shared_ptr<OutputSystem>> restarted;
};

// A show as a user has it: OSC to two consoles on named interfaces, UDP enabled, sACN off.
class OutputSystemsPageTest : public ::testing::Test {
protected:
    test::OwnStorageFolder storageFolder;  // first: the windows made below keep their frames there
    // Runs after the members are built, windows among them, which is early enough: the page is
    // made only when open() shows the window.
    OutputSystemsPageTest() {
        auto systems = OutputSystem::addMissingSystems({});
        // The systems are stored in the reverse of the order they were made in. The loop below
        // then changes them through the same shared pointers, after they are in the show.
        std::reverse(systems.begin(), systems.end());
        show.setOutputSystems(systems);
        auto entries = device.interfaces();
        entries[1]->setName("Stage Left");
        entries[2]->setName("Stage Right");
        for (const auto& system : systems) {
            if (system->type() == OutputSystemType::osc) {
                system->applyDestinationsText("10.0.0.21:8000, 1:10.0.0.22");
                system->storeInterfaceIdentifiers({1, 2});
                system->setEnabled(true);
            }
            if (system->type() == OutputSystemType::udp) system->setEnabled(true);
        }
    }
    // Goes by title because tabs without a page are left out, which would shift a fixed index. If
    // another page is current at the end the cast gives null, which the tests assert against
    // first.
    OutputSystemsPage* open() {
        windows.showSettings();
        QTabWidget* tabs = windows.window()->tabs();
        for (int at = 0; at < tabs->count(); ++at)
            if (tabs->tabText(at) == "Output Systems") tabs->setCurrentIndex(at);
        return dynamic_cast<OutputSystemsPage*>(tabs->currentWidget());
    }
    static QString path(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }
    QTableWidgetItem* cell(QTableWidget* table, int row, OutputColumn column) {
        return table->item(row, OutputSystemsPage::columnOf(column));
    }

    QApplication& application = test::qtApplication();  // before the warnings: its start-up notes are not ours
    test::QtWarnings warnings;
    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
    Settings show;
    Device device;
    test::CountingShowStore store;
    CountingEngine engine;
    // Last of the members, so it is destroyed first: the pane it makes refers to the show, device,
    // store and engine above.
    SettingsWindows windows{{.main = main,
                             .display = display,
                             .makeOutputSystemsPane = [this] {
                                 return std::make_unique<OutputSystemsPane>(OutputSystemsPane::Services{
                                     .show = [this]() -> Settings& { return show; }, .device = device, .store = store,
                                     .engine = &engine});
                             }}};
};

TEST_F(OutputSystemsPageTest, ShowsTheSystemsInTitleOrderAndTheSelectedSystemsSettings) {
    OutputSystemsPage* page = open();
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    ASSERT_EQ(systems->rowCount(), 3);
    EXPECT_EQ(cell(systems, 0, OutputColumn::type)->text(), "OSC");
    EXPECT_EQ(cell(systems, 1, OutputColumn::type)->text(), "UDP");
    EXPECT_EQ(cell(systems, 2, OutputColumn::type)->text(), "sACN");
    auto* interfaceButton = systems->cellWidget(0, OutputSystemsPage::columnOf(OutputColumn::interface))->findChild<QPushButton*>();
    ASSERT_NE(interfaceButton, nullptr);
    // Two chosen interfaces share the button, each cut to its number and three letters: Stage
    // Left, entry 1, becomes 1 - Sta.
    EXPECT_EQ(interfaceButton->text(), "1 - Sta, 2 - Sta");
    // The sACN row's port, destinations and rate are empty and cannot be edited.
    for (OutputColumn column : {OutputColumn::port, OutputColumn::destinations, OutputColumn::rate}) {
        EXPECT_EQ(cell(systems, 2, column)->text(), "");
        EXPECT_FALSE(cell(systems, 2, column)->flags() & Qt::ItemIsEditable);
    }
    EXPECT_TRUE(cell(systems, 1, OutputColumn::destinations)->flags() & Qt::ItemIsEditable);

    EXPECT_EQ(page->settingsTable()->rowCount(), 0);
    systems->selectRow(2);
    QTableWidget* settings = page->settingsTable();
    ASSERT_EQ(settings->rowCount(), 4);
    EXPECT_EQ(settings->item(0, 0)->text(), "Priority");
    EXPECT_EQ(settings->item(1, 1)->text(), "150");
    auto* merge = settings->cellWidget(2, 1)->findChild<QCheckBox*>();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->objectName(), "Merge Output");
    EXPECT_FALSE(merge->isChecked());
    EXPECT_EQ(settings->columnWidth(0), 220);
    windows.window()->resize(820, 460);
    EXPECT_TRUE(windows.window()->grab().save(path("settings_output_systems.png")));
    systems->selectRow(0);
    // OSC lists no settings here, so the four sACN rows must go rather than stay behind.
    EXPECT_EQ(settings->rowCount(), 0);
    // The message is streamed only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
}

TEST_F(OutputSystemsPageTest, EditsReachTheLiveSystemsAndTheCellsShowWhatWasStored) {
    OutputSystemsPage* page = open();
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    const auto osc = show.outputSystems().front();
    systems->selectRow(0);
    // 70000 is above the highest port and is stored as 65535; the cell is then rewritten from the
    // system, so it does not keep what was typed.
    cell(systems, 0, OutputColumn::port)->setText("70000");  // as the editor commits it
    EXPECT_EQ(osc->port(), 65535);
    EXPECT_EQ(cell(systems, 0, OutputColumn::port)->text(), "65535");
    cell(systems, 0, OutputColumn::destinations)->setText("nowhere");
    EXPECT_EQ(cell(systems, 0, OutputColumn::destinations)->text(), "10.0.0.21:8000, 1:10.0.0.22");
    // The refused text restarts and saves like the accepted port: two edits, two of each.
    EXPECT_EQ(engine.restarted, (std::vector<std::shared_ptr<OutputSystem>>{osc, osc}));
    EXPECT_EQ(store.saves.size(), 2u);

    // The box of the row that is not selected.
    const auto sacn = std::dynamic_pointer_cast<OutputSystem_SACN>(show.outputSystems().back());
    // Row 0 is still selected while row 2's box is clicked; the click must reach the system of its
    // own row.
    systems->cellWidget(2, OutputSystemsPage::columnOf(OutputColumn::enabled))->findChild<QCheckBox*>()->click();
    EXPECT_TRUE(sacn->enabled());

    systems->selectRow(2);
    QTableWidget* settings = page->settingsTable();
    // Selected so that the row can be seen to stay selected once the edit has been stored and
    // shown. The 250 typed next is stored as 200.
    settings->selectRow(1);
    settings->item(1, 1)->setText("250");
    QCoreApplication::processEvents();
    EXPECT_EQ(sacn->perSlotPriority(), 200);
    EXPECT_EQ(settings->item(1, 1)->text(), "200");
    EXPECT_EQ(settings->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(settings->selectionModel()->selectedRows().front().row(), 1);
    settings->cellWidget(2, 1)->findChild<QCheckBox*>()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sacn->merge());
    EXPECT_TRUE(settings->cellWidget(2, 1)->findChild<QCheckBox*>()->isChecked());
    // Two from the first row, then the enabled box, the priority and the merge box: 2 + 3 = 5.
    EXPECT_EQ(engine.restarted.size(), 5u);
    EXPECT_EQ(store.saves.size(), 5u);
    EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
}

TEST_F(OutputSystemsPageTest, ThePortAndRateColumnsShowTheirWidestValuesWhole) {
    OutputSystemsPage* page = open();
    ASSERT_NE(page, nullptr);
    QTableWidget* systems = page->systemsTable();
    const int port = OutputSystemsPage::columnOf(OutputColumn::port);
    const int rate = OutputSystemsPage::columnOf(OutputColumn::rate);
    // Before any is typed: the highest port and the longest rate fit.
    EXPECT_TRUE(test::showsWhole(*systems, port, "65535"));
    EXPECT_TRUE(test::showsWhole(*systems, rate, "10000"));
    systems->selectRow(0);
    cell(systems, 0, OutputColumn::port)->setText("65535");  // as the editor commits it
    cell(systems, 0, OutputColumn::rate)->setText("10000");
    EXPECT_EQ(cell(systems, 0, OutputColumn::port)->text(), "65535");
    // Checked again after the edits, since a refill that sized the columns anew could cut the
    // values off.
    EXPECT_TRUE(test::showsWhole(*systems, port, "65535"));
    EXPECT_TRUE(test::showsWhole(*systems, rate, "10000"));
    EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
}

}  // namespace
}  // namespace pelomar
