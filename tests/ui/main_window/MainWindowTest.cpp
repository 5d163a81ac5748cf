/*
 * Drives a MainWindow in a test process and reads back what its widgets show: texts, palette
 * colours, visibility, sizes and paints. Some tests call the window directly, others go through
 * the MainWindowController, which is given the window as its view and the network, device and
 * storage of the shell fixture. Work reaches the screen in two stages, so a test that changes
 * state through the controller first runs the main queue with runFor and then lets Qt deliver its
 * events with processEvents. The loading sheet tests also follow the network's loading flag, which
 * has to stay set while a sheet is up.
 */
#include "ui/main_window/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystem.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/AboutInfo.h"
#include "shell/ports/NamedColors.h"
#include "shell/ports/WindowRouter.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/kit/ColorAssets.h"
#include "ui/main_window/AboutWindow.h"
#include "ui/main_window/IndicatorButton.h"
#include "ui/main_window/LoadingSheetDialog.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// These tests open no monitoring window.
class NoMonitoringWindows final : public WindowRouter {
public:
    void showInputMonitoring(InputSystemType, MonitoringOpening) override {}
    void showCoordinateMonitoring(MonitoringOpening) override {}
    void showOutputMonitoring(OutputSystemType, MonitoringOpening) override {}
    void showDeskSyncArray() override {}
    void showDeskSyncMap() override {}
};

using test::QtWarnings;

// The members are built in the order they are declared and destroyed in reverse. The application
// has to come first and the window before the controller, because the controller's services take a
// reference to the window.
class MainWindowTest : public test::ShellFixture {
protected:
    // Joins both halves once they exist: the controller was given the window as its view in its
    // initializer, and here the window gets the controller in return.
    MainWindowTest() {
        window.setSheetServices({sheets, network, main});
        window.setController(controller);
    }
    // The log is one object shared by the process and outlives this fixture. The body of a
    // destructor runs before the members are destroyed, so the delegate is cleared while the
    // window and the controller are still there.
    ~MainWindowTest() override { Log::shared().setDelegate({}); }

    // Runs the main queue only, on the fixture's own clock. Work that sits on another queue is not
    // reached from here.
    void runFor(std::chrono::milliseconds time) { dispatch::runFor(clock, {&main}, time); }
    // Handling one event can post others, such as a layout request that leads to a paint, so the
    // window gets several passes to settle. The count is fixed to keep a widget that keeps posting
    // events from hanging the test.
    void processEvents() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // Reads the colour from the palette and not from the pixels. The object name must belong to a
    // child of the window, as the result of findChild is used without a null check. Pass Window
    // for the background and ButtonText for a button.
    QColor textColor(const char* name, QPalette::ColorRole role = QPalette::WindowText) {
        return window.findChild<QWidget*>(name)->palette().color(role);
    }

    QApplication& application = test::qtApplication();  // before any widget
    LoadingSheets sheets{network};
    NoMonitoringWindows router;
    MainWindow window;
    // The show is handed over as a function that returns a reference, so the controller reads the
    // fixture's own show and not a copy. The one network object serves as both the network and the
    // backup.
    std::shared_ptr<MainWindowController> controller =
        std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = window,
        .network = network,
        .backup = network,
        .device = device,
        .show = [this]() -> Settings& { return show; },
        .storage = storage,
        .display = display,
        .main = main,
        .alerts = alerts,
        .router = router,
        .quit = {},
    });
};

