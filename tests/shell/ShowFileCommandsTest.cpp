/*
 * Exercises saving, opening, making and exchanging shows on a real folder, with scripted alerts
 * and panels in the user's place. A save copies the working copy to a dated file and records its
 * folder and name on the device. Opening or making a show runs through the network: the commands
 * hand it the show to hold, or none, and ask it to stop, and the current show is replaced when
 * that stop completes. Tests script the answers before they call a command, and an alert or panel
 * left without one counts as cancelled. Checks look at the disk, the device and the recorded
 * calls, because a refused command has to leave all of them alone.
 */
#include "shell/ShowFileCommands.h"

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "model/ShowArchive.h"
#include "ShellFixture.h"
#include "support/FullDisk.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::localTime;
using test::readFile;
using test::RecordingNetwork;
using test::writeFile;
using Stop = RecordingNetwork::Stop;

// Each test starts with an empty folder for show files, a saved working copy and a string on the
// pasteboard. The show itself has auto start off, which the tests use to tell it from the shows
// they write.
class ShowFileCommandsTest : public test::ShellFixture {
protected:
    ShowFileCommandsTest() {
        fs::create_directories(shows());
        // Dated copies are taken from this file, so it has to exist before a test saves one.
        storage.save(show, false);  // the working copy
        // The tests look only at whether a string is still there: making or opening a show clears
        // the pasteboard, and a cancelled or refused command leaves it.
        pasteboard.setString(Uuid::generate().toString());
    }

    fs::path shows() const { return data / "Shows"; }
    // A show file as an earlier save left it.
    fs::path writeShowFile(const std::string& name, bool autoStart) {
        // Archives a show of its own, so the fixture's `show` is not touched. `autoStart` serves
        // as the mark by which a test recognises the file's contents later.
        Settings saved;
        saved.setAutoStart(autoStart);
        const fs::path file = shows() / (name + ".pmf");
        const auto bytes = archiveShow(saved);
        EXPECT_TRUE(replaceFile(file, bytes));
        return file;
    }
    // Lists whatever lies in the folder and not just files with the show extension, so comparing
    // the whole set also catches pieces left over from a write.
    std::set<std::string> showFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(shows())) names.insert(entry.path().filename().string());
        return names;
    }
};

// MARK: saving

TEST_F(ShowFileCommandsTest, ADatedCopyIsTheWorkingCopyByteForByte) {
    // Set beforehand, so that the check further down proves the save clears it.
    show.setNeedsSave(true);
    ASSERT_TRUE(commands.saveDatedCopy("Show", shows().string()));
    const fs::path copy = shows() / "Show 2024-01-31 12-30-45.pmf";
    EXPECT_EQ(showFiles(), std::set<std::string>{copy.filename().string()});
    EXPECT_EQ(readFile(copy), readFile(workingCopy()));
    EXPECT_EQ(device.showFileDirectory(), shows().string());
    // The device keeps the name with its date but without the extension: "Show 2024-01-31
    // 12-30-45.pmf" is recorded as "Show 2024-01-31 12-30-45".
    EXPECT_EQ(device.showFileName(), "Show 2024-01-31 12-30-45");
    EXPECT_EQ(storedDevice()->showFileName(), "Show 2024-01-31 12-30-45");  // "Device.dat" rewritten
    EXPECT_FALSE(show.needsSave());
    EXPECT_TRUE(logged("[File] [Save] " + copy.string()));
}

TEST_F(ShowFileCommandsTest, ADatedCopyHoldsTheChangesWhoseSaveStillWaited) {
    show.setAutoStart(true);  // saved to the working copy only once the waiting saves are made
    // Plays a save that was still queued. The dated copy is made from the working copy on disk, so
    // the waiting saves have to be made first; in the other order the copy would lack the auto
    // start set above.
    finishSaves = [this] { storage.save(show, false); };
    ASSERT_TRUE(commands.saveDatedCopy("Show", shows().string()));
    auto copy = readWholeFile(shows() / "Show 2024-01-31 12-30-45.pmf", kMaxShowFileSize);
    ASSERT_TRUE(copy);
    auto saved = unarchiveShow(std::move(copy).value());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(std::move(saved).value()->autoStart());
}

