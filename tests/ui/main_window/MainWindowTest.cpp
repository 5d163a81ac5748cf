#include "ui/main_window/MainWindow.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/NamedColors.h"
#include "support/QtTestApplication.h"
#include "ui/main_window/ColorAssets.h"
#include "ui/main_window/IndicatorButton.h"

namespace pelomar {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApplication(); }
};

TEST_F(MainWindowTest, OpensAndShowsWhatTheControllerTellsIt) {
    MainWindow window;
    window.show();
    window.showStatus("Starting...", goldColor());
    window.showShowFileInfo("Gala*", " 2024-01-31 12:30:45");
    window.setOutputRunning(true);
    EXPECT_EQ(window.statusText(), "Starting...");
    EXPECT_EQ(window.findChild<QLabel*>("statusText")->palette().color(QPalette::WindowText), assetColor(goldColor()));
    EXPECT_EQ(window.showFileName(), "Gala*");
    EXPECT_EQ(window.showFileDate(), " 2024-01-31 12:30:45");
    EXPECT_EQ(window.outputText(), "Output Started");
    EXPECT_TRUE(window.windowTitle().contains("Gala"));
}

TEST_F(MainWindowTest, TheLogConsoleAppendsAndDropsFromTheStart) {
    MainWindow window;
    window.show();
    window.appendLog("[12:00:00.000] first\n");
    window.appendLog("[12:00:00.001] second \xc3\xa9\n");
    EXPECT_EQ(window.logText(), QString::fromUtf8("[12:00:00.000] first\n[12:00:00.001] second \xc3\xa9\n"));
    window.removeLogPrefix(21);
    EXPECT_EQ(window.logText(), QString::fromUtf8("[12:00:00.001] second \xc3\xa9\n"));
    window.setLogConsoleVisible(false);
    EXPECT_FALSE(window.findChild<QWidget*>("logging")->isVisible());
}

TEST_F(MainWindowTest, ARefusedCloseKeepsTheWindowOpen) {
    MainWindow window;
    window.show();
    int asked = 0;
    bool allow = false;
    window.setCloseHandler([&] {
        ++asked;
        return allow;
    });
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    allow = true;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 2);
}

TEST_F(MainWindowTest, TheLoadingSheetOpensAndCloses) {
    MainWindow window;
    window.show();
    window.showLoadingSheet(LoadingSheet::opening);
    EXPECT_TRUE(window.isLoadingSheetVisible());
    EXPECT_EQ(window.findChild<QLabel*>("loadingText")->text(), "Opening Show...");
    window.closeLoadingSheet();
    EXPECT_FALSE(window.isLoadingSheetVisible());
}

TEST_F(MainWindowTest, ANewIndicatorIsNeitherStartedNorActive) {
    IndicatorButton button("OSC");
    EXPECT_FALSE(button.started);
    EXPECT_FALSE(button.active);
}

}  // namespace
}  // namespace pelomar