// Calls the window's view methods directly, with no controller call in between, so a failure here
// points to the window itself.
TEST_F(MainWindowTest, ShowsWhatTheControllerTellsIt) {
    // The window has to be shown first: isVisible() is true only when the widget and its ancestors
    // are shown, so the checks on the add buttons below would fail in a hidden window.
    window.show();
    window.showStatus({"Primary | Master | No Backup | Started", &greenColor(), &backgroundRedColor()});
    EXPECT_EQ(window.statusText(), "Primary | Master | No Backup | Started");
    EXPECT_EQ(textColor("statusText"), assetColor(greenColor()));
    EXPECT_TRUE(window.findChild<QLabel*>("statusText")->autoFillBackground());
    EXPECT_EQ(textColor("statusText", QPalette::Window), assetColor(backgroundRedColor()));
    // A null background pointer means no background. The fill of the previous status must go as
    // well, or the red would stay behind the new text.
    window.showStatus({"Backup | Tracking | Stopped", &greenColor(), nullptr});
    EXPECT_FALSE(window.findChild<QLabel*>("statusText")->autoFillBackground()) << "a clear background";

    window.showShowFileInfo("Gala*", " 2024-01-31 12:30:45");
    EXPECT_EQ(window.showFileName(), "Gala*");
    EXPECT_EQ(window.showFileDate(), " 2024-01-31 12:30:45");
    EXPECT_TRUE(window.windowTitle().contains("Gala"));

    window.setOutputRunning(true);
    EXPECT_EQ(textColor("statusButton", QPalette::ButtonText), assetColor(greenColor()));
    window.setOutputRunning(false);
    EXPECT_EQ(textColor("statusButton", QPalette::ButtonText), assetColor(redColor()));

    window.setToolsPaneVisible(false);
    EXPECT_FALSE(window.findChild<QWidget*>("toolsPane")->isVisible());
    window.showDisplayMode(Device::DisplayMode::active);
    // The stack holds one page for each outline, and the page of the active mode is at index 2.
    EXPECT_EQ(window.findChild<QStackedWidget*>("outlineStackView")->currentIndex(), 2);
    EXPECT_FALSE(window.findChild<QWidget*>("addButtonsStack")->isVisible()) << "adding is for the Edit mode";
    window.showDisplayMode(Device::DisplayMode::edit);
    EXPECT_TRUE(window.findChild<QWidget*>("addButtonsStack")->isVisible());
}

