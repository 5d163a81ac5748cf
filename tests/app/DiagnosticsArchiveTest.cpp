/*
 * Exports a small made-up machine to a zip, reads the zip back and checks what was packed, under
 * which name, and what stays on disk. The fixture builds a fresh tree for each test, and sources()
 * describes it; tests that need a missing or broken input change their own copy of that
 * description. An export puts copies of the other files into the logs folder, packs that folder
 * and then removes its copies, so several tests look at the logs folder afterwards. A fixed local
 * time makes the archive's name predictable.
 */
#include "app/DiagnosticsArchive.h"

#include <ctime>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/TemporaryFolder.h"
#include "ZipMembers.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

// std::tm counts years from 1900 and months from 0, so 2025-01-02 is stored as 125, 0, 2. With
// tm_isdst at -1 mktime works out daylight saving itself, and the hour stays the one asked for. As
// the archive is named by local time too, the expected names hold in any time zone.
std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// A set, because a directory is listed in no particular order. Hidden files and subfolders are
// included, but not what is inside the subfolders.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A machine's files as the export finds them: log files in "Logs", the working copy, the
// device settings, and a reports folder with this program's reports and others.
class DiagnosticsArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(logs());
        // Creates the reports folder as well, as the parent of "Retired".
        fs::create_directories(reports() / "Retired");
        fs::create_directories(chosen());
        writeFile(logs() / "PelomarLog1.log", "log one\n");
        writeFile(logs() / "PelomarLog2.log", "log two\n");
        writeFile(logs() / ".hidden", "hidden\n");
        writeFile(root / "Settings.pmf", "show bytes");
        writeFile(root / "Device.dat", "device bytes");
        writeFile(reports() / "Pelomar-2025-01-02.ips", "ips report");
        writeFile(reports() / "Pelomar_2025.crash", "crash report");
        writeFile(reports() / "Pelomar.diag", "diag report");
        // This file and the next two must stay out of the archive: a wrong extension, another
        // program's name, and a report in a subfolder.
        writeFile(reports() / "Pelomar-notes.txt", "not a report");
        writeFile(reports() / "Other-2025.ips", "another program");
        writeFile(reports() / "Retired" / "Pelomar-old.ips", "in a subfolder");
    }

    fs::path logs() const { return root / "Logs"; }
    fs::path reports() const { return root / "Library" / "Logs" / "DiagnosticReports"; }
    fs::path chosen() const { return root / "Chosen"; }

    DiagnosticsSources sources() const {
        // The order is logs folder, working copy, device settings, reports folder, running mode.
        return {logs(), root / "Settings.pmf", root / "Device.dat", reports(), "Standalone"};
    }

    static nlohmann::json members(const fs::path& archive) { return test::zipMembers(archive); }

    TemporaryFolder root;
    const std::chrono::system_clock::time_point when = localTime(2025, 1, 2, 9, 5, 7);
    std::vector<double> progress;
    // Passed to the export as its progress callback; it keeps each reported fraction for the test
    // to look at.
    ZipProgress record = [this](double fraction) { progress.push_back(fraction); };
};

TEST_F(DiagnosticsArchiveTest, NamesTheArchiveByRunningModeAndLocalTime) {
    EXPECT_EQ(diagnosticsArchiveName("Standalone", when), "PelomarLogsStandalone-2025-01-02-09-05-07.zip");
    // The single-digit month, day, minute and second show that each part is padded to two digits:
    // 3 becomes "03".
    EXPECT_EQ(diagnosticsArchiveName("Primary", localTime(2024, 3, 1, 18, 4, 5)),
              "PelomarLogsPrimary-2024-03-01-18-04-05.zip");
}