TEST_F(ShowFileCommandsTest, ADatedCopyOnAFullDiskNamesTheSystemsReasonAndLeavesNoPiece) {
    std::string why;
    // Only the folder for show files becomes the full disk. The working copy lies in the storage
    // folder beside it and can still be read, so the write of the copy is what fails. Where the
    // disk cannot be mounted, the test is skipped with the reason.
    auto disk = test::FullDisk::mountOver(shows(), why);
    if (!disk) GTEST_SKIP() << why;
    disk->fill();
    EXPECT_FALSE(commands.saveDatedCopy("Show", shows().string()));
    // Read while the disk is still mounted over the folder. The file that fills it is the single
    // entry, so no half-written copy stayed behind.
    EXPECT_EQ(showFiles(), std::set<std::string>{"filler"});
    disk.reset();
    EXPECT_TRUE(logged("[File] [Error] The show could not be saved to \"" +
                       (shows() / "Show 2024-01-31 12-30-45.pmf").string() + "\" (No space left on device)"));
    // A failed save must not leave the device naming a file that does not exist.
    EXPECT_EQ(device.showFileName(), "");
}

TEST_F(ShowFileCommandsTest, SavingAgainCutsTheOlderDateBeforeAddingTheNewOne) {
    ASSERT_TRUE(commands.saveDatedCopy("Show", shows().string()));
    // 17 seconds later, so the second file gets a name of its own. If the old date were not cut
    // first, that name would be "Show 2024-01-31 12-30-45 2024-01-31 12-31-02.pmf".
    now = localTime(2024, 1, 31, 12, 31, 2);
    commands.saveShowFile(false);
    EXPECT_EQ(showFiles(), (std::set<std::string>{"Show 2024-01-31 12-30-45.pmf", "Show 2024-01-31 12-31-02.pmf"}));
    EXPECT_EQ(device.showFileName(), "Show 2024-01-31 12-31-02");
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(ShowFileCommandsTest, ADatedCopyIsRefusedWithoutWritingAnything) {
    writeFile(data / "plain-file", "x");
    struct Case {
        std::string_view what;
        std::string name;
        std::string directory;
    };
    // Each case spoils one argument and leaves the other good, so the refusal can come from that
    // one alone.
    const Case kCases[] = {
        {"no name", "", shows().string()},
        {"no directory", "Show", ""},
        {"a directory that does not exist", "Show", (data / "Missing").string()},
        {"a file where the directory should be", "Show", (data / "plain-file").string()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(commands.saveDatedCopy(c.name, c.directory));
    }
    EXPECT_TRUE(showFiles().empty());
    // The missing folder must not be made on the way to the refusal either.
    EXPECT_FALSE(fs::exists(data / "Missing"));
    EXPECT_EQ(device.showFileName(), "");

    // A second save within the same second finds its name taken and replaces nothing.
    ASSERT_TRUE(commands.saveDatedCopy("Show", shows().string()));
    // The contents are swapped for a known text, because a second copy of the same show could not
    // be told from the first. `now` has not moved, so the next save arrives at the same name.
    writeFile(shows() / "Show 2024-01-31 12-30-45.pmf", "the first save");
    EXPECT_FALSE(commands.saveDatedCopy("Show", shows().string()));
    EXPECT_EQ(readFile(shows() / "Show 2024-01-31 12-30-45.pmf"), "the first save");
}

TEST_F(ShowFileCommandsTest, SaveWithoutAKnownFileAsksForANameAndAFolder) {
    // Scripted in the order of use: the name comes first, then the folder.
    alerts.answer("Continue", "Gala");
    panels.script.push_back(shows());
    commands.saveShowFile(false);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Show Name");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    ASSERT_EQ(alerts.fields.size(), 1u);
    // The device knows no name yet, so the field starts with "Untitled".
    EXPECT_EQ(alerts.fields[0], (TextField{"Untitled", 400, 24}));
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0], savePanelRequest());
    EXPECT_EQ(showFiles(), std::set<std::string>{"Gala 2024-01-31 12-30-45.pmf"});
}

TEST_F(ShowFileCommandsTest, SaveAsProposesTheNameWithoutItsDate) {
    device.setShowFileName("Gala 2023-12-24 18-00-00");
    commands.saveShow();  // cancelled at the prompt
    ASSERT_EQ(alerts.fields.size(), 1u);
    EXPECT_EQ(alerts.fields[0].text, "Gala");
    // The folder is asked for only once there is a name, so a cancel at the first prompt means no
    // panel opens.
    EXPECT_TRUE(panels.requests.empty());
}