// Counts the paints of a widget: a cell that is redrawn is painted again.
class PaintCounter final : public QObject {
public:
    // The filter sees only events sent to this very widget. An item view paints its cells on its
    // viewport, so pass the viewport and not the view.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    // Returning false lets the event go on to the widget, which still paints itself as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// The Show outline's Running Coordinate column follows the coordinates as the engine and the
// coordinate editor report them, without a click on the row.
TEST_F(MainWindowTest, CoordinateChangesRedrawTheRunningCoordinateCells) {
    QtWarnings warnings;
    auto coordinate = [](std::int64_t identifier, const std::string& label) {
        auto made = std::make_shared<Coordinate>();
        made->setIdentifier(identifier);
        made->setLabel(label);
        return made;
    };
    const auto stage = coordinate(1, "Stage"), truss = coordinate(2, "Truss");
    setShowCoordinates(show, {stage, truss});
    auto spot = std::make_shared<Conversion>(false);
    spot->setLabel("Spot");
    // Both identifiers start at 1, so the running column begins with the label of Stage. The first
    // case below then changes the running one alone.
    spot->setCoordinateIdentifier(1);
    spot->setCoordinateIdentifierRunning(1);
    show.rootGroup()->setChildren({spot->identifier()});
    show.setConversions({spot});
    window.setOutlineServices({.show = [this]() -> Settings& { return show; },
                               .network = network,
                               .device = device,
                               .saveShow = [] {},
                               .publishSelection = [](ConversionList) {},
                               .commit = {}});
    for (Outline outline : {Outline::edit, Outline::show, Outline::active}) window.reloadOutline(outline);
    window.showDisplayMode(Device::DisplayMode::show);
    window.resize(1280, 700);
    window.show();
    processEvents();
    QTreeView* outline = window.outlineView(Outline::show);
    // This is a plain index and not a persistent one, and it is read again after each change. That
    // holds only while the model keeps its rows in place, so the redraw must not depend on
    // rebuilding them.
    const QModelIndex running = outline->model()->index(0, static_cast<int>(OutlineColumn::activeCoordinate));
    ASSERT_EQ(running.data().toString(), "Stage");
    PaintCounter painted(*outline->viewport());

    // The cases build on one another, so their order matters. The running identifier goes from 1
    // to 2 and shows Truss, the rename then changes the label of coordinate 2, and the removal
    // leaves identifier 2 without a coordinate, which shows as two dashes.
    const struct {
        const char* change;
        std::function<void()> make;
        const char* shown;
    } cases[] = {
        {"a desk's override", [&] { spot->setCoordinateIdentifierRunning(2); }, "Truss"},
        {"a rename", [&] { truss->setLabel("Upstage Truss"); }, "Upstage Truss"},
        {"a removal", [&] { setShowCoordinates(show, {stage}); }, "--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        // Reset after the change but before the controller is told. The previous round ended by
        // delivering its events, so the paints counted here follow from this round.
        painted.paints = 0;
        controller->coordinatesChanged();
        // The main queue goes first, so that a redraw it asks for is already pending when Qt
        // delivers the paint events.
        runFor(0ms);
        processEvents();
        EXPECT_EQ(running.data().toString(), c.shown);
        EXPECT_GT(painted.paints, 0) << "the cells were redrawn";
    }
    // Comparing with an empty list, and not just testing for emptiness, prints the offending
    // messages when the check fails.
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, TheLogConsoleAppendsDropsFromTheStartAndKeepsAppendingWhileHidden) {
    window.show();
    // The two escaped bytes are one character in UTF-8. They check that the console decodes the
    // text instead of showing each byte as a character.
    window.appendLog("[12:00:00.000] first\n[12:00:00.001] second \xc3\xa9\n");
    EXPECT_EQ(window.logText(), QString::fromUtf8("[12:00:00.000] first\n[12:00:00.001] second \xc3\xa9\n"));
    // 21 is the length of the first line: 14 characters for the bracketed time, one space, five
    // for the word and one for the line break. The second line must be left whole, from its
    // opening bracket.
    window.removeLogPrefix(21);
    EXPECT_EQ(window.logText(), QString::fromUtf8("[12:00:00.001] second \xc3\xa9\n"));
    window.setLogConsoleVisible(false);
    EXPECT_FALSE(window.findChild<QWidget*>("logging")->isVisible());
    // The text is added while the console is hidden and read after it is back, so hiding it must
    // not lose lines.
    window.appendLog("third\n");
    window.setLogConsoleVisible(true);
    EXPECT_TRUE(window.logText().endsWith("third\n"));
}

TEST_F(MainWindowTest, IndicatorStripsAreRebuiltWholeAndTintedButtonByButton) {
    window.show();
    // The two flags choose the tint: true and false give gold, both false give red, and both true
    // give green further down.
    window.showIndicators(IndicatorStrip::input, {{"PSN2", 5, true, false}, {"sACN", 102, false, false}});
    auto buttons = window.indicatorButtons(IndicatorStrip::input);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "PSN2");
    EXPECT_EQ(buttons[0]->tag, 5);
    EXPECT_EQ(buttons[0]->width(), IndicatorButton::kWidth);
    EXPECT_TRUE(buttons[0]->styleSheet().contains(assetColor(goldColor()).name()));
    EXPECT_TRUE(buttons[1]->styleSheet().contains(assetColor(redColor()).name()));
    // Changes the button in place. The pointer fetched before the update must show the new state,
    // which it would not if the strip had been rebuilt.
    window.updateIndicator(IndicatorStrip::input, 0, {"PSN2", 5, true, true});
    EXPECT_TRUE(buttons[0]->active);
    EXPECT_TRUE(buttons[0]->styleSheet().contains(assetColor(greenColor()).name()));
    // An empty list clears the strip. The pointers fetched earlier are not used after this call,
    // since the buttons behind them may be gone.
    window.showIndicators(IndicatorStrip::input, {});
    processEvents();
    EXPECT_TRUE(window.indicatorButtons(IndicatorStrip::input).empty());
}

TEST_F(MainWindowTest, TheNetworkingSheetCannotBeDismissedAndTheFlagFollowsTheSheets) {
    window.show();
    // The window hands out a weak pointer. The locked copy keeps the sheet's controller alive, so
    // the test has to let go of it before it expects the sheet to be gone.
    auto networking = window.presentLoadingSheet(SheetType::networking).lock();
    ASSERT_TRUE(networking);
    processEvents();
    auto* dialog = window.findChild<LoadingSheetDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel*>("loadingText")->text(), "Waiting for network...");
    EXPECT_FALSE(dialog->findChild<QPushButton*>("loadingButton")->isVisible());
    EXPECT_TRUE(network.loading);

    // By default Escape rejects a QDialog and Return clicks its default button. Those two keys,
    // the close button and a direct reject() are tried in turn, and none may take the sheet down
    // or clear the flag.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog, &enter);
    // close() returns false when the widget ignores its close event.
    EXPECT_FALSE(dialog->close()) << "the window's close button";
    dialog->reject();
    processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(network.loading);

