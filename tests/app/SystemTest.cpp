/*
 * Tests the lookup of the application support folder, the installing and running of the shutdown
 * script kept in it, and the starting of processes. System's settings, the alert presenter and the
 * main queue are shared by the whole process, so the fixture points them at a temporary folder and
 * recorders before each test and puts them back afterwards. Alerts raised off the main queue wait
 * in a manual queue, and a test has to drain it before looking at what was shown.
 */
#include "app/System.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "app/Alert.h"
#include "app/ShutdownRunner.h"
#include "app/dispatch/Queue.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

// Keeps each alert together with whether the main queue was current when it was shown; the two
// vectors run in parallel, one entry per call.
struct RecordingAlertPresenter : AlertPresenter {
    void present(const Alert& alert) override {
        onMain.push_back(dispatch::mainQueue().isCurrent());
        alerts.push_back(alert);
    }
    std::vector<Alert> alerts;
    std::vector<bool> onMain;
};

// Records the argument vector instead of starting a process, so no test runs the shutdown script.
struct RecordingShutdownRunner : ShutdownRunner {
    void run(const std::vector<std::string>& arguments) override { runs.push_back(arguments); }
    std::vector<std::vector<std::string>> runs;
};

// Shown when the user data folder can be neither found nor made. Alerts are compared whole, so any
// change of wording has to be made here too.
const Alert kAccessAlert{Alert::Style::critical, "Error accessing directory",
                         "There was an error accessing the users application support directory. Please contact support.",
                         {"Close"}};
// Shown when the user data folder is there but the application's own folder cannot be made in it.
const Alert kCreateAlert{Alert::Style::critical, "Error creating app support folder",
                         "There was an error creating the app support folder. Please contact support.", {"Close"}};

class StorageFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainQueue(&main);
        setAlertPresenter(alerts);
        System::setUserDataFolder(data.path());
    }
    // Drains first, while the recorder is still installed, so that no alert left by a test
    // outlives it. The main queue is unset before the `main` member it points to is destroyed.
    void TearDown() override {
        main.drain();
        System::setUserDataFolder(std::nullopt);
        System::setShutdownScriptResource(shippedScript);
        setAlertPresenter(nullptr);
        dispatch::setMainQueue(nullptr);
    }

    fs::path folder() const { return data / "com.ostvale.Pelomar"; }

    TemporaryFolder data;
    dispatch::ManualQueue main{"main"};
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    // Read while the fixture is constructed, before a test can replace the resource, so TearDown
    // can put the original back.
    std::optional<std::string> shippedScript = System::shutdownScriptResource();
};

TEST_F(StorageFolderTest, FirstUseCreatesTheFolderAndReturnsItOnTheSameCall) {
    EXPECT_EQ(System::applicationSupportDirectory(), folder());
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(System::applicationSupportDirectory(), folder());
    main.drain();
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(StorageFolderTest, AMissingUserDataFolderIsMadeWithItsParents) {
    // None of the three levels exists yet; the one call has to make them all and the application's
    // folder below them.
    System::setUserDataFolder(data / "home" / ".local" / "share");
    EXPECT_EQ(System::applicationSupportDirectory(), data / "home" / ".local" / "share" / "com.ostvale.Pelomar");
}

TEST_F(StorageFolderTest, AFileAtTheFoldersPathIsReturnedAndNothingIsCreated) {
    writeFile(folder(), "not a folder");
    // Whatever exists at the path is handed back unchecked, so a caller may get a path that is no
    // directory.
    EXPECT_EQ(System::applicationSupportDirectory(), folder());
    EXPECT_TRUE(fs::is_regular_file(folder()));
}

TEST_F(StorageFolderTest, ADanglingLinkIsUnreachableWithoutAnAlert) {
    // The link itself exists but its target does not: the result is none, as in a failure, but no
    // alert is raised.
    fs::create_symlink(data / "gone", folder());
    EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt);
    main.drain();
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(StorageFolderTest, NoUserDataFolderAlertsOnTheMainQueueAndGivesNone) {
    writeFile(data / "file", "");
    System::setUserDataFolder(data / "file" / "share");  // under a file: can be neither found nor made

    EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt);
    EXPECT_TRUE(alerts->alerts.empty());  // asked off the main queue: posted, not shown here
    main.drain();
    EXPECT_EQ(alerts->alerts, (std::vector<Alert>{kAccessAlert}));
    EXPECT_EQ(alerts->onMain, (std::vector<bool>{true}));

    // Nothing is cached: each failing call shows its alert again.
    EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt);
    main.drain();
    EXPECT_EQ(alerts->alerts.size(), 2u);
}

TEST_F(StorageFolderTest, AFolderThatCannotBeCreatedAlertsAndGivesNone) {
    System::setUserDataFolder(fs::path("/proc/self"));  // no folder can be made there, not even by root
    EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt);
    main.drain();
    EXPECT_EQ(alerts->alerts, (std::vector<Alert>{kCreateAlert}));
}

