// The offset-variable page offscreen beside an open settings window: its controls reach the
// rules, a refused entry shows red until edited, a run shows its variables in the settings
// window's table; a screenshot of the page in the build folder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "shell/conversion_editors/ConversionEditorFakes.h"
#include "shell/settings/InputSystemsPane.h"
#include "support/OwnStorageFolder.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/RecordingVariablesEngine.h"
#include "support/ShellFakes.h"
#include "ui/conversion_editors/CreateOffsetVariablePage.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar {
namespace {

QString offsetScreenshotPath(const char* name) { return QString(PELOMAR_BUILD_DIR) + "/" + name; }

// Page and settings window share the show, store and engine but know each other only through the
// reloadSettingsVariables callback. The test follows a run from the page's buttons through that
// callback to the rows of the window's table.
TEST(CreateOffsetVariablePage, RunsFromItsControlsAndTheOpenSettingsWindowShowsTheVariables) {
    test::OwnStorageFolder storage;  // the settings window keeps its frame there
    test::qtApplication();
    // Made after the application, so messages from its start are not in the list checked at the
    // end.
    test::QtWarnings warnings;
    test::LogFolderFixture log;
    addInputShowClasses();
    Settings show;
    // Starting from an empty list makes this add the full set of input systems, among them the
    // sACN row looked for further down.
    setShowInputSystems(show, InputSystem::addMissingSystems({}));
    auto truss = std::make_shared<Conversion>(false);
    truss->setLabel("Truss A");
    show.setConversions({truss});
    Device device;
    test::SaveCounter store;
    test::ScriptedAlerts alerts;
    test::RecordingVariablesEngine engine;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    // Both of the display's queues are this one manual queue, which the test does not drain, so
    // work queued on it stays there.
    Display display{displayQueue, displayQueue};
    // The pane is made by a callback, and its services refer to the same objects the page gets.
    // Variables the page creates are therefore in the show that the table reads.
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeInputSystemsPane = [&] {
                                 return std::make_unique<InputSystemsPane>(InputSystemsPane::Services{
                                     .show = [&]() -> Settings& { return show; },
                                     .device = device,
                                     .store = store,
                                     .variables = &engine,
                                     .alerts = &alerts});
                             }});
    windows.reloadVariables();  // never opened: nothing to redraw
    EXPECT_EQ(windows.window(), nullptr);
    // An empty queue shows that the reload stopped at once and didn't leave a redraw waiting for a
    // window that may open later.
    EXPECT_EQ(main.pendingCount(), 0u);

    int closes = 0;
    CreateOffsetVariablePage page({.show = [&]() -> Settings& { return show; },
                                   .alerts = alerts,
                                   .store = store,
                                   .main = main,
                                   .variables = &engine,
                                   .reloadSettingsVariables = [&] { windows.reloadVariables(); },
                                   .closeToolsPane = [&] { ++closes; }});
    page.resize(420, 300);
    page.show();
    page.controller().conversionSelectionChanged({truss});
    // The page's texts are read after draining, since work it queued for the new selection would
    // otherwise still be waiting.
    main.drain();
    EXPECT_EQ(page.infoLabel()->text(), "Create Offset Variables for 1 selected Conversions");
    EXPECT_EQ(page.field(OffsetVariableField::maxOutput)->text(), "1000");
    EXPECT_EQ(page.dimensions()->count(), 7);
    EXPECT_TRUE(page.bit16()->isEnabled());
    EXPECT_TRUE(page.grab().save(offsetScreenshotPath("create_offset_variables_tool.png")));

    // A refused start address is red until typed in.
    page.field(OffsetVariableField::startAddress)->selectAll();
    // A universe has 512 slots, so slot 513 is the first address past the end.
    QTest::keyClicks(page.field(OffsetVariableField::startAddress), "1/513");
    page.findChild<QPushButton*>("createButton")->click();
    EXPECT_TRUE(page.isRefused(OffsetVariableMark::startAddress));
    // The refusal shows as a mark on the field and not as an alert, which is why no answer was
    // scripted for this click.
    EXPECT_TRUE(alerts.shown.empty());
    page.field(OffsetVariableField::startAddress)->selectAll();
    // Typing alone clears the mark, without another press of the button. The new text is also the
    // start address of the run below.
    QTest::keyClicks(page.field(OffsetVariableField::startAddress), "3/1");
    EXPECT_FALSE(page.isRefused(OffsetVariableMark::startAddress));

    // The settings window is open on the sACN system when the run ends.
    windows.showSettings();
    QTabWidget* tabs = windows.window()->tabs();
    tabs->setCurrentIndex(2);
    // Asked for after its tab has been selected, and asserted because the rest of the test reads
    // its tables.
    InputSystemsPage* inputs = windows.window()->inputSystemsPage();
    ASSERT_NE(inputs, nullptr);
    QTableWidget* systems = inputs->systemsTable();
    // The row is found by its text, so the order of the systems doesn't matter. A table cell
    // without an item returns null, hence the check before its text is read.
    for (int row = 0; row < systems->rowCount(); ++row)
        for (int column = 0; column < systems->columnCount(); ++column)
            if (systems->item(row, column) && systems->item(row, column)->text() == "sACN") systems->selectRow(row);
    ASSERT_EQ(inputs->variablesTable()->columnCount(), 5) << "the sACN system is selected";
    EXPECT_EQ(inputs->variablesTable()->rowCount(), 0);

    page.dimensions()->setCurrentIndex(3);
    // Setting the index changes what is shown but does not count as a pick, so the signal is sent
    // as well.
    emit page.dimensions()->activated(3);  // 2D XY
    // At 16 bits a variable takes two slots: X gets 3/1 and 3/2, so Y starts at 3/3, as the last
    // table check expects.
    page.bit16()->click();
    alerts.answer("Continue");
    page.findChild<QPushButton*>("createAndAssignButton")->click();
    EXPECT_EQ(closes, 1);
    // The conversion is given the numbers of the new variables, 1 for X and 2 for Y, in the order
    // they were created.
    EXPECT_EQ(truss->inputXOffsetController(), 1);
    EXPECT_EQ(truss->inputYOffsetController(), 2);
    // The table is read only after the redraw that the run queued on main has been carried out.
    main.drain();
    QTableWidget* table = inputs->variablesTable();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "Truss A X Offset");
    EXPECT_EQ(table->item(1, 0)->text(), "Truss A Y Offset");
    EXPECT_EQ(table->item(1, 1)->text(), "3/3");
    EXPECT_TRUE(warnings.messages().empty()) << warnings.messages().front();
}

}  // namespace
}  // namespace pelomar
