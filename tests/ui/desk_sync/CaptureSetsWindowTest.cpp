/*
 * Opens the capture-sets window on a show with one array set and one map set and works it by
 * mouse. Pressing a targets cell opens an editor that depends on the kind of set, and entries made
 * there are checked in the show's console. The two windows are also checked together: work in the
 * main one closes the open editor. The controller and the window share one show, store and
 * network, so both see the same sets.
 */
#include "ui/desk_sync/CaptureSetsWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "shell/ports/Pasteboard.h"
#include "support/CountingShowStore.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/kit/ControlTableView.h"

namespace pelomar::test {
namespace {

QString screenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

class CaptureSetsWindowTest : public ::testing::Test {
protected:
    // The sets are placed in the show before the window is built. Row 0 becomes the array set and
    // row 1 the map set, the order in which the tests press them.
    CaptureSetsWindowTest() {
        auto front = std::make_shared<CaptureSet>(ConversionTypeGroup::array);
        front->setLabel("Front wash");
        front->setTarget(CaptureSetTarget::all);
        // The list is taken, changed in two slots and set back as a whole, so the remaining slots
        // keep what a new array set has.
        auto targets = front->targets();
        targets[0] = std::make_shared<TargetChannels>("1", std::vector<std::int64_t>{1, 2, 3});
        targets[1] = std::make_shared<TargetChannels>("2.5", std::vector<std::int64_t>{5});
        front->setTargets(targets);
        auto moves = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
        moves->setLabel("Moves");
        show.console()->setCaptureSets({front, moves});
        window = std::make_unique<CaptureSetsWindow>(
            CaptureSetsController::make({.show = [this]() -> Settings& { return show; },
                                         .store = store,
                                         .alerts = alerts,
                                         .network = network,
                                         .pasteboard = pasteboard}),
            CaptureSetsWindow::Services{
                .show = [this]() -> Settings& { return show; }, .store = store, .network = network});
        window->show();
        QCoreApplication::processEvents();
    }
    // Clicks the targets cell of the row as a user would. Running the events afterwards lets
    // windows finish opening or closing before targetsWindow() is asked.
    void pressTargets(int row) {
        const QModelIndex cell = window->table()->model()->index(row, static_cast<int>(CaptureSetColumn::targets));
        QTest::mouseClick(window->table()->viewport(), Qt::LeftButton, {}, window->table()->visualRect(cell).center());
        QCoreApplication::processEvents();
    }

    QApplication& application = qtApplication();
    QtWarnings warnings;
    Settings show;
    CountingShowStore store;
    ScriptedAlerts alerts;
    RecordingNetwork network;
    Pasteboard pasteboard{"capture sets test"};
    // Declared last so that it is destroyed first, while the show, store, alerts, network and
    // pasteboard handed to it still exist.
    std::unique_ptr<CaptureSetsWindow> window;
};

TEST_F(CaptureSetsWindowTest, ListsTheSetsAndOpensEachTargetsEditor) {
    ASSERT_EQ(window->table()->model()->rowCount(), 2);
    // The column joins the channels of all targets: 1, 2 and 3 shrink to the range 1>3, and 5 from
    // the second target follows.
    EXPECT_EQ(window->table()->model()->index(0, static_cast<int>(CaptureSetColumn::channels)).data().toString(),
              "1>3 5");
    EXPECT_TRUE(window->grab().save(screenshotPath("capture_sets_window.png")));

    pressTargets(0);
    CaptureTargetsWindow* grid = window->targetsWindow();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->objectName(), "CaptureSetTargetsArrayViewController");
    EXPECT_TRUE(grid->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(grid->field(1)->objectName(), "output50XMinZMinY");
    EXPECT_EQ(grid->field(1)->text(), "2.5");
    EXPECT_EQ(grid->field(26)->placeholderText(), "9999.999");
    grid->field(2)->setText("12.50");
    // Setting text from code does not emit editingFinished, so the test emits it to commit the
    // entry.
    emit grid->field(2)->editingFinished();
    // The entry is stored in its short form, 12.50 becoming 12.5, and the field is rewritten to
    // match the model.
    EXPECT_EQ(show.console()->captureSets()[0]->targets()[2]->target(), "12.5");
    EXPECT_EQ(grid->field(2)->text(), "12.5");
    EXPECT_TRUE(grid->grab().save(screenshotPath("capture_set_targets_array.png")));

    // Work in the capture-sets window closes the editor; the map set opens the list.
    pressTargets(1);
    QCoreApplication::processEvents();
    CaptureTargetsWindow* list = window->targetsWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->objectName(), "CaptureSetTargetsMapViewController");
    // The map set was given no targets, yet its list starts with one row. Adding one makes 2.
    EXPECT_EQ(list->targetsTable()->model()->rowCount(), 1);
    list->findChild<QPushButton*>("addTarget")->click();
    EXPECT_EQ(show.console()->captureSets()[1]->targets().size(), 2u);
    EXPECT_TRUE(list->grab().save(screenshotPath("capture_set_targets_map.png")));
    // Adding a set is work in the main window, so it must both close the open list and append a
    // third set.
    QTest::mouseClick(window->arrayAddButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->targetsWindow(), nullptr);
    EXPECT_EQ(show.console()->captureSets().size(), 3u);
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace pelomar::test
