#include "ui/PelomarApplication.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

#include "app/General/Log.h"
#include "app/System.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkControl.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"
#include "app/Device.h"
#include "ui/calibration/ModifyInputExtentsPage.h"
#include "ui/calibration/QuickCalibrationWindow.h"
#include "ui/main_window/MainWindow.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/OutputCacheWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

template <typename Done>
bool processEventsUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The whole program on a fresh machine, in this process: its own storage folder, the
// offscreen platform. Each test runs in a process of its own, as the program does.
class PelomarApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApplication();
        System::setUserDataFolder(data.path());
    }
    void TearDown() override { System::setUserDataFolder(std::nullopt); }

    fs::path storage() const { return data / "com.ostvale.Pelomar"; }

    // Runs the event loop as the program does, until the application asks it to end.
    bool runUntilQuit() {
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        guard.start(20000);
        QCoreApplication::exec();
        return !timedOut;
    }

    std::vector<std::string> logMessages() {
        flushLog();
        std::istringstream in(test::readFile(storage() / "Logs" / "PelomarLog1.log"));
        std::vector<std::string> messages;
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("> ");
            if (at != std::string::npos) messages.push_back(line.substr(at + 2));
        }
        return messages;
    }

    test::TemporaryFolder data;
};

TEST_F(PelomarApplicationTest, AFirstStartLeavesItsFilesAndQuitEndsInOrder) {
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(processEventsUntil([&] { return application.network().networkStarted(); }));
        ASSERT_TRUE(processEventsUntil([&] { return fs::exists(storage() / "Features.json"); }));
        for (const char* file : {"Device.dat", "Features.json", "Settings.pmf", "Logs/PelomarLog1.log"}) {
            EXPECT_TRUE(fs::is_regular_file(storage() / file)) << file;
        }
        MainWindow& window = application.window();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.showFileName(), "(untitled)");
        EXPECT_EQ(window.statusText(), "Standalone | Master | Stopped");
        ASSERT_TRUE(processEventsUntil([&] { return window.logText().contains("Brenholt Pelomar"); }));

        QTimer::singleShot(0, [&] { application.requestTerminate(); });
        EXPECT_TRUE(runUntilQuit());
        EXPECT_TRUE(application.delegate().readyToTerminate());
    }
    const auto messages = logMessages();
    const auto quitLine = std::find(messages.begin(), messages.end(), "[System] Quit Pelomar");
    ASSERT_NE(quitLine, messages.end());
    EXPECT_NE(std::find(quitLine, messages.end(), "[Network] End Output"), messages.end());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[System] Quit Pelomar"), 1);
}

TEST_F(PelomarApplicationTest, ClosingTheWindowIsAQuit) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processEventsUntil([&] { return application.network().networkStarted(); }));
    QTimer::singleShot(0, [&] { EXPECT_FALSE(application.window().close()); });  // kept while output ends
    EXPECT_TRUE(runUntilQuit());
    EXPECT_TRUE(application.delegate().readyToTerminate());
    const auto messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[System] Quit Pelomar"), messages.end());
}

// Viewers open when the program quit reopen at launch on the running engine's caches, and
// the stored list of open windows stays as it was.
TEST_F(PelomarApplicationTest, CacheViewersOpenAgainAtLaunch) {
    {
        Device device;
        device.setReopenDisplaysAtLaunch(true);
        device.setMonitoringDisplays({2, 0});
        device.save();
    }
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processEventsUntil([&] { return application.network().networkStarted(); }));
    const auto shown = [](const char* name) -> QWidget* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == name && widget->isVisible()) return widget;
        return nullptr;
    };
    ASSERT_TRUE(processEventsUntil([&] { return shown("InputCacheWindow") && shown("OutputCacheWindow"); }));
    auto* input = dynamic_cast<InputCacheWindow*>(shown("InputCacheWindow"));
    ASSERT_NE(input, nullptr);
    EXPECT_GT(input->cachesTable().model().rowCount(), 0) << "the engine's caches";
    auto* output = dynamic_cast<OutputCacheWindow*>(shown("OutputCacheWindow"));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->addressesGrid().controller().currentRowOrCellCount(), 16u);
    EXPECT_EQ(Device::load()->monitoringDisplays(), (std::vector<std::int64_t>{2, 0}));

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
TEST_F(PelomarApplicationTest, TheToolsMenuOpensTheCalibrationWindowOnceAndTheInputExtentsTool) {
    PelomarApplication application;
    application.launch();
    ASSERT_TRUE(processEventsUntil([&] { return application.network().networkStarted(); }));
    MainWindow& window = application.window();
    auto* quick = window.findChild<QAction*>("showQuickCalibrationViewController");
    auto* extents = window.findChild<QAction*>("showModifyInputExtentsViewController");
    ASSERT_TRUE(quick && extents);

    auto calibrationWindows = [] {
        std::vector<QuickCalibrationWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<QuickCalibrationWindow*>(widget)) found.push_back(shown);
        return found;
    };
    EXPECT_TRUE(calibrationWindows().empty()) << "made at its first opening";
    quick->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return calibrationWindows().size() == 1 && calibrationWindows()[0]->isVisible(); }));
    calibrationWindows()[0]->close();
    quick->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return calibrationWindows()[0]->isVisible(); }));
    EXPECT_EQ(calibrationWindows().size(), 1u) << "shown again, not made again";

    auto* pane = window.findChild<QWidget*>("toolsPane");
    auto* tools = window.findChild<QStackedWidget*>("toolsView");
    ASSERT_TRUE(pane && tools);
    EXPECT_FALSE(pane->isVisible());
    extents->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return pane->isVisible(); }));
    EXPECT_EQ(window.toolsTab(), ToolsTab::inputExtents);
    auto* page = dynamic_cast<ModifyInputExtentsPage*>(tools->currentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    // The screenshot once the status row has been laid out for its text.
    processEventsUntil([&] { return window.logText().contains("Brenholt Pelomar"); });
    QCoreApplication::processEvents();
    window.grab().toImage().save("main_window_input_extents.png");
    for (QPushButton* button : page->findChildren<QPushButton*>())
        if (button->text() == "Close") button->click();
    ASSERT_TRUE(processEventsUntil([&] { return !pane->isVisible(); }));
    EXPECT_EQ(window.toolsTab(), ToolsTab::none);

    QTimer::singleShot(0, [&] { application.requestTerminate(); });
    EXPECT_TRUE(runUntilQuit());
    const auto messages = logMessages();
    for (const char* line : {"[User] [Button] Quick Cal", "[System] [Display] Quick Calibration",
                             "[User] [Button] Modify Input Extents View", "[System] [Display] Modify Input Extents"})
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// A SIGTERM that arrives before the handlers are in place waits for them and becomes a
// quit; it never ends the process with the default action.
TEST_F(PelomarApplicationTest, ATerminateSignalDuringStartUpIsAQuit) {
    PelomarApplication::holdTerminateSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    PelomarApplication application;
    application.launch();
    EXPECT_TRUE(runUntilQuit());
    EXPECT_TRUE(application.delegate().readyToTerminate());
    const auto messages = logMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[System] Quit Pelomar"), messages.end());
}

}  // namespace
}  // namespace pelomar