TEST_F(ShowFileCommandsTest, ABlankNameSaysSoAndTryAgainStartsOver) {
    // Three answers for three alerts, but one folder: the blank name ends the first round before
    // its panel, and "Try Again" goes back to the name prompt.
    alerts.answer("Continue", "");
    alerts.answer("Try Again");
    alerts.answer("Continue", "Gala");
    panels.script.push_back(shows());
    commands.saveShow();
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Show Name", "Could not save", "Show Name"}));
    EXPECT_EQ(alerts.shown[1].text, "Show name entered was blank");
    EXPECT_EQ(alerts.shown[1].buttons, (std::vector<std::string>{"Try Again", "Close"}));
    EXPECT_EQ(showFiles(), std::set<std::string>{"Gala 2024-01-31 12-30-45.pmf"});
}

TEST_F(ShowFileCommandsTest, AFailedCopySaysTheShowIsStillSafe) {
    alerts.answer("Continue", "Gala");
    // The folder does not exist, so the failure comes after the user has answered both questions.
    panels.script.push_back(data / "Missing");
    commands.saveShow();
    ASSERT_EQ(alerts.titles(), (std::vector<std::string>{"Show Name", "Could not save"}));
    EXPECT_EQ(alerts.shown[1].text,
              "An error occured and the save could not be completed. Your show is still safe in persistent storage. "
              "Contact support for assistance.");
    // The device still has no name, so the next Save asks for one again instead of repeating the
    // failed target.
    EXPECT_EQ(device.showFileName(), "");
}

TEST_F(ShowFileCommandsTest, OnlyASaveFromTheMenuSendsToTheBackup) {
    // Two conditions for sending are met here, the setting and the primary mode, so the kind of
    // save is what decides below.
    device.setSendToBackupOnSave(true);
    network.mode = RunningMode::primary;
    device.setShowFileDirectory(shows().string());
    device.setShowFileName("Show");

    // `true` asks for the quiet save: it writes its file but sends nothing.
    commands.saveShowFile(true);
    EXPECT_TRUE(network.sent.empty());
    // The quiet save has taken the name for this second, and a second copy with the same name
    // would be refused, so the clock has to move on.
    now = localTime(2024, 1, 31, 12, 31, 0);
    commands.saveShowFile(false);
    // The recorded address is that of the live show: the save hands over the show itself and not
    // something read back from the copy.
    EXPECT_EQ(network.sent, std::vector<Settings*>{&show});
    EXPECT_TRUE(alerts.shown.empty());  // sent without asking

    // Save As sends as well. The clock can stay this time, since "Other" makes a different file
    // name.
    alerts.answer("Continue", "Other");
    panels.script.push_back(shows());
    commands.saveShow();
    EXPECT_EQ(network.sent.size(), 2u);
}

TEST_F(ShowFileCommandsTest, AQuietSaveThatFailsSaysNothing) {
    // A save from the menu prompt with such a folder ends in "Could not save". The quiet one must
    // neither show that alert nor ask for another folder.
    device.setShowFileDirectory((data / "Missing").string());
    device.setShowFileName("Show");
    commands.saveShowFile(true);
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(panels.requests.empty());
}

// MARK: new and open

TEST_F(ShowFileCommandsTest, NewAsksThenStopsForANewShowAndForgetsTheName) {
    device.setShowFileDirectory(shows().string());
    device.setShowFileName("Show 2024-01-31 12-30-45");
    alerts.answer("Continue");
    commands.newShow();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Are you sure?");
    EXPECT_EQ(alerts.shown[0].text,
              "Creating a new show cannot be undone. Please ensure you have saved your previous show.");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    EXPECT_EQ(network.stops, (std::vector<Stop>{{CompletionAction::newShow, true, false}}));
    // The network is told once which show to hold, and here that is none, so a show held from an
    // earlier opening is not taken over.
    EXPECT_EQ(network.openSettingsCalls, 1);
    EXPECT_EQ(network.heldShow, nullptr);
    EXPECT_EQ(device.showFileName(), "");
    // The name goes but the folder stays, as the panels of the next Open or Save start there.
    EXPECT_EQ(device.showFileDirectory(), shows().string());
    EXPECT_EQ(storedDevice()->showFileName(), "");
    EXPECT_FALSE(pasteboard.string());
    EXPECT_TRUE(logged("[Network] Stop Networking"));
    EXPECT_TRUE(logged("[File] [New] created new show file"));
}

