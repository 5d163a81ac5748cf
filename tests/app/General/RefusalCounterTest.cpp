/*
 * Tests how RefusalCounter turns refusals into reports: a subject's first refusal is reported
 * during the call, and repeats are held back and reported as one count when the second ends. Time
 * is manual, so a test refuses, moves the clock with run(), which also drives the counter's queue,
 * and then compares the reports collected so far. A second without repeats gives no report and
 * makes the subject's next refusal a first one again. The last test checks the wording of the
 * summary line on its own.
 */
#include "app/General/RefusalCounter.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// Each report as "<subject> first|<count> <reason>".
class RefusalCounterTest : public ::testing::Test {
protected:
    void run(dispatch::Duration duration) { dispatch::runFor(clock, {&queue}, duration); }
    // Leaves the list empty, so each expectation sees only the reports made since the previous
    // call.
    std::vector<std::string> taken() { return std::exchange(reports, {}); }

    // Declaration order matters: the queue is built on the clock, and the counter on the queue and
    // a callback that writes to `reports`, so the counter must come last and is destroyed first.
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"reports", clock};
    std::vector<std::string> reports;
    RefusalCounter counter{queue, [this](const RefusalReport& r) {
                               reports.push_back(r.subject + " " + (r.first ? std::string("first") : std::to_string(r.count)) +
                                                 " " + r.lastReason);
                           }};
};

TEST_F(RefusalCounterTest, ALoneRefusalIsReportedAtOnceAndAQuietSecondEndsTheCount) {
    counter.refuse("PosiStageNet 2", "short");
    EXPECT_EQ(taken(), (std::vector<std::string>{"PosiStageNet 2 first short"}));
    run(1s);
    EXPECT_TRUE(taken().empty());
    counter.refuse("PosiStageNet 2", "again");
    EXPECT_EQ(taken(), (std::vector<std::string>{"PosiStageNet 2 first again"}));
}

TEST_F(RefusalCounterTest, AFloodGivesOneReportASecondWithTheCountAndTheLastReason) {
    counter.refuse("STS", "reason 0");
    // The first refusal has its own report and stays out of the count: 5001 calls give "first" and
    // then 5000.
    for (int i = 1; i <= 5000; ++i) counter.refuse("STS", "reason " + std::to_string(i));
    EXPECT_EQ(taken(), (std::vector<std::string>{"STS first reason 0"}));
    // One millisecond short of the second, to pin down the moment the summary is due.
    run(999ms);
    EXPECT_TRUE(taken().empty());
    run(1ms);
    EXPECT_EQ(taken(), (std::vector<std::string>{"STS 5000 reason 5000"}));

    // Still flooding: the next second counts on, and nothing is reported at once.
    for (int i = 0; i < 3; ++i) counter.refuse("STS", "more " + std::to_string(i));
    EXPECT_TRUE(taken().empty());
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"STS 3 more 2"}));

    // A quiet second ends it without a report; the refusal after is news again.
    run(1s);
    EXPECT_TRUE(taken().empty());
    counter.refuse("STS", "late");
    EXPECT_EQ(taken(), (std::vector<std::string>{"STS first late"}));
}

// Its lines are one a second already: outside traffic's repeats do not count them again.
TEST(RefusalCounterReports, AreWrittenAsTheyComeUnderPeerTraffic) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"reports", clock};
    std::vector<bool> counted;
    RefusalCounter counter{queue, [&counted](const RefusalReport&) { counted.push_back(PeerTraffic::active()); }};
    // The scope is open around refuse(), yet the callback must see it inactive; it must be active
    // again once refuse() returns.
    const PeerTraffic peer;
    counter.refuse("OSC", "Unknown Pelomar OSC/pelomar/x");
    EXPECT_EQ(counted, std::vector<bool>{false});
    EXPECT_TRUE(PeerTraffic::active());
}

TEST_F(RefusalCounterTest, SubjectsAreCountedApart) {
    counter.refuse("PRG", "a");
    counter.refuse("Foy", "b");
    counter.refuse("PRG", "c");
    EXPECT_EQ(taken(), (std::vector<std::string>{"PRG first a", "Foy first b"}));
    // "Foy" had no repeat, so its second ends silently while "PRG" reports the one it held back.
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"PRG 1 c"}));
}

TEST_F(RefusalCounterTest, RefusalsFromManyThreadsAreAllCounted) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) counter.refuse("Simotion (Stage Tech)", "bad");
        });
    // The clock stands still until every thread has joined, so all 4000 refusals fall in one
    // second: one is reported at once, 3999 are counted.
    for (std::thread& thread : threads) thread.join();
    run(1s);
    EXPECT_EQ(taken(), (std::vector<std::string>{"Simotion (Stage Tech) first bad", "Simotion (Stage Tech) 3999 bad"}));
}

TEST(RefusalCounter, WhatIsCountedWhenItGoesIsNeverReported) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"reports", clock};
    int reports = 0;
    {
        RefusalCounter counter(queue, [&reports](const RefusalReport&) { ++reports; });
        counter.refuse("OSC input", "a");
        counter.refuse("OSC input", "b");
    }
    // The queue runs on after the counter is gone: the repeat "b" must stay unreported, leaving
    // the one report made for "a".
    dispatch::runFor(clock, {&queue}, 2s);
    EXPECT_EQ(reports, 1);
}

TEST(RefusalCounter, SummaryGroupsTheCountAndNamesTheLastReason) {
    struct Case {
        std::uint64_t count;
        std::string_view text;
    };
    // Covers the singular, the last count without a separator (999), the first with one (1,000)
    // and one with two.
    constexpr Case kCases[] = {
        {1, "PosiStageNet 2: 1 datagram refused in the last second; the last: short"},
        {999, "PosiStageNet 2: 999 datagrams refused in the last second; the last: short"},
        {1000, "PosiStageNet 2: 1,000 datagrams refused in the last second; the last: short"},
        {48211, "PosiStageNet 2: 48,211 datagrams refused in the last second; the last: short"},
        {1234567, "PosiStageNet 2: 1,234,567 datagrams refused in the last second; the last: short"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(refusalSummary({"PosiStageNet 2", c.count, "short", false}, "datagram", "datagrams"), c.text);
    }
}

}  // namespace
}  // namespace pelomar
