/*
 * Checks the logic of the main window against a view that just remembers what it was told: the
 * launch, the loading sheets, the show file line, the status line and the log console. The
 * controller sits between the network, the device and the show on one side and the view on the
 * other, and becomes the network's delegate when the view loads. Much of its work is queued, so a
 * test acts, moves the manual clock with `runFor` and then reads the view. A delay of six seconds
 * thus passes without any waiting.
 */
#include "shell/MainWindowController.h"

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "app/NamedColors.h"
#include "model/ShowArchive.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Keeps a list for the status line, where earlier texts matter, and the latest value for the rest.
// The optional fields start empty, so "not told yet" differs from "told false".
struct RecordingView : MainWindowView {
    void showStatus(const std::string& text, const NamedColor& color) override {
        statuses.push_back(text);
        statusColors.push_back(std::string(color.name));
    }
    void showShowFileInfo(const std::string& name, const std::string& date) override {
        showFileName = name;
        showFileDate = date;
    }
    void setOutputRunning(bool running) override { outputRunning = running; }
    void setLogConsoleVisible(bool visible) override { logConsoleVisible = visible; }
    void appendLog(const std::string& line) override { log += line; }
    // Erases bytes although the count is in characters. The two agree as long as the text removed
    // is ASCII, so a test has to keep the start of its log to that.
    void removeLogPrefix(std::size_t characters) override { log.erase(0, characters); }
    void showLoadingSheet(LoadingSheet form) override { sheet = form; }
    void closeLoadingSheet() override { sheet.reset(); }

    std::vector<std::string> statuses;
    std::vector<std::string> statusColors;
    std::string showFileName;
    std::string showFileDate;
    std::optional<bool> outputRunning;
    std::optional<bool> logConsoleVisible;
    std::string log;
    std::optional<LoadingSheet> sheet;
};

class MainWindowControllerTest : public test::ShellFixture {
protected:
    MainWindowControllerTest() {
        // The launch is what these tests watch, so the network must not count as started
        // beforehand.
        network.started = false;
        Log::shared().setDelegate({});
    }
    // The log outlives the test. Clearing its delegate here keeps this test's controller from
    // getting the lines of the next one, and the constructor does the same for whatever was
    // attached before.
    ~MainWindowControllerTest() override { Log::shared().setDelegate({}); }

    // Moves the manual clock and runs what falls due on the main queue; a time of zero runs what
    // is already waiting.
    void runFor(std::chrono::milliseconds time) { dispatch::runFor(clock, {&main}, time); }
    std::vector<std::uint8_t> workingCopyBytes() const {
        const std::string bytes = readFile(workingCopy());
        return {bytes.begin(), bytes.end()};
    }

    RecordingView view;
    std::shared_ptr<MainWindowController> controller = std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = view,
        .network = network,
        .device = device,
        .show = [this]() -> Settings& { return show; },
        .storage = storage,
        .display = display,
        .main = main,
    });
};

TEST_F(MainWindowControllerTest, TheFirstLoadWritesTheFilesAndStartsNetworkingWhenTheQueueIsFree) {
    // An unreadable working copy is replaced by the show the load fell back to.
    fs::create_directories(storageFolder());
    writeFile(workingCopy(), "damaged");
    controller->viewDidLoad();
    // Nothing has been drained yet, so the checks up to the next `runFor` see what `viewDidLoad`
    // does within the call: the files are written, while the start of networking still waits in
    // the queue.
    EXPECT_EQ(view.statuses, std::vector<std::string>{"Starting..."});
    EXPECT_EQ(view.statusColors, std::vector<std::string>{"PMGold"});
    EXPECT_TRUE(unarchiveShow(workingCopyBytes()));
    EXPECT_TRUE(fs::exists(storageFolder() / "Device.dat"));
    EXPECT_TRUE(fs::exists(storageFolder() / "Shutdown.scpt"));
    EXPECT_TRUE(logged("[System] Loaded 0 Conversions"));
    EXPECT_EQ(view.logConsoleVisible, true);
    EXPECT_FALSE(network.started);
    EXPECT_EQ(network.delegate().get(), controller.get());

    runFor(std::chrono::milliseconds(0));
    EXPECT_EQ(view.statuses.back(), "Standalone | Master | Stopped");
    EXPECT_EQ(view.statusColors.back(), "AccentColor");
    EXPECT_EQ(view.showFileName, "(untitled)");
    EXPECT_EQ(view.showFileDate, "");
    EXPECT_EQ(network.networkStarts, 1);
    // The show has no auto start, so networking runs without output.
    EXPECT_FALSE(network.output);
    EXPECT_FALSE(view.sheet);
}

TEST_F(MainWindowControllerTest, ADelayedStartShowsTheSheetForSixSeconds) {
    device.setDelayNetworkStart(true);
    controller->viewDidLoad();
    // One millisecond short of the six seconds: the sheet is up and nothing has started. The last
    // millisecond brings the start and closes the sheet.
    runFor(std::chrono::milliseconds(5999));
    EXPECT_EQ(view.sheet, LoadingSheet::networking);
    EXPECT_TRUE(network.loading);  // the menu's show commands wait meanwhile
    EXPECT_EQ(network.networkStarts, 0);
    runFor(std::chrono::milliseconds(1));
    EXPECT_EQ(network.networkStarts, 1);
    EXPECT_FALSE(view.sheet);
    EXPECT_FALSE(network.loading);
}

TEST_F(MainWindowControllerTest, AnAutoStartShowStartsOutputAtLaunch) {
    show.setAutoStart(true);
    controller->viewDidLoad();
    runFor(std::chrono::milliseconds(0));
    EXPECT_TRUE(network.output);
    EXPECT_EQ(view.outputRunning, true);
}