TEST_F(ShowFileCommandsTest, OpenAndSavePanelsStartInTheShowFilesFolderElseTheDocuments) {
    struct Case {
        std::string name;
        std::string directory;
        std::optional<fs::path> start;
    };
    // A folder that has gone counts the same as none at all: the request then carries no start
    // folder.
    const Case kCases[] = {
        {"the show file's folder", shows().string(), shows()},
        {"a folder that has gone", (shows() / "gone").string(), std::nullopt},
        {"no folder yet", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        device.setShowFileDirectory(c.directory);
        // Cleared for each case, so the two requests checked below are this round's: one from Open
        // and one from Save As.
        panels.requests.clear();
        // The answer lets the command pass its question and reach the panel. The panel has no
        // script and counts as cancelled, so nothing is opened and the device keeps the folder
        // under test.
        alerts.answer("Open");
        commands.openShow();  // the panel is cancelled
        alerts.answer("Continue", "Gala");
        commands.saveShow();
        ASSERT_EQ(panels.requests.size(), 2u);
        for (const PanelRequest& request : panels.requests) EXPECT_EQ(request.startFolder, c.start) << request.title;
    }
    // After New the show has no file, and the panels start where the last one was.
    device.setShowFileDirectory(shows().string());
    alerts.answer("Continue");
    commands.newShow();
    panels.requests.clear();
    alerts.answer("Open");
    commands.openShow();
    ASSERT_EQ(panels.requests.size(), 1u);
    EXPECT_EQ(panels.requests[0].startFolder, shows());
}

TEST_F(ShowFileCommandsTest, CancellingNewOrOpenChangesNothing) {
    // Three ways out: New not confirmed, Open not confirmed, and Open confirmed but with its panel
    // cancelled. Only the last gets as far as a panel, hence the single request.
    commands.newShow();
    commands.openShow();
    alerts.answer("Open");
    commands.openShow();  // the panel is cancelled
    EXPECT_EQ(panels.requests, std::vector<PanelRequest>{openPanelRequest()});
    EXPECT_TRUE(network.stops.empty());
    EXPECT_TRUE(pasteboard.string());
}

TEST_F(ShowFileCommandsTest, OpenTakesTheFilesFolderAndNameAndHoldsItsShow) {
    const fs::path file = writeShowFile("Show 2024-01-31 12-30-45", true);
    alerts.answer("Open");
    panels.script.push_back(file);
    commands.openShow();
    EXPECT_EQ(alerts.shown[0].text, "Opening a show cannot be undone. Please ensure you have saved your previous show.");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Open", "Cancel"}));
    // The network holds the file's show but the current one is not replaced yet; that is left to
    // the completion of the stop. Auto start is on in the file alone, so the flag shows which show
    // is held.
    ASSERT_NE(network.heldShow, nullptr);
    EXPECT_TRUE(network.heldShow->autoStart());
    EXPECT_EQ(network.stops, (std::vector<Stop>{{CompletionAction::open, true, true}}));
    EXPECT_EQ(device.showFileDirectory(), shows().string());
    EXPECT_EQ(device.showFileName(), "Show 2024-01-31 12-30-45");
    EXPECT_FALSE(pasteboard.string());
    EXPECT_TRUE(logged("[File] [Open] " + file.string()));

    // The next save starts from the opened file's base name.
    now = localTime(2024, 2, 1, 8, 0, 0);
    // The name taken from the file still carries its old date, which this save cuts: "Show
    // 2024-01-31 12-30-45" becomes "Show 2024-02-01 08-00-00".
    commands.saveShowFile(false);
    EXPECT_TRUE(fs::exists(shows() / "Show 2024-02-01 08-00-00.pmf"));
}

// The extension is taken in any case, and the file chosen is the one opened, also beside a
// file of the same name in lower case.
TEST_F(ShowFileCommandsTest, OpenTakesTheExtensionInAnyCaseAndOpensTheFileChosen) {
    // Auto start is off in the lower-case file and on in the chosen one, so the flag tells which
    // of the two was read.
    const fs::path lower = writeShowFile("Show", false);
    for (const char* extension : {"PMF", "Pmf"}) {
        SCOPED_TRACE(extension);
        const fs::path chosen = shows() / (std::string("Show.") + extension);
        // Overwriting is allowed because on a file system that ignores case "Show.pmf", "Show.PMF"
        // and "Show.Pmf" are one and the same file, and the copy would otherwise fail.
        fs::copy_file(writeShowFile("Other", true), chosen, fs::copy_options::overwrite_existing);
        // Reset in each round, or the show held from the round before could pass for this one.
        network.heldShow = nullptr;
        alerts.answer("Open");
        panels.script.push_back(chosen);
        commands.openShow();
        ASSERT_NE(network.heldShow, nullptr);
        EXPECT_TRUE(network.heldShow->autoStart()) << "the chosen file, not " << lower;
        EXPECT_EQ(device.showFileDirectory(), shows().string());
        EXPECT_EQ(device.showFileName(), "Show");
        EXPECT_TRUE(logged("[File] [Open] " + chosen.string()));
    }
}

TEST_F(ShowFileCommandsTest, AFileThatIsNotAShowIsRefusedBeforeAnythingStops) {
    device.setShowFileName("Current");
    writeFile(shows() / "Garbage.pmf", "not an archive at all");
    const auto deviceBytes = device.archivedData();  // a valid archive whose root is no show
    ASSERT_TRUE(replaceFile(shows() / "Device.pmf", deviceBytes));
    // The first file cannot be unarchived at all, the second unarchives to something other than a
    // show. Both have to end in the same alert.
    for (const char* name : {"Garbage", "Device"}) {
        SCOPED_TRACE(name);
        alerts.shown.clear();
        commands.openShowFile(name, shows().string());
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Could not open this file");
        EXPECT_EQ(alerts.shown[0].text,
                  "An error occured and the file could not be opened. Please contact support for assistance.");
        EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"OK", "Close"}));
    }
    // The file is read and checked before the stop is asked for, so a bad one costs nothing:
    // networking goes on, and the device and the pasteboard stay as they were.
    EXPECT_TRUE(network.stops.empty());
    EXPECT_EQ(network.openSettingsCalls, 0);
    EXPECT_EQ(device.showFileName(), "Current");
    EXPECT_TRUE(pasteboard.string());
}

