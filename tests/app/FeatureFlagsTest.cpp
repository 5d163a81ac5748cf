/*
 * Puts good, damaged and missing flag files into a temporary user data folder and checks what
 * FeatureFlags::load() returns, what it moves aside and what is written back. load() answers at
 * once, but the rewrite waits on the main queue, so the tests look at the file before and after
 * main.drain(). The main queue and the data folder are set for the whole process, and the fixture
 * resets both after each test. One test kills a child process that keeps saving, to see what the
 * next load() finds.
 */
#include "app/FeatureFlags.h"

#include <gtest/gtest.h>

#include "app/Alert.h"
#include "app/FileIO.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "support/DamagedFiles.h"
#include "support/LogFolderFixture.h"
#include "support/SavingChild.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

// Compared byte for byte with the written file, so the member order, the indentation and the last
// newline all count.
const std::string kOffFile =
    "{\n"
    "  \"info\": \"These flags enable experimental features. Pelomar must be restarted after making changes.\",\n"
    "  \"useVeltrane\": false\n"
    "}\n";
const std::string kOnFile =
    "{\n"
    "  \"info\": \"These flags enable experimental features. Pelomar must be restarted after making changes.\",\n"
    "  \"useVeltrane\": true\n"
    "}\n";

class FeatureFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainQueue(&main);
        System::setUserDataFolder(data.path());
    }
    void TearDown() override {
        // First, so that a write still queued runs while the temporary data folder is set. The
        // queue is unregistered last, before the member itself is destroyed.
        main.drain();
        System::setUserDataFolder(std::nullopt);
        dispatch::setMainQueue(nullptr);
    }

    fs::path file() const { return data / "com.ostvale.Pelomar" / "Features.json"; }

    TemporaryFolder data;
    dispatch::ManualQueue main{"main"};
};

TEST_F(FeatureFlagsTest, LoadReadsTheSwitchAndRewritesTheFileOnTheMainQueue) {
    struct Case {
        std::string_view name;
        std::optional<std::string> content;  // none: no file
        // Only a JSON true turns the switch on; 1 and "true" leave it off.
        bool useVeltrane;
        // The file after the queued write. It is made afresh from the flags, which is why old info
        // text and extra members disappear.
        std::string rewritten;
    };
    // Every case but the first is a hand edit; those that do not read are also kept aside
    // (the table of damaged files below).
    const Case cases[] = {
        {"missing", std::nullopt, false, kOffFile},
        {"only the switch, on", R"({"useVeltrane": true})", true, kOnFile},
        {"switch off", R"({"info": "old text", "useVeltrane": false})", false, kOffFile},
        {"a string", R"({"useVeltrane": "true"})", false, kOffFile},
        {"a number", R"({"useVeltrane": 1})", false, kOffFile},
        {"an extra member is dropped", R"({"useVeltrane": true, "beta": true})", true, kOnFile},
        {"not JSON", "{useVeltrane: true", false, kOffFile},
        {"not an object", "[true]", false, kOffFile},
        {"empty", "", false, kOffFile},
        {"null", R"({"useVeltrane": null})", false, kOffFile},
    };
    // The cases write straight into this folder, so it has to be available first.
    ASSERT_TRUE(System::applicationSupportDirectory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        if (c.content) writeFile(file(), *c.content);

        // A missing file does not count as unreadable: there is nothing to keep aside.
        const bool unreadable = c.content && !FeatureFlags::decode(*c.content);
        FeatureFlags flags = FeatureFlags::load();
        EXPECT_EQ(flags.useVeltrane(), c.useVeltrane);
        // Written later, on the main queue; a file that did not read is moved aside at once.
        EXPECT_EQ(readFile(file()), unreadable ? "" : c.content.value_or(""));
        // Runs the queued rewrite; up to here the path held the old text, or nothing if the file
        // was moved aside.
        main.drain();
        EXPECT_EQ(readFile(file()), c.rewritten);
        EXPECT_EQ(FeatureFlags::decode(readFile(file())), FeatureFlags(c.useVeltrane));
        EXPECT_EQ(test::keptCopies(file().parent_path(), "Features").size(), unreadable ? 1u : 0u);
        // Otherwise the next case would count this copy too.
        for (const fs::path& kept : test::keptCopies(file().parent_path(), "Features")) fs::remove(kept);
    }
}

