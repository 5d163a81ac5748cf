/*
 * Exercises the loading sheet's controller with a recording view and network and a manual clock.
 * The fixture builds a sheet and takes it through its appearing calls; each test then sends close
 * requests or transfer statuses and reads text, spinner, buttons and closed flag off the view.
 * Time and queued work advance only through runFor, so a delayed close can be checked to the
 * millisecond. The last test covers the count that turns the sheets on screen into the network's
 * loading flag.
 */
#include "shell/main_window/LoadingSheet.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "shell/main_window/MainWindowFakes.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

class LoadingSheetTest : public ::testing::Test {
protected:
    std::shared_ptr<LoadingSheetController> make(std::optional<SheetType> type) {
        auto sheet = std::make_shared<LoadingSheetController>(
            LoadingSheetController::Services{view, sheets, network, main}, type);
        // Closing the view has to reach viewWillDisappear, or the sheet would stay counted and the
        // loading flag would stay set. The hook owns the controller, which therefore lives as long
        // as the view keeps it.
        view.onClose = [sheet] { sheet->viewWillDisappear(); };
        sheet->viewDidLoad();
        sheet->viewWillAppear();
        return sheet;
    }
    void runFor(std::chrono::milliseconds time) { dispatch::runFor(clock, {&main}, time); }

    // Declared ahead of the queue that is built on it, as the network is ahead of the sheets.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    test::RecordingNetwork network;
    LoadingSheets sheets{network};
    test::RecordingSheetView view;
};

TEST_F(LoadingSheetTest, EachFormShowsItsTextAndOnlyTheTransferHasAButton) {
    struct Case {
        std::optional<SheetType> type;
        std::string text;
        bool button;
    };
    const Case kCases[] = {
        {SheetType::networking, "Waiting for network...", false},
        {SheetType::opening, "Loading show...", false},
        {SheetType::transferring, "Preparing transfer...", true},
        {std::nullopt, "(interface text)", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        // Wipes what the last form left behind, including the close hook that still owns the
        // previous controller.
        view = {};
        auto sheet = make(c.type);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.buttonVisible, c.button);
        EXPECT_FALSE(view.buttonsEnabled);
        EXPECT_TRUE(view.spinning);
        EXPECT_TRUE(network.loading);
        // Neither the button, Return, Escape nor the close button can take it away.
        EXPECT_FALSE(sheet->close());
        EXPECT_FALSE(sheet->closable());
        EXPECT_FALSE(view.closed);
        // The sheet refused to close, so it is taken down by hand; otherwise its count would carry
        // over into the next case.
        sheet->viewWillDisappear();
        EXPECT_FALSE(network.loading);
    }
}

TEST_F(LoadingSheetTest, CloseSheetClosesOnlyItsOwnForm) {
    auto sheet = make(SheetType::networking);
    sheet->closeSheet(SheetType::opening);
    // Runs what is already queued without moving the clock.
    runFor(0ms);
    EXPECT_FALSE(view.closed);
    sheet->closeSheet(SheetType::networking);
    EXPECT_FALSE(view.closed) << "closes on the main queue";
    runFor(0ms);
    EXPECT_TRUE(view.closed);
    EXPECT_FALSE(network.loading);
}

TEST_F(LoadingSheetTest, ATransferOnAPrimaryEndsWithTheButtonsEnabled) {
    network.mode = RunningMode::primary;
    auto sheet = make(SheetType::transferring);
    const std::pair<FileTransferStatus, std::string> kSteps[] = {
        {FileTransferStatus::connected, "Connected to backup..."},
        {FileTransferStatus::authenticated, "Authenticated with backup..."},
        {FileTransferStatus::transferStarted, "Transfer started..."},
    };
    for (const auto& [status, text] : kSteps) {
        sheet->showTransferStatus(status);
        EXPECT_EQ(view.text, text);
        EXPECT_TRUE(view.spinning);
        EXPECT_FALSE(view.buttonsEnabled);
    }
    sheet->showTransferStatus(FileTransferStatus::transferComplete);
    EXPECT_EQ(view.text, "Transfer complete");
    EXPECT_FALSE(view.spinning);
    EXPECT_TRUE(view.buttonsEnabled);
    // Well past the three seconds after which a backup closes its sheet, so no such timer runs on
    // a primary.
    runFor(10s);
    EXPECT_FALSE(view.closed) << "the operator closes it";
    EXPECT_TRUE(sheet->close());
    EXPECT_TRUE(view.closed);
    EXPECT_FALSE(network.loading);
}

TEST_F(LoadingSheetTest, ATransferOnABackupClosesItselfThreeSecondsAfterTheEnd) {
    network.mode = RunningMode::backup;
    auto sheet = make(SheetType::transferring);
    sheet->showTransferStatus(FileTransferStatus::transferFailed);
    EXPECT_EQ(view.text, "Transfer Failed");
    EXPECT_FALSE(view.spinning);
    EXPECT_FALSE(view.buttonsEnabled);
    // 2999 ms and then 1 ms bracket the limit: the sheet is open just before three seconds and
    // closed exactly at them.
    runFor(2999ms);
    EXPECT_FALSE(view.closed);
    runFor(1ms);
    EXPECT_TRUE(view.closed);
}

TEST_F(LoadingSheetTest, ARefusedConnectionLetsTheOperatorCloseTheSheet) {
    network.mode = RunningMode::backup;  // even on a backup: nothing follows a refusal
    auto sheet = make(SheetType::transferring);
    sheet->showTransferStatus(FileTransferStatus::couldNotConnect);
    EXPECT_EQ(view.text, "Could not connect to backup");
    EXPECT_FALSE(view.spinning);
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_TRUE(sheet->closable());
    // Unlike a failed transfer, a refused connection starts no closing timer even on a backup.
    runFor(10s);
    EXPECT_FALSE(view.closed);
}

TEST(LoadingSheets, TheEngineFlagFollowsTheSheetsOnScreen) {
    test::RecordingNetwork network;
    LoadingSheets sheets{network};
    sheets.shown();
    sheets.shown();
    sheets.hidden();
    EXPECT_TRUE(network.loading) << "the second sheet is still up";
    sheets.hidden();
    EXPECT_FALSE(network.loading);
    sheets.hidden();  // an extra hide does not go below zero
    // Were the count at -1 after the extra hide, this sheet would only bring it to 0 and the flag
    // would stay off.
    sheets.shown();
    EXPECT_TRUE(network.loading);
}

}  // namespace
}  // namespace pelomar