TEST_F(MainWindowControllerTest, AReloadedShowIsWrittenAndNetworkingStartsAgainAtOnce) {
    // The delay stays on for the whole test, yet the second start needs no further time on the
    // clock: it applies to the launch and not to a reload.
    device.setDelayNetworkStart(true);
    controller->viewDidLoad();
    runFor(std::chrono::seconds(6));
    ASSERT_EQ(network.networkStarts, 1);
    // The test clears the flag itself, as the stop that precedes a reload would.
    network.started = false;

    show.setAutoStart(true);  // what an opened show brought
    controller->presentOpeningSheet();
    runFor(std::chrono::milliseconds(0));
    EXPECT_EQ(view.sheet, LoadingSheet::opening);
    controller->settingsReloaded();
    runFor(std::chrono::milliseconds(0));
    EXPECT_FALSE(view.sheet);
    EXPECT_EQ(network.networkStarts, 2);
    EXPECT_TRUE(network.output);
    // Read back from the disk and not from `show`, which already had the flag and would prove
    // nothing about the write.
    auto written = unarchiveShow(workingCopyBytes());
    ASSERT_TRUE(written);
    EXPECT_TRUE((*written)->autoStart());
}

TEST_F(MainWindowControllerTest, TheShowFileLineShowsTheNameWithoutItsDate) {
    struct Case {
        std::string deviceName;
        bool needsSave;
        std::string name;
        std::string date;
    };
    // The name is split where the date begins. The dashes of the time become colons, and the space
    // before the date stays with the date: "Gala 2024-01-31 12-30-45" gives "Gala" and "
    // 2024-01-31 12:30:45". The star for unsaved changes goes after the name, not after the date.
    const Case kCases[] = {
        {"", false, "(untitled)", ""},
        {"", true, "(untitled)*", ""},
        {"Gala 2024-01-31 12-30-45", false, "Gala", " 2024-01-31 12:30:45"},
        {"Gala 2024-01-31 12-30-45", true, "Gala*", " 2024-01-31 12:30:45"},
        {"Gala", false, "Gala", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.deviceName);
        EXPECT_EQ(MainWindowController::showFileLine(c.deviceName, c.needsSave), std::make_pair(c.name, c.date));
    }

    // A change of the show marks the line at once.
    controller->viewDidLoad();
    device.setShowFileName("Gala 2024-01-31 12-30-45");
    // Saving with `true` marks the show as changed since its last file, hence the star below.
    storage.save(show, true);
    runFor(std::chrono::milliseconds(0));
    EXPECT_EQ(view.showFileName, "Gala*");
    EXPECT_EQ(view.showFileDate, " 2024-01-31 12:30:45");
}

TEST_F(MainWindowControllerTest, TheStatusLineFollowsModeBackupStateAndOutput) {
    // The text depends on the three arguments alone, so no controller is needed. A backup reads
    // "Waiting" while it initialises and "Tracking" once alive; a primary in failover gets an
    // extra "No Backup" before the output state.
    EXPECT_EQ(MainWindowController::statusText(RunningMode::primary, BackupState::alive, true),
              "Primary | Master | Started");
    EXPECT_EQ(MainWindowController::statusText(RunningMode::backup, BackupState::initialising, false),
              "Backup | Waiting | Stopped");
    EXPECT_EQ(MainWindowController::statusText(RunningMode::backup, BackupState::alive, false),
              "Backup | Tracking | Stopped");
    EXPECT_EQ(MainWindowController::statusText(RunningMode::primary, BackupState::failover, true),
              "Primary | Master | No Backup | Started");
}

TEST_F(MainWindowControllerTest, TheLogConsoleDropsAsMuchFromTheStartAsEachNewLineAdds) {
    const std::string line(100, 'x');
    // 50 lines of 100 characters fill the console to exactly 5,000, with nothing dropped so far.
    for (int i = 0; i < 50; ++i) controller->logAdded(line);
    EXPECT_EQ(view.log.size(), 5000u);
    // Three characters come in and three leave at the front: 4,997 of the "x" and the new "ab\n"
    // make 5,000 again.
    controller->logAdded("ab\n");
    EXPECT_EQ(view.log.size(), 5000u);
    EXPECT_TRUE(view.log.ends_with("ab\n"));
    EXPECT_EQ(view.log.substr(0, 97), std::string(97, 'x'));

    // With debug logging on, the console keeps 20,000 characters.
    network.debug = true;
    // The higher limit applies from the next line on, and the text already there stays: 5,000 +
    // 100 × 100 = 15,000 fits.
    for (int i = 0; i < 100; ++i) controller->logAdded(line);
    EXPECT_EQ(view.log.size(), 15000u);
    // Another 10,000 would make 25,000, so the oldest 5,000 go.
    for (int i = 0; i < 100; ++i) controller->logAdded(line);
    EXPECT_EQ(view.log.size(), 20000u);
}

TEST_F(MainWindowControllerTest, TheLogConsoleCountsCharactersNotBytes) {
    // The two-byte character stands at the end, so the one dropped from the front is a plain "x",
    // which the view can erase as a single byte.
    const std::string line = std::string(4999, 'x') + "\xc3\xa9";  // 5000 characters, 5001 bytes
    controller->logAdded(line);
    // 5,001 bytes and 2 more, less the 1 of the dropped "x", leave 5,002. Counted in bytes, the
    // first line would already have been over the limit.
    controller->logAdded("\xc3\xa9");
    // One character dropped: the first "x".
    EXPECT_EQ(view.log.size(), 5002u);
}

}  // namespace
}  // namespace pelomar
