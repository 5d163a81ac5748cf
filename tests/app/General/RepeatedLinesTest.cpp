#include "app/General/RepeatedLines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

class RepeatedLinesTest : public ::testing::Test {
protected:
    void run(dispatch::Duration duration) { dispatch::runFor(clock, {&queue}, duration); }
    std::vector<std::string> taken() { return std::exchange(written, {}); }
    void add(std::string_view subject, std::string line) { lines.add(subject, std::move(line), write); }
    void add(std::string line) { add(line, line); }

    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"repeats", clock};
    std::vector<std::string> written;
    RepeatedLines::Write write = [this](const std::string& line) { written.push_back(line); };
    RepeatedLines lines{queue, [this](const std::string& line) { written.push_back("left out: " + line); }};
};

TEST_F(RepeatedLinesTest, TheFirstLineIsWrittenAtOnceAndTheRepeatsOfItsSecondInOneSummary) {
    add("Connected to Primary");
    EXPECT_EQ(taken(), (std::vector<std::string>{"Connected to Primary"}));
    for (int i = 0; i < 31176; ++i) add("Connected to Primary");
    run(999ms);
    EXPECT_TRUE(taken().empty());
    run(1ms);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Connected to Primary: 31,176 more in the last second"}));

    // Still repeating: the next second counts on, nothing is written at once.
    add("Connected to Primary");
    EXPECT_TRUE(taken().empty());
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Connected to Primary: 1 more in the last second"}));

    // A quiet second ends it without a line; the one after is written again.
    run(1s);
    EXPECT_TRUE(taken().empty());
    add("Connected to Primary");
    EXPECT_EQ(taken(), (std::vector<std::string>{"Connected to Primary"}));
}

TEST_F(RepeatedLinesTest, ALoneLineGetsNoSummary) {
    add("Backup has been restored");
    run(5s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Backup has been restored"}));
}

TEST_F(RepeatedLinesTest, OtherLinesAreNotHeldBackAndEachSubjectIsCountedApart) {
    add("Backup as Master - Request to reset to backup received");
    add("Connected to Primary");
    add("Backup as Master - Request to reset to backup received");
    add("Connected to Primary");
    add("Backup as Master - Request to reset to backup received");
    EXPECT_EQ(taken(), (std::vector<std::string>{"Backup as Master - Request to reset to backup received",
                                                 "Connected to Primary"}));
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Backup as Master - Request to reset to backup received: 2 more in the last second",
                                                 "Connected to Primary: 1 more in the last second"}));
}

// A change line counts under its field, so a value that keeps changing is one line a second
// too, and the summary keeps the last value.
TEST_F(RepeatedLinesTest, LinesOfOneSubjectThatDifferNameTheLastInTheSummary) {
    const std::string field = "[UserInputSystem] Revolve : OffsetRotation";
    add(field, field + " : \"10\"");
    add(field, field + " : \"20\"");
    add(field, field + " : \"30\"");
    add("[UserInputSystem] Revolve : Clockwise", "[UserInputSystem] Revolve : Clockwise : \"true\"");
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{
                           field + " : \"10\"",
                           "[UserInputSystem] Revolve : Clockwise : \"true\"",
                           field + ": 2 more in the last second; the last: " + field + " : \"30\"",
                       }));
}

// A small budget: `burst` bytes, then `rate` a second; each line counts as `measure` says.
struct BudgetRig {
    BudgetRig(std::size_t burst, std::size_t rate, RepeatedLines::Measure measure = {})
        : lines(queue, [this](const std::string& line) { written.push_back("left out: " + line); }, {burst, rate},
                std::move(measure)) {}
    void add(std::string_view subject, std::string line) { lines.add(subject, std::move(line), write); }
    void run(dispatch::Duration duration) { dispatch::runFor(clock, {&queue}, duration); }

    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"repeats", clock};
    std::vector<std::string> written;
    RepeatedLines::Write write = [this](const std::string& line) { written.push_back(line); };
    RepeatedLines lines;
};

// Many subjects cannot flood the log either: past the budget lines are left out, and counted.
TEST(RepeatedLinesBudget, LinesPastTheBudgetAreLeftOutAndCountedOnceASecond) {
    BudgetRig rig(100, 120);
    const std::string ten(10, 'x');  // each line 10 bytes
    for (int i = 0; i < 15; ++i) rig.add(std::to_string(i), ten);
    EXPECT_EQ(rig.written.size(), 10u) << "the burst holds ten";
    rig.run(1s);
    ASSERT_EQ(rig.written.size(), 11u);
    EXPECT_EQ(rig.written.back(), "left out: 5 log lines caused by outside traffic were left out in the last second");

    // A second later the steady rate has filled the burst again, less the 70 bytes of that
    // line: three more are let in.
    rig.written.clear();
    for (int i = 20; i < 30; ++i) rig.add(std::to_string(i), ten);
    EXPECT_EQ(rig.written.size(), 3u);
    rig.run(1s);
    EXPECT_EQ(rig.written.back(), "left out: 7 log lines caused by outside traffic were left out in the last second");
}

TEST(RepeatedLinesBudget, ASummaryThatDoesNotFitIsCountedAsItsLines) {
    BudgetRig rig(30, 0);
    for (int i = 0; i < 8; ++i) rig.add("Connected to Primary", "Connected to Primary");
    rig.run(2s);
    EXPECT_EQ(rig.written, (std::vector<std::string>{
                           "Connected to Primary",
                           "left out: 7 log lines caused by outside traffic were left out in the last second",
                       }));
}

// A log line takes more than its text (date, level, thread): the budget counts what the
// output grows by, the line that says what was left out too.
TEST(RepeatedLinesBudget, CountsWhatEachLineAddsToTheOutputLeftOutLinesIncluded) {
    constexpr std::size_t kDecoration = 40;
    std::size_t grown = 0;
    BudgetRig rig(600, 400, [](std::string_view line) { return line.size() + kDecoration; });
    rig.write = [&](const std::string& line) {
        grown += line.size() + kDecoration;
        rig.written.push_back(line);
    };
    const std::string text(60, 'x');  // 100 bytes with its decorations
    std::size_t offered = 0;
    for (int second = 0; second < 20; ++second) {
        for (int i = 0; i < 50; ++i) rig.add(std::to_string(offered++), text);
        rig.run(1s);
    }
    std::size_t leftOut = 0;
    for (const std::string& line : rig.written) {
        if (!line.starts_with("left out: ")) continue;
        leftOut += 1;
        grown += line.size() - std::string_view("left out: ").size() + kDecoration;
    }
    EXPECT_EQ(leftOut, 20u) << "one a second";
    // The burst and twenty seconds at the rate, and at most the last left-out line beyond.
    EXPECT_LE(grown, 600u + 20 * 400u + 120u);
    EXPECT_GE(grown, 600u + 20 * 400u - 500u) << "the budget is used, not wasted";
    EXPECT_LT(rig.written.size() - leftOut, offered / 5);
}

TEST(RepeatedLinesText, SummariesUseGroupedCountsAndTheSingularForOne) {
    EXPECT_EQ(repeatSummary("Detected Backup as Master", 46081, "Detected Backup as Master"),
              "Detected Backup as Master: 46,081 more in the last second");
    EXPECT_EQ(leftOutSummary(1), "1 log line caused by outside traffic was left out in the last second");
    EXPECT_EQ(leftOutSummary(1234), "1,234 log lines caused by outside traffic were left out in the last second");
}

}  // namespace
}  // namespace pelomar