TEST_F(ShowFileCommandsTest, AFileThatCannotBeFoundDoesNothing) {
    // A file that is not there, an empty name and an empty folder all end silently, unlike a file
    // that exists but holds no show, which gets an alert.
    commands.openShowFile("Missing", shows().string());
    commands.openShowFile("", shows().string());
    commands.openShowFile("Show", "");
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(network.stops.empty());
}

TEST_F(ShowFileCommandsTest, AnOpenedShowReplacesTheCurrentOneOnceNetworkingHasStopped) {
    // The engine finishes its stops later, on the main queue, with the completion asked for.
    RecordingNetwork runtime;
    bool quit = false;
    runtime.onStop = [&](CompletionAction completion) {
        // Posting the completion leaves a gap between the request and its effect, in which the
        // test can see that the current show is still untouched.
        main.async([this, &runtime, &quit, completion] {
            runtime.started = false;
            if (completion == CompletionAction::open && runtime.heldShow) show.applyOpenedShow(*runtime.heldShow);
            if (completion == CompletionAction::newShow) show.resetToNewShow();
            if (completion == CompletionAction::shutdown) quit = true;
            // Comes last because the open above reads `heldShow`; let go any earlier, there would
            // be no show to apply.
            runtime.setOpenSettings(nullptr);
        });
    };
    // These services name no reader queue, so the file is read within the call and the stop is
    // recorded by the time `openShowFile` returns.
    ShowFileCommands withRuntime({
        .show = [this]() -> Settings& { return show; },
        .device = device,
        .storage = storage,
        .network = runtime,
        .backup = runtime,
        .alerts = alerts,
        .panels = panels,
        .pasteboard = pasteboard,
        .display = display,
        .now = [this] { return now; },
    });
    withRuntime.openShowFile("Gala", shows().string());  // missing: nothing happens
    EXPECT_TRUE(runtime.stops.empty());
    writeShowFile("Gala", true);
    show.setNeedsSave(true);  // the show being replaced had edits no file holds
    withRuntime.openShowFile("Gala", shows().string());
    EXPECT_EQ(runtime.stops, (std::vector<Stop>{{CompletionAction::open, true, true}}));
    // The file's show has auto start on, so a false here means that the current show has not been
    // replaced.
    EXPECT_FALSE(show.autoStart());  // not before networking has stopped
    EXPECT_TRUE(show.needsSave());
    main.drain();
    EXPECT_TRUE(show.autoStart());
    EXPECT_FALSE(show.needsSave()) << "the show just opened is its file: no unsaved mark";
    EXPECT_FALSE(runtime.networkStarted());

    alerts.answer("Continue");
    // The opened show left auto start on, so the false after the drain comes from the reset to a
    // new show.
    withRuntime.newShow();
    main.drain();
    EXPECT_FALSE(show.autoStart());
    // Neither stop may carry the shutdown completion, or opening or making a show would end the
    // program.
    EXPECT_FALSE(quit);
}