TEST_F(StorageFolderTest, AnAlertAskedForOnTheMainQueueIsShownAtOnce) {
    writeFile(data / "file", "");
    System::setUserDataFolder(data / "file" / "share");
    // Counted inside the block, because a count taken after drain() would also be 1 if the alert
    // had only been posted.
    std::size_t shownDuringTheCall = 0;
    main.async([&] {
        EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt);
        shownDuringTheCall = alerts->alerts.size();
    });
    main.drain();
    EXPECT_EQ(shownDuringTheCall, 1u);
}

TEST_F(StorageFolderTest, EngineQueuesNeverShowAnAlertThemselves) {
    writeFile(data / "file", "");
    System::setUserDataFolder(data / "file" / "share");
    dispatch::SerialQueue engine("com.brenholt.Pelomar.inputCachesQueue");
    // sync() returns once the block has finished, so the check below cannot run ahead of the
    // lookup. The alert must still be waiting in the main queue.
    engine.sync([] { EXPECT_EQ(System::applicationSupportDirectory(), std::nullopt); });
    EXPECT_TRUE(alerts->alerts.empty());
    main.drain();
    EXPECT_EQ(alerts->onMain, (std::vector<bool>{true}));
}

TEST_F(StorageFolderTest, ShutdownScriptIsInstalledOnFirstAskAndReturnedAfter) {
    const fs::path script = folder() / "Shutdown.scpt";
    // The call that installs the script still returns none; only a later call, finding the file in
    // place, returns its path.
    EXPECT_EQ(System::shutdownScriptURL(), std::nullopt);
    ASSERT_TRUE(fs::is_regular_file(script));
    EXPECT_EQ(readFile(script), *System::shutdownScriptResource());
    EXPECT_TRUE(readFile(script).starts_with("#!/bin/sh\n"));
    struct stat info {};
    ASSERT_EQ(::stat(script.c_str(), &info), 0);
    // The installed file must carry the owner's execute bit, not just the right text.
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    EXPECT_EQ(System::shutdownScriptURL(), script);
}

TEST_F(StorageFolderTest, AnInstalledScriptIsNeverReplaced) {
    // Asked for its side effect: the folder must exist before a script can be written into it.
    ASSERT_TRUE(System::applicationSupportDirectory());
    writeFile(folder() / "Shutdown.scpt", "#!/bin/sh\n# edited on site\n");
    // Differs from the text on disk, so a replaced file would show in the comparison below.
    System::setShutdownScriptResource("#!/bin/sh\n# a newer shipped script\n");
    EXPECT_EQ(System::shutdownScriptURL(), folder() / "Shutdown.scpt");
    EXPECT_EQ(readFile(folder() / "Shutdown.scpt"), "#!/bin/sh\n# edited on site\n");
}

TEST_F(StorageFolderTest, WithoutTheShippedResourceNothingIsInstalled) {
    System::setShutdownScriptResource(std::nullopt);
    EXPECT_EQ(System::shutdownScriptURL(), std::nullopt);
    EXPECT_FALSE(fs::exists(folder() / "Shutdown.scpt"));
}

TEST_F(StorageFolderTest, RemoteShutdownRunsTheScriptWithAnArgumentVector) {
    RecordingShutdownRunner runner;
    EXPECT_FALSE(runShutdownScript(runner));  // missing: installed, nothing runs this time
    EXPECT_TRUE(runner.runs.empty());

    EXPECT_TRUE(runShutdownScript(runner));
    const std::string script = (folder() / "Shutdown.scpt").string();
    // The script's path is one element of its own, so spaces in it would not split it into several
    // arguments.
    EXPECT_EQ(runner.runs, (std::vector<std::vector<std::string>>{{"/bin/sh", script}}));

    fs::remove(script);  // deleted while running: installed again, run next time
    EXPECT_FALSE(runShutdownScript(runner));
    EXPECT_TRUE(fs::exists(script));
    // Still the single run from before: the call that reinstalled the script started nothing.
    EXPECT_EQ(runner.runs.size(), 1u);
}

TEST(SpawnProcess, HandsArgumentsOverVerbatimWithoutAShell) {
    TemporaryFolder folder;
    // Writes its first argument to the file named by the second. The quotes keep this script from
    // splitting the argument, and printf '%s' adds no newline, so the file can be compared byte
    // for byte.
    writeFile(folder / "echo.sh", "printf '%s' \"$1\" > \"$2\"\n");
    // Were this text read by a shell, the part after the semicolon would create the file
    // "injected", and the substitutions would be replaced by their output.
    const std::string tricky = "a b; touch " + (folder / "injected").string() + " $(id) `id`";
    int pid = spawnProcess({"/bin/sh", (folder / "echo.sh").string(), tricky, (folder / "out").string()});
    ASSERT_GT(pid, 0);
    int status = 0;
    // The child has to end before its output is read; waiting also collects its exit status, so it
    // is not left as a zombie.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(folder / "out"), tricky);
    EXPECT_FALSE(fs::exists(folder / "injected"));

    // Both a program that does not exist and an empty argument vector give -1, so there is no
    // child to wait for.
    EXPECT_EQ(spawnProcess({(folder / "no-such-program").string()}), -1);
    EXPECT_EQ(spawnProcess({}), -1);
}

}  // namespace
}  // namespace pelomar
