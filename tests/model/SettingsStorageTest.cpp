/*
 * Runs SettingsStorage on real temporary folders and reads the working copy, Settings.pmf, back to
 * see what reached the disk. Many tests build their storage with storageIn, which hands it a
 * folder callback and a fixed clock. The kill test needs a second process: a static initializer
 * turns the program into a child that saves without end when the environment asks for it, and the
 * parent kills it and examines the file it left behind. Tests that look at failures also collect
 * the log, because load and save report a bad file or a full disk there.
 */
#include "model/SettingsStorage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "InputShowClassesAdded.h"

#include "app/FileIO.h"
#include "app/archive/KeyedArchiver.h"
#include "app/dispatch/Queue.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "support/FullDisk.h"
#include "support/LogFolderFixture.h"
#include "support/SavingChild.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// The parent sets this variable for the child, and the child finds its folder in it. Both sides
// use the constant, so the name can't drift apart.
constexpr const char* kChildFolder = "PELOMAR_SAVING_SHOW_FOLDER";
// Used by both processes: the child saves a show with this many channels, and the parent expects
// the same number after each kill.
constexpr std::size_t kChildChannels = 400;

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
    const std::string text = test::readFile(file);
    return {text.begin(), text.end()};
}

// Long labels make the file large, so that writing it takes a good part of each save.
std::shared_ptr<Settings> showWithChannels(std::size_t count, std::size_t labelLength = 0) {
    auto show = std::make_shared<Settings>();
    Console::ChannelList channels;
    for (std::size_t i = 0; i < count; ++i) {
        auto channel = std::make_shared<Channel>();
        channel->setNumber(static_cast<std::int64_t>(i + 1));
        std::string label = "Channel " + std::to_string(i + 1);
        // The label is padded but never cut. With labelLength 0 "Channel 12" keeps its 10
        // characters; with 10000 it gets 9990 dots.
        label.resize(std::max(label.size(), labelLength), '.');
        channel->setLabel(std::move(label));
        channels.push_back(std::move(channel));
    }
    show->console()->setChannels(std::move(channels));
    return show;
}

// The child of the kill test: four threads save one large show for ever, each completed
// save reported to the parent. It never returns to the test runner.
[[maybe_unused]] const bool savingChild = [] {
    const char* folder = std::getenv(kChildFolder);
    // This initializer runs in every start of the test program. Without the variable and the child
    // mark it returns at once and the tests go on as usual.
    if (!folder || !test::isSavingChild()) return false;
    SettingsStorage storage([path = fs::path(folder)] { return std::optional<fs::path>(path); });
    std::shared_ptr<Settings> show = showWithChannels(kChildChannels, 10000);
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run. Each thread renumbers a channel of its own, so no two threads write to the
        // same channel.
        savers.emplace_back([&, t] {
            for (std::int64_t n = 0;; ++n) {
                show->console()->channels()[static_cast<std::size_t>(t)]->setNumber(n);
                storage.save(*show, true);
                test::reportSave();
            }
        });
    }
    // The loops above have no exit, so this join holds the process inside the initializer until it
    // is killed.
    for (std::thread& saver : savers) saver.join();
    std::_Exit(0);
}();

// The folder is captured by value, so the storage doesn't depend on the argument's lifetime. The
// clock gives the same second at each call, so file names made from the time collide, which the
// test of unreadable working copies needs.
SettingsStorage storageIn(const fs::path& folder) {
    return SettingsStorage([folder] { return std::optional<fs::path>(folder); },
                           [] { return std::chrono::system_clock::from_time_t(1709316245); });
}

TEST(SettingsStorage, AFirstLoadWritesTheDefaultShowAndReturnsIt) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    // The folder is still empty, so load has nothing to read and must both build the default show
    // and write it.
    const std::shared_ptr<Settings> show = storage.load();
    EXPECT_TRUE(show->conversions().empty());
    EXPECT_EQ(show->outputSystems().size(), 3u);
    EXPECT_EQ(show->inputSystems().size(), 12u);
    // Reads the file without the storage, so a default show that was returned but not written
    // would be noticed.
    auto written = unarchiveShow(bytesOf(folder / "Settings.pmf"));
    ASSERT_TRUE(written.ok()) << written.error().errorDescription();
    EXPECT_TRUE((*written)->conversions().empty());
    EXPECT_EQ((*written)->outputSystems().size(), 3u);
    EXPECT_EQ((*written)->inputSystems().size(), 12u);
    EXPECT_EQ(storage.storageURL(), folder / "Settings.pmf");
}

