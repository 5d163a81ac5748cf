/*
 * Drives the sync window with real mouse and key events while the work behind it runs on
 * hand-stepped queues and a manual clock. The fixture owns the show, the fakes and the window; a
 * test prepares the show, opens the window on the array or the map model, and feeds it conversions
 * through the selection or types in its fields. After an action, settle() runs the queued work and
 * then Qt's events, so checks on the widgets and the show come after it. Each test ends by turning
 * the collected Qt warnings into failures.
 */
#include "ui/desk_sync/DeskSyncWindow.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/dispatch/Queue.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "shell/desk_sync/DeskSyncFakes.h"
#include "support/CountingShowStore.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/kit/ControlTableView.h"

namespace pelomar::test {
namespace {

QString deskSyncScreenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

class DeskSyncWindowTest : public ::testing::Test {
protected:
    DeskSyncWindowTest() { dispatch::setMainQueue(&main); }
    // The window goes first, while the show, the fakes and the queues it was opened with are still
    // alive. settle() then runs what its end left queued, and the main queue is uninstalled last
    // because that work may still post to it.
    ~DeskSyncWindowTest() override {
        window.reset();
        settle();
        dispatch::setMainQueue(nullptr);
    }
    // Model picks the array or the map variant; both take the same dependencies. The model is
    // given its window, display and selection before the window is shown, and settle() runs
    // whatever that queued. When a window is already open, the new one is built before the
    // assignment destroys the old one.
    template <typename Model>
    void open() {
        auto model = Model::make({.show = [this]() -> Settings& { return show; },
                                  .store = store,
                                  .runStore = store,
                                  .alerts = alerts,
                                  .network = network,
                                  .commands = desk,
                                  .levels = levels,
                                  .main = main,
                                  .queue = queue});
        window = std::make_unique<DeskSyncWindow>(model);
        model->viewDidLoad(window.get(), display, selection);
        window->show();
        settle();
    }
    void openWindow(bool array) { array ? open<DeskSyncArrayModel>() : open<DeskSyncMapModel>(); }
    void settle(long ms = 0) {
        // Steps the shared clock by ms without real waiting; 0 leaves the time as it is.
        // displayQueue is not in the list, so nothing here runs work posted to it. Qt's events
        // come second, so widget updates caused by the queued work are handled before the caller
        // checks them.
        dispatch::runFor(clock, {&main, &queue, &selectionQueue, &displayDelegates}, std::chrono::milliseconds(ms));
        QCoreApplication::processEvents();
    }
    // Adds a capture set to the show's console and returns it. The dimensions count for array sets
    // alone; a map set ignores the argument.
    std::shared_ptr<CaptureSet> set(ConversionTypeGroup type, const std::string& label, Dimensions dimensions) {
        auto made = std::make_shared<CaptureSet>(type);
        made->setLabel(label);
        made->setTarget(CaptureSetTarget::color);
        if (type == ConversionTypeGroup::array) made->setDimensions(dimensions);
        // Read after the dimensions are set, and kept at the length it has then: the loop replaces
        // the entries and adds none.
        auto targets = made->targets();
        // Targets are named from 1, so index 0 becomes "1", and they share the numbers 5 and 6.
        for (std::size_t i = 0; i < targets.size(); ++i)
            targets[i] = std::make_shared<TargetChannels>(std::to_string(i + 1), std::vector<std::int64_t>{5, 6});
        made->setTargets(targets);
        // This is a local copy, so the longer list has to go back through setCaptureSets; sets
        // added earlier stay in front of the new one.
        auto sets = show.console()->captureSets();
        sets.push_back(made);
        show.console()->setCaptureSets(sets);
        return made;
    }

