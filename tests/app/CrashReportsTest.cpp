/*
 * Starts a separate program that dies of a chosen fault under a fresh data folder, then checks
 * what it left on disk. The fault has to happen in a child, since a fatal signal would end the
 * test program too. crash() spawns and reaps the child, filesIn() finds its report and linesOf()
 * splits it into lines. One test compares the report with the way the child died; the other passes
 * the reports folder to the diagnostics export and looks for the report in the zip.
 */
#include "app/CrashReports.h"

#include <sys/wait.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/DiagnosticsArchive.h"
#include "app/General/ApplicationInfo.h"
#include "app/ShutdownRunner.h"
#include "support/TemporaryFolder.h"
#include "ZipMembers.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// Must equal the code main() in CrashingChild.cpp returns when no crash reports could be
// installed; with another value the tests would fail instead of being skipped.
constexpr int kNoReportsInThisBuild = 77;

struct Ended {
    int pid = -1;
    int status = 0;
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first.
    bool skipped() const { return WIFEXITED(status) && WEXITSTATUS(status) == kNoReportsInThisBuild; }
};

// Runs the crashing program with `dataFolder` as the user's data folder and waits for it.
Ended crash(const fs::path& dataFolder, const std::string& fault) {
    Ended ended;
    ended.pid = spawnProcess({PELOMAR_CRASHING_CHILD, dataFolder.string(), fault});
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning Ended
    // cannot do.
    EXPECT_GT(ended.pid, 0);
    EXPECT_EQ(::waitpid(ended.pid, &ended.status, 0), ended.pid);
    return ended;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // The error_code overloads do not throw: a missing folder gives an empty list, and the
    // caller's size check then fails the test.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    return files;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CrashReports, AFatalSignalWritesAReportAndStillEndsTheProgramByThatSignal) {
    struct Case {
        const char* fault;
        int signal;
        const char* signalLine;
    };
    // Each fault must match a string main() in CrashingChild.cpp compares with; an unknown one
    // makes the child exit with 1, which fails the WIFSIGNALED check.
    const Case cases[] = {
        {"segv", SIGSEGV, "Signal: 11 (SIGSEGV)"},
        {"segv on another thread", SIGSEGV, "Signal: 11 (SIGSEGV)"},
        {"stack overflow", SIGSEGV, "Signal: 11 (SIGSEGV)"},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT)"},
        {"divide by zero", SIGFPE, "Signal: 8 (SIGFPE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        test::TemporaryFolder data;
        const Ended ended = crash(data.path(), c.fault);
        if (ended.skipped()) GTEST_SKIP() << "the sanitizers report these signals themselves";
        ASSERT_TRUE(WIFSIGNALED(ended.status)) << "status " << ended.status;
        EXPECT_EQ(WTERMSIG(ended.status), c.signal);

        const std::vector<fs::path> reports = filesIn(diagnosticReportsLocation(data.path()));
        // Each case has its own data folder, so reports of earlier cases cannot be counted here.
        ASSERT_EQ(reports.size(), 1u);
        const std::string name = reports[0].filename().string();
        EXPECT_TRUE(name.starts_with("Pelomar-")) << name;
        // For process 4321 the name ends in "-4321.crash".
        EXPECT_TRUE(name.ends_with("-" + std::to_string(ended.pid) + ".crash")) << name;

        const std::vector<std::string> lines = linesOf(test::readFile(reports[0]));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "Pelomar");
        EXPECT_EQ(lines[1], "Version: " + applicationShortVersion() + " (" + applicationBuildNumber() + ")");
        EXPECT_EQ(lines[2], "Process: " + std::to_string(ended.pid));
        EXPECT_TRUE(lines[3].starts_with("Started: ")) << lines[3];
        EXPECT_EQ(lines[4], c.signalLine);
        const auto backtrace = std::find(lines.begin(), lines.end(), "Backtrace:");
        ASSERT_NE(backtrace, lines.end());
        EXPECT_TRUE(std::any_of(backtrace + 1, lines.end(),
                                [](const std::string& frame) { return frame.find("crashing_child") != std::string::npos; }))
            << "the frames name the program";
    }
}

TEST(CrashReports, TheDiagnosticsArchiveHoldsTheReport) {
    test::TemporaryFolder data;
    const Ended ended = crash(data.path(), "segv");
    if (ended.skipped()) GTEST_SKIP() << "the sanitizers report these signals themselves";
    const std::vector<fs::path> reports = filesIn(diagnosticReportsLocation(data.path()));
    ASSERT_EQ(reports.size(), 1u);
    const std::string name = reports[0].filename().string();

    const fs::path logs = data / "Storage" / "Logs";
    fs::create_directories(logs);
    test::writeFile(logs / "PelomarLog1.log", "log one\n");
    fs::create_directories(data / "Chosen");
    // The two empty sources are the working copy and the device settings.
    // diagnosticReportsFolder() finds a folder only once it exists, so it is called after the
    // crash.
    const DiagnosticsSources sources{logs, std::nullopt, std::nullopt, diagnosticReportsFolder(data.path()), "Standalone"};
    auto archive = exportDiagnostics(sources, data / "Chosen", std::chrono::system_clock::now(), {});
    ASSERT_TRUE(archive) << archive.error().errorDescription();

    const nlohmann::json listed = test::zipMembers(*archive);
    std::map<std::string, std::string> texts;
    for (const auto& member : listed["members"]) texts[member["name"]] = member["text"];
    // Asserted first, because texts[name] would insert an empty text for a missing member.
    ASSERT_TRUE(texts.contains(name));
    EXPECT_EQ(texts[name], test::readFile(reports[0]));
    EXPECT_TRUE(texts.contains("PelomarLog1.log"));
}

}  // namespace
}  // namespace pelomar