TEST(SettingsStorage, AStartedLoadReadsOnItsQueueAndIsTakenOnce) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    // The three channels mark the stored show, so the one taken below can be recognised as coming
    // from the file.
    storage.save(*showWithChannels(3), false);
    dispatch::SerialQueue queue("showLoad");
    std::promise<std::thread::id> loadedOn;
    // The callback records the thread it runs on; an id other than the test's own shows that the
    // load went to the queue.
    storage.startLoad(queue, [&loadedOn] { loadedOn.set_value(std::this_thread::get_id()); });
    const std::shared_ptr<Settings> taken = storage.takeStartedLoad();
    EXPECT_EQ(taken->console()->channels().size(), 3u);
    EXPECT_NE(loadedOn.get_future().get(), std::this_thread::get_id());

    // Taken: a later start reads nothing and says so at once.
    std::promise<void> again;
    storage.startLoad(queue, [&again] { again.set_value(); });
    // The wait has a limit, so a callback that never comes fails the test instead of blocking it
    // for ever.
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(SettingsStorage, WithoutAStorageFolderNothingIsWrittenButAChangeStaysUnsaved) {
    // The callback gives no folder, so the storage has no path at all. Loading must still return a
    // usable show.
    SettingsStorage storage([] { return std::optional<fs::path>(); });
    EXPECT_EQ(storage.storageURL(), std::nullopt);
    EXPECT_TRUE(storage.load()->conversions().empty());
    int told = 0;
    storage.setShowFileInfoChanged([&told] { ++told; });
    Settings show;
    storage.save(show, false);
    EXPECT_FALSE(show.needsSave());
    EXPECT_EQ(told, 0);
    // The second argument tells whether the save follows a change. With true the show is marked
    // and the callback runs, even though there was nowhere to write.
    storage.save(show, true);
    EXPECT_TRUE(show.needsSave());
    EXPECT_EQ(told, 1);
    // Nothing is compared here: the call only has to return, as an escaping exception would fail
    // the test.
    storage.deleteStorageFile();
}

TEST(SettingsStorage, ASaveOnAFullDiskNamesTheSystemsReason) {
    test::TemporaryFolder folder;
    std::string why;
    auto disk = test::FullDisk::mountOver(folder.path(), why);
    // Mounting a small disk is not possible everywhere, so the test is skipped with the reason
    // instead of failing.
    if (!disk) GTEST_SKIP() << why;
    test::LogFolderFixture log;
    SettingsStorage storage = storageIn(folder.path());
    Settings show;
    // This save happens while there is still room and leaves a good file with autoStart off. The
    // failing save has it on, so the load at the end can tell which of the two is on disk.
    storage.save(show, false);
    disk->fill();
    show.setAutoStart(true);
    storage.save(show, true);
    EXPECT_TRUE(show.needsSave());
    const std::string line = "[File] [Error] The show could not be saved to \"" + (folder / "Settings.pmf").string() +
                             "\" (No space left on device)";
    const std::vector<std::string> messages = log.messages();
    // The line must appear exactly once, so neither silence nor a repeated report of the same
    // failure passes.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << line;
    EXPECT_FALSE(storage.load()->autoStart()) << "the last good file stays";
}

TEST(SettingsStorage, OnlyAChangedSaveMarksTheShowAndTellsTheMainWindow) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    int told = 0;
    storage.setShowFileInfoChanged([&told] { ++told; });
    Settings show;
    show.setAutoStart(true);
    storage.save(show, false);
    EXPECT_FALSE(show.needsSave());
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(storage.load()->autoStart()) << "the file was rewritten all the same";
    // needsSave ends up true after a save that worked. It doesn't mean that the working copy is
    // behind; it records that the show was changed.
    storage.save(show, true);
    EXPECT_TRUE(show.needsSave());
    EXPECT_EQ(told, 1);
}