    // The order of these members matters. The application comes before anything that needs Qt, the
    // clock before the queues that take it, and the queues before the display and selection built
    // on them. The constructor body runs after all of them, so main exists when it is installed.
    QApplication& application = qtApplication();
    QtWarnings warnings;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue queue{"desk sync", clock};
    dispatch::ManualQueue selectionQueue{"selection", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"display delegates", clock};
    Display display{displayQueue, displayDelegates};
    ConversionSelection selection{selectionQueue};
    Settings show;
    CountingShowStore store;
    ScriptedAlerts alerts;
    RecordingNetwork network;
    Transcript transcript;
    RecordingDesk desk{clock, transcript};
    TableLevels levels{clock, transcript};
    std::unique_ptr<DeskSyncWindow> window;
};

TEST_F(DeskSyncWindowTest, TheArrayWindowCapturesACornerAndCannotCloseDuringARun) {
    // Auto capture is what the "[Auto]" in the title below reflects; the map test leaves it alone
    // and gets "[Manual]".
    show.console()->setAutoCapture(true);
    network.consoleStatus = ConsoleConnectionStatus::connected;
    show.console()->setSubscribeForChanges(true);
    set(ConversionTypeGroup::array, "Front wash", Dimensions::twoXZ);
    open<DeskSyncArrayModel>();
    // The 1 and 10 here are the pair under which the level is entered further down, so this
    // conversion is the one that receives it. The side conversion has 11 and gets no level.
    auto front = listedConversion(ConversionType::arrayIntensity, 5, 1, 10, Dimensions::twoXZ);
    front->setLabel("Front");
    auto side = listedConversion(ConversionType::array, 6, 1, 11, Dimensions::twoXZ);
    side->setLabel("Side");
    selection.notify({front, side});
    settle();
    EXPECT_EQ(window->windowTitle(), "sACN Capture Array [Auto]");
    EXPECT_EQ(window->captureSets()->currentText(), "Front wash");
    // Buttons count from 0: with a set over two axes the ninth is enabled and the tenth is not.
    EXPECT_TRUE(window->captureButton(8)->isEnabled());
    EXPECT_FALSE(window->captureButton(9)->isEnabled());
    EXPECT_EQ(window->conversionsTable()->model()->rowCount(), 2);

    // 128 of 255 is 50.2 percent, which arrives as 50 in corner 0 of the front conversion. The
    // level is in place before the click so that the run finds it.
    levels.levels[{1, 10, false}] = 128;
    QTest::mouseClick(window->captureAllButton(), Qt::LeftButton);
    // 2.1 s on the manual clock lands in the middle of the run, the state the next checks need:
    // the button offers Stop, single captures are disabled, and close() returns false with the
    // window still visible.
    settle(2100);
    EXPECT_EQ(window->captureAllButton()->text(), "Stop");
    EXPECT_FALSE(window->captureButton(8)->isEnabled());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->grab().save(deskSyncScreenshotPath("desk_sync_array_window.png")));
    // Ten more seconds of clock time let the run end, after which the corner holds its value and
    // the window can be closed again.
    settle(10000);
    EXPECT_EQ(front->outputCorner(0), 50);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(window->captureButton(0)->text(), "Captured");
    EXPECT_TRUE(window->close());
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(DeskSyncWindowTest, TheMapWindowListsMapPointRows) {
    set(ConversionTypeGroup::map, "Moves", Dimensions::oneX);
    open<DeskSyncMapModel>();
    auto shorter = listedConversion(ConversionType::map, 5, 1, 10, Dimensions::threeXYZ);
    shorter->setLabel("Pan");
    auto longer = listedConversion(ConversionType::mapIntensity, 6, 1, 12, Dimensions::threeXYZ);
    longer->setLabel("Level");
    // The lists differ in length on purpose. The table takes its row count from the longer one, 4,
    // and the cell in the last row for "Pan", which has just two points, shows "-".
    giveMapPoints(*shorter, {0, 1.5});
    giveMapPoints(*longer, {0, 1.5, 3, 4});
    selection.notify({shorter, longer});
    settle();
    EXPECT_EQ(window->windowTitle(), "sACN Capture Map [Manual]");
    ASSERT_EQ(window->mapPointsTable()->model()->rowCount(), 4);
    EXPECT_EQ(window->mapPointsTable()->model()->index(3, 1).data().toString(), "-");
    levels.levels[{1, 12, false}] = 255;
    // Column 0 of the last row captures that row when clicked. Item views take mouse input through
    // their viewport, so the click goes there, at the centre of the cell. A level of 255 is full,
    // so point 3 of "Level" becomes 100.
    const QModelIndex capture = window->mapPointsTable()->model()->index(3, 0);
    QTest::mouseClick(window->mapPointsTable()->viewport(), Qt::LeftButton, {},
                      window->mapPointsTable()->visualRect(capture).center());
    settle(10);
    EXPECT_EQ((*longer->mapPoints())[3]->output(), 100);
    EXPECT_TRUE(window->grab().save(deskSyncScreenshotPath("desk_sync_map_window.png")));
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// Return in the sneak field stores the time, held to 0...60 s, and the field, which keeps the
// focus, shows the time stored, not the text typed.
TEST_F(DeskSyncWindowTest, TheSneakFieldShowsTheStoredTimeAfterReturn) {
    struct Case {
        const char* typed;
        const char* shown;
        std::int64_t stored;  // ms
    };
    // The cases run in this order in one field and build on each other: "abc" is no number, so the
    // 2500 of the case before it stays. 75 s is held to 60 s, -3 to 0, and 0.0015 s is 1.5 ms,
    // stored as 1 whole millisecond and shown as 0.001.
    const Case cases[] = {{"75", "60.0", 60000}, {"2.5", "2.5", 2500},   {"abc", "2.5", 2500},
                          {"-3", "0.0", 0},      {"0.0015", "0.001", 1}};
    for (const bool array : {true, false}) {
        SCOPED_TRACE(array ? "array" : "map");
        show.console()->setSneakTime(500);
        openWindow(array);
        QLineEdit* field = window->sneakTime();
        // A widget gets keyboard focus only in the active window; without this the focus check
        // below could fail before a key is typed.
        QApplication::setActiveWindow(window.get());
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // Selecting the old text makes the typed keys replace it instead of adding to it.
            field->selectAll();
            QTest::keyClicks(field, c.typed);
            QTest::keyClick(field, Qt::Key_Return);
            settle();
            EXPECT_EQ(show.console()->sneakTime(), c.stored);
            EXPECT_EQ(field->text().toStdString(), c.shown);
            EXPECT_TRUE(field->hasFocus());
        }
    }
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

// A time typed and not yet returned counts when the window closes; a window destroyed open
// drops it instead of reaching its model from the half-destroyed window.
TEST_F(DeskSyncWindowTest, ATypedSneakTimeCommitsOnCloseAndIsDroppedWhenTheOpenWindowIsDestroyed) {
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed" : "destroyed open");
        show.console()->setSneakTime(500);
        openWindow(true);
        QLineEdit* field = window->sneakTime();
        QApplication::setActiveWindow(window.get());
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, "4");
        if (closeFirst) {
            EXPECT_TRUE(window->close());
        }
        window.reset();
        // Gives a late write from the destroyed window the chance to run, so that 500 here means
        // the typed 4 s was really dropped. In the closed case the same text has become 4000 ms.
        settle();
        EXPECT_EQ(show.console()->sneakTime(), closeFirst ? 4000 : 500);
    }
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

}  // namespace
}  // namespace pelomar::test