    // A second sheet follows while the first is up; the first closing keeps the flag.
    auto opening = window.presentLoadingSheet(SheetType::opening).lock();
    processEvents();
    networking->closeSheet(SheetType::networking);
    // Drops the test's own reference before the queue runs, so that the sheet's end does not wait
    // on this variable.
    networking.reset();
    runFor(0ms);
    processEvents();
    // One sheet has closed but the opening sheet is still up, so the flag has to follow the set of
    // sheets and not the last one closed.
    EXPECT_TRUE(network.loading);
    EXPECT_TRUE(window.isLoadingSheetVisible());
    opening->closeSheet(SheetType::opening);
    opening.reset();
    runFor(0ms);
    processEvents();
    EXPECT_FALSE(network.loading);
    EXPECT_FALSE(window.isLoadingSheetVisible());
    // deleteLater() posts a DeferredDelete event, which processEvents() leaves in the queue when
    // no event loop is running. Sending it by hand lets the next check see the dialogs gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<LoadingSheetDialog*>().empty()) << "closed sheets are deleted";
}

// The button is there from the start but disabled, and the transfer's final status enables it.
// Return can then dismiss the sheet, unlike the networking sheet above.
TEST_F(MainWindowTest, AnEndedTransferSheetClosesWithReturn) {
    window.show();
    network.mode = RunningMode::primary;
    auto sheet = window.presentLoadingSheet(SheetType::transferring).lock();
    processEvents();
    auto* dialog = window.findChild<LoadingSheetDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QPushButton*>("loadingButton")->isVisible());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("loadingButton")->isEnabled());
    sheet->showTransferStatus(FileTransferStatus::transferComplete);
    EXPECT_TRUE(dialog->findChild<QPushButton*>("loadingButton")->isEnabled());
    // Released before the key is sent, so that the dialog closes without the test holding on to
    // the sheet.
    sheet.reset();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog, &enter);
    processEvents();
    EXPECT_FALSE(window.isLoadingSheetVisible());
    EXPECT_FALSE(network.loading);
}

// Both calls must give the same object. The expected texts come from aboutTexts() with the current
// year, so no year is written out here that would go stale.
TEST_F(MainWindowTest, TheAboutWindowIsMadeOnceWithTheBuildsVersion) {
    AboutWindow& about = AboutWindow::shared(&window);
    EXPECT_EQ(&AboutWindow::shared(&window), &about);
    const AboutTexts texts = aboutTexts(currentLocalYear());
    EXPECT_EQ(about.applicationName().toStdString(), texts.name);
    EXPECT_EQ(about.applicationVersion().toStdString(), texts.version);
    EXPECT_EQ(about.copyright().toStdString(), texts.copyright);
    about.present();
    EXPECT_TRUE(about.isVisible());
    about.hide();
}