TEST(SettingsStorage, AnUnreadableWorkingCopyIsKeptAsideAndReplacedByADefaultShow) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Three ways of being unreadable: bytes that are no archive, a real archive cut to half its
    // length, and a whole archive whose root is a Console instead of a show.
    const Case cases[] = {
        {"not a property list", {'g', 'a', 'r', 'b', 'a', 'g', 'e'}},
        {"truncated show", [] {
             std::vector<std::uint8_t> bytes = archiveShow(*showWithChannels(10));
             bytes.resize(bytes.size() / 2);
             return bytes;
         }()},
        {"another class at the root", archive::KeyedArchiver::archivedData(Console())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and log are new for each case, so the counts below see only what this case left
        // behind.
        test::TemporaryFolder folder;
        test::LogFolderFixture log;
        test::writeFile(folder / "Settings.pmf", std::string(c.bytes.begin(), c.bytes.end()));
        SettingsStorage storage = storageIn(folder.path());
        const std::shared_ptr<Settings> show = storage.load();
        EXPECT_TRUE(show->conversions().empty());
        EXPECT_EQ(show->outputSystems().size(), 3u);

        std::vector<fs::path> kept;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("Settings unreadable ")) kept.push_back(entry.path());
        }
        // Asserted rather than expected, because kept[0] is used from here on.
        ASSERT_EQ(kept.size(), 1u);
        // regex_match covers the whole name, so the first file kept in a given second must carry
        // the time and nothing more.
        EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                                     std::regex(R"(Settings unreadable \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.pmf)")))
            << kept[0];
        EXPECT_EQ(bytesOf(kept[0]), c.bytes) << "the old file is kept as it was";
        EXPECT_TRUE(unarchiveShow(bytesOf(folder / "Settings.pmf")).ok()) << "a default show stands in its place";
        bool errorLine = false;
        for (const std::string& message : log.messages()) {
            // The kept file's name has to be in the same line as the error, so that the operator
            // can find the old show.
            errorLine |= message.starts_with("[File] [Error] ") && message.find(kept[0].filename().string()) != std::string::npos;
        }
        EXPECT_TRUE(errorLine);

        // A second unreadable file in the same second gets a name of its own.
        test::writeFile(folder / "Settings.pmf", "again");
        // The clock stands still, so this load would arrive at the name already taken. A count of
        // two shows that the first kept file was not overwritten.
        storage.load();
        std::size_t count = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            count += entry.path().filename().string().starts_with("Settings unreadable ");
        }
        EXPECT_EQ(count, 2u);
    }
}

TEST(SettingsStorage, AWorkingCopyTooLargeOrALinkLoopIsKeptAsideAndLaterSavesReachTheFile) {
    struct Case {
        const char* name;
        // Puts the bad working copy at the given path.
        std::function<void(const fs::path&)> place;
        // What the kept entry must be when links are not followed: a link has to be moved aside as
        // a link.
        fs::file_type keptType;
        // The part of the log line that gives the cause, matched as a substring.
        std::string_view reason;
    };
    // The first file is one byte over the limit: 1,073,741,824 + 1 = 1,073,741,825. The second is
    // a link to its own name in the same folder, so following it never arrives at a file.
    const Case cases[] = {
        {"larger than any show",
         [](const fs::path& path) {
             test::writeFile(path, "");
             fs::resize_file(path, kMaxShowFileSize + 1);  // sparse: no disk taken
         },
         fs::file_type::regular, "(the file is 1,073,741,825 bytes, more than the 1,073,741,824 it may have)"},
        {"a loop of symbolic links", [](const fs::path& path) { fs::create_symlink(path.filename(), path); },
         fs::file_type::symlink, "(it is a loop of symbolic links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        test::LogFolderFixture log;
        c.place(folder / "Settings.pmf");
        SettingsStorage storage = storageIn(folder.path());
        EXPECT_TRUE(storage.load()->conversions().empty());

        std::vector<fs::path> kept;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().filename().string().starts_with("Settings unreadable ")) kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u);
        // symlink_status looks at the entry itself; fs::status would follow the loop and throw.
        EXPECT_EQ(fs::symlink_status(kept[0]).type(), c.keptType);
        bool errorLine = false;
        for (const std::string& message : log.messages()) {
            // Prefix, cause and new name must all stand in one line, not spread over several.
            errorLine |= message.starts_with("[File] [Error] ") && message.find(c.reason) != std::string::npos &&
                         message.find(kept[0].filename().string()) != std::string::npos;
        }
        EXPECT_TRUE(errorLine);

        const std::shared_ptr<Settings> show = showWithChannels(3);
        storage.save(*show, true);
        // Again looked at without following links: a plain file must now stand where the link was.
        EXPECT_EQ(fs::symlink_status(folder / "Settings.pmf").type(), fs::file_type::regular);
        EXPECT_EQ(storage.load()->console()->channels().size(), 3u);
    }
}