TEST_F(DiagnosticsArchiveTest, PacksLogsShowDeviceAndThisProgramsReportsFlat) {
    auto archive = exportDiagnostics(sources(), chosen(), when, record);
    ASSERT_TRUE(archive) << archive.error().errorDescription();
    EXPECT_EQ(*archive, chosen() / "PelomarLogsStandalone-2025-01-02-09-05-07.zip");
    // Comparing the whole folder also shows that no temporary file is left beside the archive.
    EXPECT_EQ(namesIn(chosen()), std::set<std::string>{"PelomarLogsStandalone-2025-01-02-09-05-07.zip"});

    const auto listed = members(*archive);
    EXPECT_TRUE(listed["intact"]);
    std::map<std::string, std::string> texts;
    for (const auto& member : listed["members"]) {
        EXPECT_TRUE(member["deflated"]) << member["name"];
        EXPECT_FALSE(member["encrypted"]) << member["name"];
        texts[member["name"]] = member["text"];
    }
    // Eight of the eleven files written by SetUp, under bare names without their folders. The
    // whole map is compared, so an unexpected member fails the test just as a missing one does.
    const std::map<std::string, std::string> expected{
        {".hidden", "hidden\n"},
        {"Device.dat", "device bytes"},
        {"Pelomar-2025-01-02.ips", "ips report"},
        {"Pelomar.diag", "diag report"},
        {"PelomarLog1.log", "log one\n"},
        {"PelomarLog2.log", "log two\n"},
        {"Pelomar_2025.crash", "crash report"},
        {"Settings.pmf", "show bytes"},
    };
    EXPECT_EQ(texts, expected);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(DiagnosticsArchiveTest, RemovesItsCopiesAfterASuccessfulExport) {
    // Was in the logs folder before the export and is no log by its name. It must survive, so the
    // clean-up may remove only what the export itself copied in.
    writeFile(logs() / "notes.txt", "left by the operator");
    ASSERT_TRUE(exportDiagnostics(sources(), chosen(), when, record));
    EXPECT_EQ(namesIn(logs()), (std::set<std::string>{".hidden", "PelomarLog1.log", "PelomarLog2.log", "notes.txt"}));
}

TEST_F(DiagnosticsArchiveTest, WithoutAWorkingCopyPacksTheRest) {
    DiagnosticsSources without = sources();
    // These sources are optional: an empty one is left out and the export still succeeds. The logs
    // folder is different, as its absence is an error.
    without.workingCopy.reset();
    without.reportsFolder.reset();
    auto archive = exportDiagnostics(without, chosen(), when, record);
    ASSERT_TRUE(archive);
    const auto listed = members(*archive);
    std::set<std::string> names;
    for (const auto& member : listed["members"]) names.insert(member["name"]);
    EXPECT_EQ(names, (std::set<std::string>{".hidden", "Device.dat", "PelomarLog1.log", "PelomarLog2.log"}));
}

TEST_F(DiagnosticsArchiveTest, TwoExportsInOneSecondLeaveOneArchiveTheLaterOne) {
    ASSERT_TRUE(exportDiagnostics(sources(), chosen(), when, record));
    // The same time gives the same archive name; the changed log text tells which of the two
    // exports the remaining archive came from.
    writeFile(logs() / "PelomarLog1.log", "log one, later\n");
    auto archive = exportDiagnostics(sources(), chosen(), when, record);
    ASSERT_TRUE(archive);
    EXPECT_EQ(namesIn(chosen()).size(), 1u);
    const auto listed = members(*archive);
    // Without this flag the loop would pass when the log is missing from the archive altogether.
    bool found = false;
    for (const auto& member : listed["members"]) {
        if (member["name"] != "PelomarLog1.log") continue;
        found = true;
        EXPECT_EQ(member["text"], "log one, later\n");
    }
    EXPECT_TRUE(found);
}

TEST_F(DiagnosticsArchiveTest, AReportLeftByAFailedExportIsPackedButNotRemoved) {
    // Has the name of a report that the export would copy in. The file already there is neither
    // overwritten nor deleted, while the copy of "Pelomar_2025.crash" made by this run is gone
    // afterwards.
    writeFile(logs() / "Pelomar.diag", "an earlier copy");
    ASSERT_TRUE(exportDiagnostics(sources(), chosen(), when, record));
    EXPECT_EQ(readFile(logs() / "Pelomar.diag"), "an earlier copy");
    EXPECT_FALSE(fs::exists(logs() / "Pelomar_2025.crash"));
}

TEST_F(DiagnosticsArchiveTest, FailuresAreReportedAndLeaveNoArchive) {
    {
        SCOPED_TRACE("no logs folder");
        DiagnosticsSources none = sources();
        none.logsFolder.reset();
        auto result = exportDiagnostics(none, chosen(), when, record);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DiagnosticsError::Kind::noLogsFolder);
    }
    {
        SCOPED_TRACE("the logs folder cannot be listed");
        DiagnosticsSources broken = sources();
        // Listing a regular file as a directory fails, which gives an error that does not depend
        // on access rights.
        broken.logsFolder = root / "Settings.pmf";  // a file, not a folder
        auto result = exportDiagnostics(broken, chosen(), when, record);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DiagnosticsError::Kind::listingFailed);
    }
    {
        SCOPED_TRACE("the chosen folder is gone");
        auto result = exportDiagnostics(sources(), root / "Gone", when, record);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, DiagnosticsError::Kind::packingFailed);
        EXPECT_NE(result.error().errorDescription().find("could not be written"), std::string::npos);
        // The export does not create a missing target folder.
        EXPECT_FALSE(fs::exists(root / "Gone"));
        // The copies stay for the next export.
        EXPECT_TRUE(fs::exists(logs() / "Settings.pmf"));
    }
    // The first two failures were aimed at the chosen folder, so nothing may have been left there,
    // not even a partial archive.
    EXPECT_TRUE(namesIn(chosen()).empty());
}

TEST_F(DiagnosticsArchiveTest, FindsTheReportsFolderOnlyWhenItExists) {
    EXPECT_EQ(diagnosticReportsFolder(root / "Library"), reports());
    EXPECT_FALSE(diagnosticReportsFolder(root / "Nowhere"));
    EXPECT_FALSE(diagnosticReportsFolder(std::nullopt));
}

}  // namespace
}  // namespace pelomar
