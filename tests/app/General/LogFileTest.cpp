/*
 * Checks how the numbered log files are moved along, both when a run starts and when the current
 * file fills up during one. A test lays out files of chosen sizes, starts the logger, stops it and
 * reads the folder back. The first line of each file acts as its tag, so it can be recognised
 * under its new number. At the start a first file of more than 5,000,000 bytes is moved on, and a
 * smaller one is appended to after a marker line. During a run the limit is kLogRunRotationSize.
 */
#include "app/General/LogFile.h"

#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "support/LogFolderFixture.h"
#include "app/General/Log.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

std::string bytes(std::size_t count) {
    return std::string(count, 'x');
}

// Starts the logger on `folder` and waits for its set-up (rotation, open, header).
void startLogger(const fs::path& folder) {
    makeLogger(folder);
    flushLog();
}

// Flushes first so that waiting lines reach the file before the logger lets go of the folder; the
// tests read the files only after this.
void stopLogger() {
    flushLog();
    makeLogger(std::nullopt);
}

// The log files present, by number, each told by its first line.
std::map<int, std::string> firstLines(const fs::path& folder) {
    std::map<int, std::string> result;
    // Looks one number past the five that are kept, so a sixth file would show up in the result.
    for (int n = 1; n <= 6; ++n) {
        fs::path path = logFilePath(folder, n);
        // A folder standing under a log file's name is passed over like a missing file.
        if (!fs::is_regular_file(path)) continue;
        std::string content = readFile(path);
        // Cut at 40 characters because a file of filler has no early line end: "run1\nxxx" gives
        // "run1", while 5 MB of x gives 40 of them.
        result[n] = content.substr(0, std::min(content.find('\n'), std::size_t{40}));
    }
    return result;
}

TEST(LogRotation, FileNamesAreNumberedPelomarLogs) {
    EXPECT_EQ(logFilePath("/x/Logs", 1), fs::path("/x/Logs/PelomarLog1.log"));
    EXPECT_EQ(logFilePath("/x/Logs", 5), fs::path("/x/Logs/PelomarLog5.log"));
}

TEST(LogRotation, AFileOfExactlyTheLimitIsAppendedToWithTheMarker) {
    TemporaryFolder folder;
    // 4,999,999 filler bytes and the line end make exactly 5,000,000, the largest size still
    // appended to.
    writeFile(logFilePath(folder.path(), 1), bytes(5'000'000 - 1) + "\n");
    startLogger(folder.path());
    systemInfo("next run");
    stopLogger();

    EXPECT_FALSE(fs::exists(logFilePath(folder.path(), 2)));
    std::string content = readFile(logFilePath(folder.path(), 1));
    ASSERT_GT(content.size(), 5'000'000u);
    // Everything past the old size was written by this run, so the marker must be the very first
    // thing there.
    std::string appended = content.substr(5'000'000);
    EXPECT_TRUE(appended.starts_with("Started Pelomar\n")) << appended.substr(0, 80);
    EXPECT_NE(appended.find("> [System] next run\n"), std::string::npos);
}

TEST(LogRotation, OneByteMoreRotatesAndTheNewFileStartsWithoutTheMarker) {
    TemporaryFolder folder;
    writeFile(logFilePath(folder.path(), 1), bytes(5'000'001));
    startLogger(folder.path());
    stopLogger();

    // The unchanged size shows that nothing was added to the file before it was moved.
    EXPECT_EQ(fs::file_size(logFilePath(folder.path(), 2)), 5'000'001u);
    std::string fresh = readFile(logFilePath(folder.path(), 1));
    EXPECT_EQ(fresh.find("Started Pelomar"), std::string::npos);
    EXPECT_NE(fresh.find("Writing log file: "), std::string::npos);
}

TEST(LogRotation, AFullChainKeepsFiveFilesShiftedByOne) {
    TemporaryFolder folder;
    // 5 + 5,000,001 bytes put file 1 over the limit; the other files hold one short line each, so
    // their size plays no part.
    writeFile(logFilePath(folder.path(), 1), "run1\n" + bytes(5'000'001));
    for (int n = 2; n <= 5; ++n) writeFile(logFilePath(folder.path(), n), "run" + std::to_string(n) + "\n");
    startLogger(folder.path());
    stopLogger();

    auto files = firstLines(folder.path());
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[2], "run1");
    EXPECT_EQ(files[3], "run2");
    EXPECT_EQ(files[4], "run3");
    EXPECT_EQ(files[5], "run4");  // the old 5 is gone
    EXPECT_EQ(files[1].find("Started Pelomar"), std::string::npos);
}