// The window on a small show, as the operator sees it mid-show: saved under build/ to look at.
TEST_F(MainWindowTest, AScreenshotWithAFixtureShow) {
    QtWarnings warnings;
    auto input = [](InputSystemType type) {
        auto system = std::make_shared<InputSystem>();
        system->setType(type);
        system->setEnabled(true);
        return system;
    };
    show.setInputSystems({input(InputSystemType::psn2), input(InputSystemType::sAcn), input(InputSystemType::otp)});
    // With UDP left out, two output indicators are expected below, against three for the inputs.
    auto outputs = show.outputSystems();
    for (const auto& output : outputs) output->setEnabled(output->type() != OutputSystemType::udp);
    // The name carries a date and time at its end. The window is expected to show only the part
    // before them as the file name.
    device.setShowFileName("Gala 2024-05-01 13-45-10");
    device.setRunningMode(RunningMode::primary);
    network.systemsStarted = true;

    window.show();
    // The show, the device and the network are filled in before this call, so the controller's
    // first pass over them already finds the final state.
    controller->viewDidLoad();
    runFor(0ms);
    controller->toggleConversion();
    controller->networkStatusChanged(RunningMode::primary, BackupState::alive);
    controller->inputSystemReceivingChanged(InputSystemType::psn2, true);
    controller->outputSystemStateChanged(OutputSystemType::sAcn, true);
    for (int i = 0; i < 40; ++i) Log::shared().add("Tracker " + std::to_string(i % 4) + " position updated");
    flushLog();
    // The log front-end hands its lines over on its own queue; wait for them to arrive.
    for (int i = 0; i < 200 && window.logText().count('\n') < 40; ++i) {
        // Waits in real time, since the log's own queue is not among those runFor drives. At 200
        // rounds of 5 ms the wait is limited to about a second, and each round runs the main queue
        // to take in the lines that have arrived.
        std::this_thread::sleep_for(5ms);
        runFor(0ms);
    }
    processEvents();

    EXPECT_EQ(window.statusText(), "Primary | Master | Started");
    EXPECT_EQ(window.showFileName(), "Gala");
    EXPECT_EQ(window.indicatorButtons(IndicatorStrip::input).size(), 3u);
    EXPECT_EQ(window.indicatorButtons(IndicatorStrip::output).size(), 2u);
    // The show has input and output systems but no conversions, so the three totals are 0.
    EXPECT_EQ(window.findChild<QLabel*>("summaryInfo")->text(), "Conversions: Total 0 | Active 0 | Selected 0");

    const QImage image = window.grab().toImage();
    EXPECT_GE(image.width(), 900);
    // The directory is set by the build and has to exist, because save() does not create it and
    // would return false.
    const std::filesystem::path file = std::filesystem::path(PELOMAR_BUILD_DIR) / "main_window.png";
    EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

// A window 1280 px wide with a frame and some room around it; every control in view.
TEST_F(MainWindowTest, FitsANarrowScreenAndALowWindowKeepsTheListsShareOfTheHeight) {
    QtWarnings warnings;
    // The list holds its systems by a base type. The cast picks those that are an InputSystem and
    // passes over the others.
    for (const auto& system : show.inputSystems())
        if (auto input = std::dynamic_pointer_cast<InputSystem>(system)) input->setEnabled(true);
    for (const auto& output : show.outputSystems()) output->setEnabled(true);
    device.setShowFileName("Gala Evening With The Long Name 2024-05-01 13-45-10");
    device.setRunningMode(RunningMode::primary);
    network.systemsStarted = true;
    window.show();
    controller->viewDidLoad();
    runFor(0ms);
    controller->networkStatusChanged(RunningMode::primary, BackupState::alive);
    // Sets long texts on the window directly, without a thousand conversions in the show, so that
    // the layout is measured with its labels full.
    window.showSummaryInfo("Conversions: Total 1000 | Active 1000 | Selected 1000");
    window.showCoordinateInfo("Coordinates: Total 100");
    window.findChild<QLabel*>("findResultsCount")->setText("100 results found");
    processEvents();

    // Leaves 160 px of a 1280 px screen for the frame and the surroundings, which makes 1120 px.
    constexpr int kRoomyNarrowWidth = 1280 - 160;
    EXPECT_LE(window.minimumSizeHint().width(), kRoomyNarrowWidth);
    // Takes the smallest width the layout allows, where text is most likely to be cut.
    window.resize(window.minimumSizeHint().width(), 760);
    processEvents();
    const QWidget* central = window.centralWidget();
    for (QAbstractButton* button : central->findChildren<QAbstractButton*>()) {
        // Buttons hidden inside the window and buttons without a text have nothing to measure.
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << "its text in view";
        // Maps the button's right edge into the central widget, so a button nested in several
        // containers is measured against the same border.
        EXPECT_LE(button->mapTo(central, QPoint(button->width(), 0)).x(), central->width()) << "inside the window";
    }
    for (const char* name : {"statusText", "findResultsCount"}) {
        SCOPED_TRACE(name);
        const auto* label = window.findChild<QLabel*>(name);
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
    EXPECT_EQ(window.showFileName(), "Gala Evening With The Long Name") << "cut on screen, whole to read";
    EXPECT_GE(window.findChild<QWidget*>("searchField")->width(), 120);

    // The list keeps about three quarters of what it shares with the log console.
    const QWidget* list = window.findChild<QWidget*>("outlineStackView");
    const QWidget* console = window.findChild<QWidget*>("logging");
    for (int height : {760, 520, 400, 320}) {
        SCOPED_TRACE(height);
        window.resize(kRoomyNarrowWidth, height);
        processEvents();
        // A window does not shrink below its minimum height. Without this check a clamped resize
        // would repeat the previous height and the lower cases would prove nothing.
        ASSERT_EQ(window.height(), height);
        // A list 300 px high over a console of 100 px gives 300 / 400 = 0.75. The tolerance
        // accepts 0.70 to 0.80, which leaves room for rounding at low heights.
        const double share = double(list->height()) / double(list->height() + console->height());
        EXPECT_NEAR(share, 0.75, 0.05);
        // The share alone would let both panes shrink together, so the list also has a floor of 96
        // px.
        EXPECT_GE(list->height(), 96);
    }
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelomar
