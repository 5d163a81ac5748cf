/*
 * Checks the two places a line can go: the log file, written by the category functions, and the
 * console, where a Log object passes lines to its delegate. The file tests write through the real
 * logger into a temporary folder and read the result back. The console tests drive a Log by hand:
 * adding a line queues work on one queue, which stamps the time and passes the line to the main
 * queue, which calls the delegate. Nothing arrives until both are drained in that order. Inside a
 * PeerTraffic scope both outputs hold back repeated lines, and the file also keeps to a byte
 * budget.
 */
#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "app/General/PeerTraffic.h"
#include "app/General/RepeatedLines.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/LogFolderFixture.h"
#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using test::LogFolderFixture;

// One category function with the level, the number and the prefix its line must show. The prefix
// includes the brackets and the space after them.
struct CategoryCase {
    std::string_view name;
    void (*write)(std::string_view);
    std::string_view level;
    std::string_view number;
    std::string_view prefix;
};

// The two network functions share a prefix, so only level and number tell their lines apart.
const CategoryCase kCategories[] = {
    {"networkInfo", networkInfo, "Info", "194", "[Network] "},
    {"networkError", networkError, "Error", "198", "[Network] "},
    {"systemInfo", systemInfo, "Info", "219", "[System] "},
    {"fileInfo", fileInfo, "Info", "227", "[File] "},
    {"debugInfo", debugInfo, "Info", "232", "[Debug] "},
    {"userInfo", userInfo, "Info", "271", "[User] "},
    {"settingsInfo", settingsInfo, "Info", "361", "[Settings] "},
};

TEST(LogFileLine, EachCategoryWritesDateLevelThreadNumberAndPrefixedMessage) {
    LogFolderFixture log;
    for (const CategoryCase& c : kCategories) {
        SCOPED_TRACE(c.name);
        c.write("Loaded 12 Conversions");
        // The brackets have to be escaped in the expression, so only the word is taken from the
        // prefix: "[Network] " has 10 characters, and 7 from position 1 on are Network.
        std::string expected = "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[" + std::string(c.level) +
                               "\\] \\[main\\] \\[" + std::string(c.number) + "\\] > \\[" +
                               std::string(c.prefix.substr(1, c.prefix.size() - 3)) +
                               "\\] Loaded 12 Conversions$";
        EXPECT_TRUE(std::regex_match(log.lastLine(), std::regex(expected))) << log.lastLine();
    }
}

TEST(LogFileLine, ThreadDecorationNamesQueueThenThreadNameThenAddress) {
    LogFolderFixture log;

    dispatch::SerialQueue queue("com.brenholt.Pelomar.coordinateOutputQueue");
    // sync waits for the block, so the line has been handed in before lastLine looks for it.
    queue.sync([] { systemInfo("on a queue"); });
    EXPECT_NE(log.lastLine().find(" [Info] [com.brenholt.Pelomar.coordinateOutputQueue] [219] > [System] on a queue"),
              std::string::npos)
        << log.lastLine();

    std::thread named([] {
        // Linux takes thread names of at most 15 characters and refuses longer ones, so the name
        // must stay short to show up in the line.
        pthread_setname_np(pthread_self(), "oscReceiver");
        systemInfo("on a named thread");
    });
    named.join();
    EXPECT_NE(log.lastLine().find(" [Info] [oscReceiver] [219] > "), std::string::npos) << log.lastLine();

    std::thread unnamed([] {
        // A new thread on Linux inherits the name of the one that made it; the name has to be
        // emptied for the line to fall back to the address.
        pthread_setname_np(pthread_self(), "");
        systemInfo("on a plain thread");
    });
    unnamed.join();
    EXPECT_TRUE(std::regex_search(log.lastLine(), std::regex(" \\[Info\\] \\[0x[0-9a-f]+\\] \\[219\\] > ")))
        << log.lastLine();
}

TEST(LogFileLine, KeepsTheOrderLinesWereHandedIn) {
    LogFolderFixture log;
    for (int i = 0; i < 200; ++i) fileInfo(std::to_string(i));
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 200u);
    // Counts from the end, because the logger's own opening lines come before these 200.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(messages[messages.size() - 200 + i], "[File] " + std::to_string(i));
}

TEST(LogFileLine, WithoutALogsFolderLinesAreDropped) {
    test::TemporaryFolder root;
    makeLogger(std::nullopt);
    systemInfo("nowhere");
    // Must return even though there is no file to wait for.
    flushLog();
    EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST(LogFileLine, AFloodOfLinesIsWrittenOrCountedNeverLostUnsaid) {
    LogFolderFixture log;
    // Handed in without a flush in between, so the writer may fall behind. How many lines are
    // dropped depends on the machine, and the test therefore checks only the sum.
    constexpr int kLines = 30000;
    std::thread writer([] {
        for (int i = 0; i < kLines; ++i) networkError("flood " + std::to_string(i));
    });
    writer.join();
    std::uint64_t written = 0;
    std::uint64_t counted = 0;
    // Takes both the singular, "1 log line was", and the plural, "1,234 log lines were".
    const std::regex dropped("^\\[System\\] \\[Error\\] ([0-9,]+) log lines? (was|were) dropped: the log file could not keep up$");
    for (const std::string& message : log.messages()) {
        std::smatch match;
        if (message.starts_with("[Network] flood ")) {
            ++written;
        } else if (std::regex_match(message, match, dropped)) {
            std::string digits = match[1];
            // The count is grouped by thousands, and stoull would stop at the first comma and read
            // 1,234 as 1.
            std::erase(digits, ',');
            // Lines can be dropped in several stretches, each with its own report, so the counts
            // are added up.
            counted += std::stoull(digits);
        }
    }
    EXPECT_EQ(written + counted, static_cast<std::uint64_t>(kLines)) << written << " written, " << counted << " counted";
}

// Compares whole messages, so a line that goes on after the same words is not counted.
std::size_t countOf(const std::vector<std::string>& messages, std::string_view message) {
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

// A partner sending as fast as it can: each line once, the rest counted (RepeatedLines sums
// them up when the second ends); outside traffic's scope nothing is held back.
TEST(LogFileLine, UnderPeerTrafficARepeatedLineIsWrittenOnce) {
    LogFolderFixture log;
    {
        const PeerTraffic peer;
        for (int i = 0; i < 1000; ++i) {
            networkInfo("Backup as Master - Request to reset to backup received");
            networkInfo("Connected to Primary");
        }
        // A scope inside another changes nothing: the line below is still held back as a repeat.
        const PeerTraffic nested;
        networkInfo("Connected to Primary");
    }
    EXPECT_FALSE(PeerTraffic::active());
    networkInfo("Connected to Primary");
    networkInfo("Connected to Primary");
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(countOf(messages, "[Network] Backup as Master - Request to reset to backup received"), 1u);
    // One from the 1001 calls under traffic and both of those made after the scopes ended.
    EXPECT_EQ(countOf(messages, "[Network] Connected to Primary"), 3u);
}

// However many different lines outside traffic makes, the file grows by no more than the
// budget allows for the time they took, each line counted with its date, level and thread.
TEST(LogFileLine, UnderPeerTrafficTheFileGrowsByNoMoreThanTheBudget) {
    LogFolderFixture log;
    const std::filesystem::path file = log.folder() / "PelomarLog1.log";
    // The opening lines must be in the file before its size is taken, or they would count as
    // growth.
    flushLog();
    const std::uintmax_t before = std::filesystem::file_size(file);
    const auto start = std::chrono::steady_clock::now();
    {
        const PeerTraffic peer;
        for (int i = 0; i < 40000; ++i) {
            // Dividing by 256 and taking the rest gives each i its own address, up to 156.63 for
            // 39,999. No line repeats another, so only the budget can hold them back.
            networkInfo("Refused a heartbeat from 198.18." + std::to_string(i / 256) + "." + std::to_string(i % 256));
            if (i % 1000 == 0) flushLog();  // within what the writer queue holds
        }
    }
    flushLog();
    // Measured after the last flush, so the time includes the writing and the allowance of bytes
    // per second covers the whole run.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uintmax_t grown = std::filesystem::file_size(file) - before;
    const RepeatedLines::Budget budget = RepeatedLines::kBudget;
    // One line saying what was left out may go past it.
    EXPECT_LE(static_cast<double>(grown), static_cast<double>(budget.burstBytes) + elapsed * budget.bytesPerSecond + 200)
        << "in " << elapsed << " s";
    // The lower bound keeps the test from passing when hardly anything was written: at least nine
    // tenths of the burst must have been used.
    EXPECT_GT(grown, budget.burstBytes * 9 / 10) << "the flood reached the budget";
}

TEST(LogsFolder, IsCreatedInsideTheStorageFolderAndAbsentWithoutOne) {
    test::TemporaryFolder root;
    EXPECT_EQ(logsFolderURL(root.path()), root / "Logs");
    EXPECT_TRUE(std::filesystem::is_directory(root / "Logs"));
    EXPECT_EQ(logsFolderURL(root.path()), root / "Logs");  // existing folder

    EXPECT_EQ(logsFolderURL(std::nullopt), std::nullopt);

    test::TemporaryFolder blocked;
    test::writeFile(blocked / "Logs", "a file, not a folder");
    // A plain file already has the name, so the folder cannot be made and the result is empty.
    EXPECT_EQ(logsFolderURL(blocked.path()), std::nullopt);
    // Only the last folder is created; a storage folder that does not exist itself is not made
    // along the way.
    EXPECT_EQ(logsFolderURL(blocked / "missing" / "parent"), std::nullopt);
}

// MARK: console

struct RecordingLogDelegate : LogDelegate {
    void logAdded(const std::string& line) override {
        // Asked during the call, since afterwards nothing would tell which queue it came on. Entry
        // i belongs to line i.
        onMain.push_back(dispatch::mainQueue().isCurrent());
        lines.push_back(line);
    }
    std::vector<std::string> lines;
    std::vector<bool> onMain;
};

// Gives each test a Log of its own with a fixed clock and two queues that run only when drained,
// so the tests can look at the state between formatting and delivery.
class LogConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { dispatch::setMainQueue(&main); }
    void TearDown() override {
        // Whatever still waits is delivered while the main queue is set and the members are alive.
        deliver();
        dispatch::setMainQueue(nullptr);
    }

    // 14:03:27.512 local time today.
    static std::chrono::system_clock::time_point fixedTime() {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        local.tm_hour = 14;
        local.tm_min = 3;
        local.tm_sec = 27;
        // Lets mktime work out whether summer time applies at 14:03, as the flag taken from the
        // present moment could be wrong on the day the clocks change.
        local.tm_isdst = -1;
        // from_time_t is given whole seconds only, so the milliseconds are added afterwards.
        return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(512);
    }

    // In this order because draining addQueue is what puts the lines on main; the other way round
    // they would be left waiting there.
    void deliver() {
        addQueue.drain();
        main.drain();
    }

    dispatch::ManualQueue main{"main"};
    dispatch::ManualQueue addQueue{"com.brenholt.Pelomar.logAddQueue"};
    // Declared after the queue it uses, so it is built later and destroyed earlier than that
    // queue.
    Log log{addQueue, fixedTime};
    std::shared_ptr<RecordingLogDelegate> delegate = std::make_shared<RecordingLogDelegate>();
};

TEST_F(LogConsoleTest, StampsTheTimeOfDayAndDeliversOnTheMainQueueInOrder) {
    log.setDelegate(delegate);
    log.add("Output Started");
    log.add("Output Ended");

    addQueue.drain();
    EXPECT_TRUE(delegate->lines.empty());  // formatted, not yet handed over
    main.drain();

    EXPECT_EQ(delegate->lines, (std::vector<std::string>{"[14:03:27.512] Output Started\n",
                                                         "[14:03:27.512] Output Ended\n"}));
    EXPECT_EQ(delegate->onMain, (std::vector<bool>{true, true}));
}

TEST_F(LogConsoleTest, DropsLinesWithoutADelegateOrAfterItIsGone) {
    // Dropped for good: the line does not turn up when a delegate is set later.
    log.add("before the window loads");
    deliver();

    log.setDelegate(delegate);
    log.add("seen");
    deliver();

    std::weak_ptr<RecordingLogDelegate> weak = delegate;
    // A copy, as the recorder is about to be destroyed.
    auto lines = delegate->lines;
    log.add("after the window closed");
    // Gives up the test's only owning pointer while a line is under way. That the weak one then
    // expires shows that the log does not keep its delegate alive.
    delegate.reset();
    deliver();

    EXPECT_EQ(lines, (std::vector<std::string>{"[14:03:27.512] seen\n"}));
    EXPECT_TRUE(weak.expired());
}

TEST_F(LogConsoleTest, LinesPastTheBoundAreDroppedAndCountedOnceTheMainQueueCatchesUp) {
    log.setDelegate(delegate);
    // 300 more than may wait, and main is not drained in between, so exactly the last 300 are
    // refused.
    const std::size_t added = Log::kMaxWaitingLines + 300;
    for (std::size_t i = 0; i < added; ++i) log.add("line " + std::to_string(i));
    addQueue.drain();
    EXPECT_EQ(main.pendingCount(), Log::kMaxWaitingLines);
    main.drain();

    ASSERT_EQ(delegate->lines.size(), Log::kMaxWaitingLines + 1);
    // The report is delivered when half of the waiting lines are through, between line half - 1
    // and line half. It comes on top of the lines that were kept, which makes the total
    // kMaxWaitingLines + 1.
    const std::size_t half = Log::kMaxWaitingLines / 2;
    EXPECT_EQ(delegate->lines[half - 1], "[14:03:27.512] line " + std::to_string(half - 1) + "\n");
    EXPECT_EQ(delegate->lines[half], "[14:03:27.512] [Error] 300 log lines were dropped: the log console could not keep up\n");
    EXPECT_EQ(delegate->lines.back(), "[14:03:27.512] line " + std::to_string(Log::kMaxWaitingLines - 1) + "\n");

    // Caught up: the next line is taken again.
    log.add("after");
    deliver();
    EXPECT_EQ(delegate->lines.back(), "[14:03:27.512] after\n");
}

TEST_F(LogConsoleTest, OneLongLineCountsByItsSize) {
    log.setDelegate(delegate);
    // Fills the byte bound exactly and is still taken; the next line is refused although only one
    // is waiting.
    log.add(std::string(Log::kMaxWaitingBytes, 'x'));
    log.add("too much");
    deliver();
    ASSERT_EQ(delegate->lines.size(), 2u);
    EXPECT_EQ(delegate->lines[1], "[14:03:27.512] [Error] 1 log line was dropped: the log console could not keep up\n");
}

TEST_F(LogConsoleTest, LinesWhoseMainQueueWentAreNoLongerCounted) {
    log.setDelegate(delegate);
    {
        dispatch::ManualQueue gone{"a test's main queue"};
        dispatch::setMainQueue(&gone);
        for (std::size_t i = 0; i < Log::kMaxWaitingLines; ++i) log.add("never seen");
        addQueue.drain();
        // Put back before gone is destroyed, so the main queue never refers to a dead object. The
        // lines on gone are destroyed without having run; if they still counted as waiting, the
        // bound would be reached and "seen" would be dropped.
        dispatch::setMainQueue(&main);
    }
    log.add("seen");
    deliver();
    EXPECT_EQ(delegate->lines, (std::vector<std::string>{"[14:03:27.512] seen\n"}));
}

TEST_F(LogConsoleTest, CategoryLinesNeverReachTheConsole) {
    LogFolderFixture file;
    log.setDelegate(delegate);
    systemInfo("file only");
    deliver();
    EXPECT_TRUE(delegate->lines.empty());
}

// What a state change or an error of an input, an output or a link says on the console is
// in the log file too, errors at error level.
TEST_F(LogConsoleTest, NetworkLinesReachTheConsoleAndTheLogFile) {
    LogFolderFixture file;
    // networkLine writes to the shared console and not to this fixture's log, so the delegate is
    // set there and must be removed again below.
    Log::shared().setDelegate(delegate);
    networkLine("Receiving sACN on eth0");
    // The level follows from the text: this line, with FAILED at its end, and the next, with
    // [Error] at its start, go to the file as errors under number 198, the first one as
    // information under 194.
    networkLine("Ready to output on eth0 | FAILED");
    networkLine("[Error] Unknown Pelomar OSC /pelomar/x/y/z");
    // The shared console formats on a queue of its own; drained too early, main could still be
    // empty.
    Log::shared().waitForAddedLines();
    main.drain();
    Log::shared().setDelegate({});
    ASSERT_EQ(delegate->lines.size(), 3u);
    EXPECT_NE(delegate->lines[2].find("] [Error] Unknown Pelomar OSC /pelomar/x/y/z"), std::string::npos);
    const std::vector<std::string> lines = file.lines();
    ASSERT_GE(lines.size(), 3u);
    const std::vector<std::string> last(lines.end() - 3, lines.end());
    EXPECT_NE(last[0].find("[Info] [main] [194] > [Network] Receiving sACN on eth0"), std::string::npos) << last[0];
    EXPECT_NE(last[1].find("[Error] [main] [198] > [Network] Ready to output on eth0 | FAILED"), std::string::npos)
        << last[1];
    EXPECT_NE(last[2].find("[Error] [main] [198] > [Network] [Error] Unknown Pelomar OSC /pelomar/x/y/z"),
              std::string::npos)
        << last[2];
}

TEST_F(LogConsoleTest, UnderPeerTrafficARepeatedLineIsAddedOnceAndSummedUpWhenItsSecondEnds) {
    dispatch::ManualClock clock;
    // A queue on a hand-moved clock, so the second ends only when the test lets it.
    dispatch::ManualQueue timed{"com.brenholt.Pelomar.logAddQueue", clock};
    Log console{timed, fixedTime};
    console.setDelegate(delegate);
    {
        const PeerTraffic peer;
        for (int i = 0; i < 3; ++i) console.add("Connected to Primary");
        console.add("Backup has been restored");
    }
    // Outside the scope, so it is delivered at once and is not added to the count of repeats.
    console.add("Connected to Primary");
    timed.drain();
    main.drain();
    EXPECT_EQ(delegate->lines, (std::vector<std::string>{"[14:03:27.512] Connected to Primary\n",
                                                         "[14:03:27.512] Backup has been restored\n",
                                                         "[14:03:27.512] Connected to Primary\n"}));
    dispatch::runFor(clock, {&timed}, 1s);
    main.drain();
    ASSERT_EQ(delegate->lines.size(), 4u);
    // Three were added under traffic and one was delivered, which leaves 2. The line about the
    // backup came only once and gets no sum.
    EXPECT_EQ(delegate->lines.back(), "[14:03:27.512] Connected to Primary: 2 more in the last second\n");
}

TEST_F(LogConsoleTest, StartupBannerNamesTheVersionAndEndsWithTheYear) {
    log.setDelegate(delegate);
    log.logStartupBanner();
    deliver();

    // The year comes from the same fixed time the log was given, so a change of year during the
    // run matters little.
    std::time_t now = std::chrono::system_clock::to_time_t(fixedTime());
    std::tm local{};
    localtime_r(&now, &local);
    ASSERT_EQ(delegate->lines.size(), 2u);
    // The version macro must be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(delegate->lines[0], "[14:03:27.512] Brenholt Pelomar " PELOMAR_TEST_VERSION "\n");
    EXPECT_TRUE(delegate->lines[1].ends_with(std::to_string(local.tm_year + 1900) + "\n")) << delegate->lines[1];
}

}  // namespace
}  // namespace pelomar