TEST(SettingsStorage, DeletingRemovesTheWorkingCopyAndLoadingClearsLeftovers) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    storage.load();
    // Both names start like a temporary file of a save. The first ends in six letters and digits
    // and must go; "keep-me" has seven characters with a hyphen and must stay, so the prefix alone
    // can't decide.
    test::writeFile(folder / ".Settings.pmf.a1B2c3", "half a save");
    test::writeFile(folder / ".Settings.pmf.keep-me", "not ours");
    storage.load();
    EXPECT_FALSE(fs::exists(folder / ".Settings.pmf.a1B2c3"));
    EXPECT_TRUE(fs::exists(folder / ".Settings.pmf.keep-me"));
    storage.deleteStorageFile();
    EXPECT_FALSE(fs::exists(folder / "Settings.pmf"));
    Settings show;
    show.setAutoStart(true);
    // Deleting is not final: the next save creates the file again, unlike after freeze.
    storage.save(show, false);
    EXPECT_TRUE(storage.load()->autoStart());
}

TEST(SettingsStorage, AFrozenStorageNeverWritesTheWorkingCopyAgain) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    int told = 0;
    storage.setShowFileInfoChanged([&told] { ++told; });
    // Writes the default show first, so there is a file for the deletion below to remove. Deleting
    // still works once the storage is frozen; only writing stops.
    storage.load();
    storage.freeze();
    EXPECT_TRUE(storage.frozen());
    storage.deleteStorageFile();
    EXPECT_FALSE(fs::exists(folder / "Settings.pmf"));

    Settings show;
    show.setAutoStart(true);
    // Passing true would mark the show and run the callback on a storage that is not frozen.
    storage.save(show, true);
    EXPECT_FALSE(show.needsSave()) << "nothing was saved, so nothing is marked";
    EXPECT_EQ(told, 0);
    EXPECT_EQ(storage.storageURL(), std::nullopt);
    // There is no file now, and an unfrozen load would write a default show. This one must return
    // a show and leave the folder alone.
    EXPECT_FALSE(storage.load()->autoStart());
    EXPECT_FALSE(fs::exists(folder / "Settings.pmf"));
    // An empty folder also rules out temporary files and copies kept aside, not just Settings.pmf.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(SettingsStorage, ConcurrentSavesAlwaysLeaveAWholeShow) {
    test::TemporaryFolder folder;
    SettingsStorage storage = storageIn(folder.path());
    std::shared_ptr<Settings> show = showWithChannels(200);
    std::atomic<bool> stop{false};
    std::atomic<int> unreadable{0};
    std::thread reader([&] {
        while (!stop) {
            const std::vector<std::uint8_t> bytes = bytesOf(folder / "Settings.pmf");
            // Empty bytes are passed over, because the reader starts before the first save has
            // created the file.
            if (!bytes.empty() && !unarchiveShow(bytes).ok()) ++unreadable;
        }
    });
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t) {
        savers.emplace_back([&] {
            // Four threads with 25 saves each make 100 saves of the same show to the same path.
            for (int i = 0; i < 25; ++i) storage.save(*show, true);
        });
    }
    for (std::thread& saver : savers) saver.join();
    // Set only after every saver has finished, so the reader keeps checking for as long as files
    // are being replaced.
    stop = true;
    reader.join();
    EXPECT_EQ(unreadable, 0) << "a reader never sees a half-written file";
    EXPECT_EQ(storage.load()->console()->channels().size(), 200u);
}

// Kills a process that saves from four threads at arbitrary moments: the working copy is
// never lost and always reads as a whole show.
TEST(SettingsStorage, KillingASavingProcessNeverBreaksTheWorkingCopy) {
    test::TemporaryFolder folder;
    const fs::path file = folder / "Settings.pmf";
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Killed early on while it archives in some rounds, later while it writes and renames.
        ASSERT_TRUE(test::killSavingChild({std::string(kChildFolder) + "=" + folder.path().string()}, round, kRounds))
            << "the child stopped saving on its own";

        // Read directly and not with load, which would put a default show in place of a damaged
        // file and so hide the damage.
        auto show = unarchiveShow(bytesOf(file));
        ASSERT_TRUE(show.ok()) << show.error().errorDescription();
        EXPECT_EQ((*show)->console()->channels().size(), kChildChannels);
    }
    // The child only saves, so no load has touched this folder until now, and temporary files from
    // killed saves may have gathered over the 12 rounds.
    SettingsStorage storage = storageIn(folder.path());
    EXPECT_EQ(storage.load()->console()->channels().size(), kChildChannels);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Settings.pmf.")) << "leftovers are cleared on load";
    }
}

}  // namespace
}  // namespace pelomar