TEST_F(ShowFileCommandsTest, AFileReadOnItsQueueOpensOnceInUnlessALaterShowWasChosen) {
    // A queue apart from `main`, so the test decides when the file is read and when the result is
    // used. The read runs on `reader` and passes its outcome to `main`, which is why `reader` is
    // drained before `main` throughout.
    dispatch::ManualQueue reader{"reader", clock};
    ShowFileCommands::Services services = commandServices();
    services.reader = &reader;
    services.main = &main;
    ShowFileCommands queued(services);
    writeShowFile("Gala", true);
    queued.openShowFile("Gala", shows().string());
    // Draining `main` alone must change nothing, since the read is still waiting on the other
    // queue.
    main.drain();
    EXPECT_TRUE(network.stops.empty());  // nothing before the file is in
    reader.drain();
    main.drain();
    ASSERT_NE(network.heldShow, nullptr);
    EXPECT_TRUE(network.heldShow->autoStart());
    EXPECT_EQ(network.stops, (std::vector<Stop>{{CompletionAction::open, true, true}}));
    EXPECT_EQ(device.showFileName(), "Gala");

    // A file that is no show says so as before, once read.
    writeFile(shows() / "Garbage.pmf", "not an archive at all");
    queued.openShowFile("Garbage", shows().string());
    reader.drain();
    main.drain();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Could not open this file");

    // New while a file is read: the new show holds, the file is not opened.
    network.stops.clear();
    writeShowFile("Later", false);
    queued.openShowFile("Later", shows().string());
    alerts.answer("Continue");
    // New overtakes the read. When the file's show reaches `main`, a later choice has been made
    // and the result is dropped: the stop of New remains the only one, and the name stays empty
    // instead of becoming "Later".
    queued.newShow();
    reader.drain();
    main.drain();
    EXPECT_EQ(network.stops.size(), 1u);  // the New
    EXPECT_EQ(device.showFileName(), "");
}

// MARK: the backup