TEST_F(FeatureFlagsTest, ADamagedFileIsKeptAsideWithAnErrorLineAndDefaultsAreWritten) {
    ASSERT_TRUE(System::applicationSupportDirectory());
    const fs::path folder = file().parent_path();
    // The intact text has the switch on, so a damaged form of it that was still accepted would
    // show as true instead of the default false.
    for (const test::DamagedFile& damage : test::damagedFiles(kOnFile, R"({"useVeltrane": "yes"})", kMaxSettingsFileSize)) {
        SCOPED_TRACE(damage.name);
        // remove_all and not remove, since what a case places there need not be a regular file.
        fs::remove_all(file());
        damage.place(file());
        // Created anew for each case and before load(), so the messages searched below belong to
        // this case.
        test::LogFolderFixture log;

        EXPECT_FALSE(FeatureFlags::load().useVeltrane());
        const std::vector<fs::path> kept = test::keptCopies(folder, "Features");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(test::isKeptCopyName(kept[0], "Features", "json")) << kept[0];
        // symlink_status looks at the entry itself; status would follow a link and report its
        // target's type.
        EXPECT_EQ(fs::symlink_status(kept[0]).type(), damage.keptType);
        if (damage.keptType == fs::file_type::regular && damage.keptContent) {
            EXPECT_EQ(readFile(kept[0]), *damage.keptContent);
        }
        // One line that is an error of the file category and names the kept copy is enough; other
        // messages may stand beside it.
        bool errorLine = false;
        for (const std::string& message : log.messages()) {
            errorLine |= message.starts_with("[File] [Error] ") && message.find(kept[0].filename().string()) != std::string::npos;
        }
        EXPECT_TRUE(errorLine);
        main.drain();
        EXPECT_EQ(readFile(file()), kOffFile);
        fs::remove_all(kept[0]);
    }
}

constexpr const char* kSavingFlagsFolder = "PELOMAR_SAVING_FLAGS_FOLDER";

// The child of the kill test: writes "Features.json" for ever through save().
[[maybe_unused]] const bool savingFlagsChild = [] {
    // This runs while the program's static objects are set up, before main(). In an ordinary run
    // it returns false and the tests follow; in the child it never returns, and the process ends
    // only by being killed.
    const char* folder = std::getenv(kSavingFlagsFolder);
    if (!folder || !test::isSavingChild()) return false;
    System::setUserDataFolder(fs::path(folder));
    dispatch::ManualQueue main{"main"};
    dispatch::setMainQueue(&main);
    // The value alternates, so each save changes the file's content.
    for (bool on = false;; on = !on) {
        FeatureFlags(on).save();
        // Works off what save() has queued before the save is reported.
        main.drain();
        test::reportSave();
    }
}();

TEST_F(FeatureFlagsTest, KillingAWritingProcessLeavesNoTemporaryFilesAfterTheNextStart) {
    ASSERT_TRUE(System::applicationSupportDirectory());
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::killSavingChild({std::string(kSavingFlagsFolder) + "=" + data.path().string()}, round, kRounds));
    }
    const fs::path folder = file().parent_path();
    // Looks like a temporary file cut off in the middle of a write, so the clean-up has something
    // to remove even if no kill left one.
    writeFile(folder / ".Features.json.a1B2c3", "{\"useVe");  // at least one, whatever the kills hit
    FeatureFlags::load();
    // Checked before the queue is drained: load() itself removes the leftovers, not the later
    // write.
    EXPECT_TRUE(test::temporaryLeftovers(folder, "Features.json").empty());
    // load() moves aside a file it cannot read, so no kept copy means that no kill left half a
    // file under the real name.
    EXPECT_TRUE(test::keptCopies(folder, "Features").empty()) << "every kill left a whole file";
    main.drain();
    EXPECT_TRUE(FeatureFlags::decode(readFile(file())));
}

TEST_F(FeatureFlagsTest, WithoutAStorageFolderTheSwitchIsOffAndNothingIsWritten) {
    setAlertPresenter(nullptr);
    // A regular file where a parent folder is needed, so "file/share" cannot be created, whatever
    // rights the user running the test has.
    writeFile(data / "file", "");
    System::setUserDataFolder(data / "file" / "share");
    EXPECT_FALSE(FeatureFlags::load().useVeltrane());
    main.drain();  // the storage folder's own alert, nothing else
    EXPECT_FALSE(fs::exists(data / "file" / "share"));
}

}  // namespace
}  // namespace pelomar