TEST(LogRotation, AMissingMiddleFileIsSkipped) {
    TemporaryFolder folder;
    writeFile(logFilePath(folder.path(), 1), "run1\n" + bytes(5'000'001));
    writeFile(logFilePath(folder.path(), 2), "run2\n");
    // With 3 absent, 4 moves to 5, 2 to 3 and 1 to 2, which leaves number 4 free.
    writeFile(logFilePath(folder.path(), 4), "run4\n");
    startLogger(folder.path());
    stopLogger();

    auto files = firstLines(folder.path());
    EXPECT_EQ(files[2], "run1");
    EXPECT_EQ(files[3], "run2");
    EXPECT_EQ(files.count(4), 0u);  // nothing moved into 4
    EXPECT_EQ(files[5], "run4");
}

TEST(LogRotation, TheMarkerAppearsOnlyWhenAnExistingFileIsAppendedTo) {
    TemporaryFolder folder;
    startLogger(folder.path());  // first run: no file yet
    systemInfo("first run");
    stopLogger();
    std::string first = readFile(logFilePath(folder.path(), 1));
    EXPECT_EQ(first.find("Started Pelomar"), std::string::npos);

    startLogger(folder.path());
    systemInfo("second run");
    stopLogger();
    std::string both = readFile(logFilePath(folder.path(), 1));
    // The first run's text must still be there byte for byte, so the second run neither cut nor
    // rewrote it.
    EXPECT_TRUE(both.starts_with(first));
    EXPECT_TRUE(both.substr(first.size()).starts_with("Started Pelomar\n"));
    EXPECT_NE(both.find("> Appending to log file: " + logFilePath(folder.path(), 1).string()), std::string::npos);
}

TEST(LogRotation, FailedRemovalAndMoveAreReportedAtErrorLevelAndTheRestGoesOn) {
    TemporaryFolder folder;
    writeFile(logFilePath(folder.path(), 1), "run1\n" + bytes(5'000'001));
    writeFile(logFilePath(folder.path(), 3), "run3\n");
    // A non-empty folder where log file 5 belongs can be neither removed nor replaced.
    fs::create_directory(logFilePath(folder.path(), 5));
    writeFile(logFilePath(folder.path(), 5) / "keep", "");
    writeFile(logFilePath(folder.path(), 4), "run4\n");
    startLogger(folder.path());
    stopLogger();

    auto files = firstLines(folder.path());
    EXPECT_EQ(files[4], "run3");  // the next file is still moved after 4 could not be
    std::string fresh = readFile(logFilePath(folder.path(), 1));
    EXPECT_NE(fresh.find(" [Error] "), std::string::npos);
    // Both reports are looked for in the new file 1, not in the one that was moved away.
    EXPECT_NE(fresh.find("[107] > Error removing old log file "), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("[116] > Error moving old log file "), std::string::npos) << fresh;
    EXPECT_EQ(files[2], "run1");  // the current file still rotates
}

TEST(LogRotation, AFileThatFillsUpWhileRunningIsRotatedAndTheRunGoesOnInAFreshOne) {
    TemporaryFolder folder;
    // Gives the rotation during the run something to shift: this file must end up as number 3.
    writeFile(logFilePath(folder.path(), 2), "run2\n");
    startLogger(folder.path());
    const std::string line = bytes(64 * 1024);
    // With the limit at 67,108,864 bytes and lines of 65,536 this is 1024 + 1 = 1025 lines, so the
    // text alone passes the limit, even without the date and tags in front of each line.
    const std::size_t count = kLogRunRotationSize / line.size() + 1;
    for (std::size_t i = 0; i < count; ++i) {
        systemInfo(line);
        if (i % 32 == 0) flushLog();  // within what the writer queue takes at once
    }
    systemInfo("after the limit");
    stopLogger();

    const auto full = fs::file_size(logFilePath(folder.path(), 2));
    EXPECT_GT(full, kLogRunRotationSize);
    // The file may overshoot the limit, but by less than two lines, so the size has to be looked
    // at while lines are being written and not only at the next start.
    EXPECT_LT(full, kLogRunRotationSize + 2 * line.size());
    EXPECT_EQ(firstLines(folder.path())[3], "run2");
    const std::string fresh = readFile(logFilePath(folder.path(), 1));
    // Only the few lines that came after the move belong here; a larger file would mean the
    // rotation came too early.
    EXPECT_LT(fresh.size(), 4 * line.size());
    EXPECT_NE(fresh.find("> [System] The log file reached 67,108,864 bytes and was moved to PelomarLog2.log\n"),
              std::string::npos)
        << fresh.substr(0, 2000);
    EXPECT_NE(fresh.find("> Writing log file: "), std::string::npos);
    EXPECT_NE(fresh.find("> [System] after the limit\n"), std::string::npos);
}

}  // namespace
}  // namespace pelomar