TEST_F(ShowFileCommandsTest, AReceivedShowKeepsOnlyAPlainNameAndAFolderThatExistsHere) {
    struct Case {
        std::string_view what;
        std::string directory;
        std::string name;
        std::string expectedDirectory;
        std::string expectedName;
    };
    const std::string here = shows().string();
    // Folder and name are judged separately: a bad one is emptied, and the good one beside it is
    // kept. The strings with a NUL are built with an explicit length, because a plain literal
    // would end at the NUL: "Gala", the NUL and ".pmf" make 4 + 1 + 4 = 9 characters.
    const Case kCases[] = {
        {"plain", here, "Gala 2024-01-31 12-30-45", here, "Gala 2024-01-31 12-30-45"},
        {"none given", "", "", "", ""},
        {"a folder only the primary has", "/primary/only", "Gala", "", "Gala"},
        {"a relative folder", "Shows", "Gala", "", "Gala"},
        {"a folder cut short by NUL", here + std::string(1, '\0') + "/x", "Gala", "", "Gala"},
        {"a path for a name", here, "../../etc/passwd", here, ""},
        {"a slash in the name", here, "a/b", here, ""},
        {"dots in the name", here, "..", here, ""},
        {"NUL in the name", here, std::string("Gala\0.pmf", 9), here, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The device keeps its values from one case to the next, so an empty expectation also
        // proves that the folder or name from the case before was cleared.
        commands.receiveShow(std::make_shared<Settings>(), c.directory, c.name);
        EXPECT_EQ(device.showFileDirectory(), c.expectedDirectory);
        EXPECT_EQ(device.showFileName(), c.expectedName);
    }
    // One stop for each case: a refused folder or name does not refuse the show itself, which is
    // still taken over.
    EXPECT_EQ(network.stops.size(), std::size(kCases));
    EXPECT_EQ(network.stops.back(), (Stop{CompletionAction::open, true, true}));
    EXPECT_TRUE(logged("[File] [Transfer] Gala"));
    EXPECT_TRUE(logged("[File] [Transfer] [Error] The show file name sent by the primary was refused"));
    // A show without a name, given or refused, is said so: no blank line.
    EXPECT_TRUE(logged("[File] [Transfer] Received a show without a file name"));
    EXPECT_FALSE(logged("[File] [Transfer] "));

    // Received from a folder this machine lacks: Save asks where, and the folder of the show
    // before gets nothing.
    commands.receiveShow(std::make_shared<Settings>(), here, "Earlier");
    commands.receiveShow(std::make_shared<Settings>(), "/primary/only", "Gala");
    commands.saveShowFile(false);  // cancelled at the prompt
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Show Name");
    EXPECT_TRUE(showFiles().empty());
}

// Once the program quits, a show made new, opened or received would outlast the quit's stop
// or name a file whose show never arrives: none of them stops anything or touches the device.
TEST_F(ShowFileCommandsTest, WhileTheProgramQuitsNoShowIsMadeOpenedOrReceived) {
    const fs::path file = writeShowFile("Gala", true);
    // A folder and a name that differ from those of the file and the received show, so any write
    // to the device would be seen.
    device.setShowFileDirectory("/before");
    device.setShowFileName("Before");
    network.quitting = true;
    // The answer is scripted so that, if New asks its question, it is confirmed. What holds the
    // command back is then the quit and not a cancel.
    alerts.answer("Continue");
    commands.newShow();
    commands.openShowFile("Gala", shows().string());
    commands.receiveShow(std::make_shared<Settings>(), shows().string(), "Gala");
    EXPECT_TRUE(network.stops.empty());
    EXPECT_EQ(network.openSettingsCalls, 0);
    EXPECT_EQ(device.showFileDirectory(), "/before");
    EXPECT_EQ(device.showFileName(), "Before");
    EXPECT_TRUE(pasteboard.string());
    // Each refusal writes its own line, and the one for Open names the file that was left alone.
    EXPECT_TRUE(logged("[File] [New] No new show was made: Pelomar is quitting"));
    EXPECT_TRUE(logged("[File] [Open] " + file.string() + " was not opened: Pelomar is quitting"));
    EXPECT_TRUE(logged("[File] [Transfer] The show received from the Primary was not applied: Pelomar is quitting"));
}

TEST_F(ShowFileCommandsTest, OnlyAPrimarySendsAndTheMenuAsksFirst) {
    // Both other modes get the same refusal, and it comes in place of the question, so there is
    // nothing to confirm.
    for (RunningMode mode : {RunningMode::backup, RunningMode::single}) {
        network.mode = mode;
        alerts.shown.clear();
        commands.sendShowToBackup(true);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "This device is not a Primary");
        EXPECT_EQ(alerts.shown[0].text, "Only Primary devices can send to Backups.");
    }
    network.mode = RunningMode::primary;
    alerts.shown.clear();
    // No answer is scripted, so the question counts as cancelled and nothing is sent.
    commands.sendShowToBackup(true);  // cancelled
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Send to backup?");
    EXPECT_EQ(alerts.shown[0].text,
              "Sending a show to the backup will overwrite the currently loaded show with this one.");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Send", "Cancel"}));
    EXPECT_TRUE(network.sent.empty());
    // The same call with an answer sends the show once, which shows that the cancel before it left
    // nothing waiting.
    alerts.answer("Send");
    commands.sendShowToBackup(true);
    EXPECT_EQ(network.sent.size(), 1u);
}

}  // namespace
}  // namespace pelomar
