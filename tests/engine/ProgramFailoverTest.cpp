// A primary and a backup, each the built program in its own network namespace, joined by a
// veth pair: once they hear each other, the primary is killed, and the backup's sACN takes
// over. The test measures how long that takes on the wire and prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "SACNCapture.h"
#include "support/NetworkNamespace.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Arrivals = test::SACNCapture::Arrivals;

// Levels from `address`, the first slot set.
bool levelsFrom(const test::SACNCapture::Arrival& a, const std::string& address) {
    return a.from == address && test::SACNCapture::carriesLevels(a) && a.packet[126] != 0;
}

// Seconds from the kill to the backup's first levels on the wire.
void measureTakeover(bool fast, double& seconds) {
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;

    test::TemporaryFolder primaryHome, backupHome;
    test::writeWorkingCopy(test::storageFolder(primaryHome.path()));
    test::writeWorkingCopy(test::storageFolder(backupHome.path()));
    test::writeDevice(primaryHome.path(), RunningMode::primary, pair->address(1), "Primary", fast);
    test::writeDevice(backupHome.path(), RunningMode::backup, pair->address(0), "Backup", fast);

    // The levels of both, as they arrive on the primary's side of the wire.
    pair->enter(0);
    test::SACNCapture capture;
    ASSERT_TRUE(capture.start(pair->interfaceName(0), test::kUniverse));
    auto primary = std::make_unique<test::Program>(primaryHome.path());
    pair->enter(1);
    test::Program backup(backupHome.path());
    pair->leave();
    ASSERT_TRUE(primary->started() && backup.started());

    // Both up, the backup tracking its primary, the primary's levels on the wire.
    const auto until = Clock::now() + 90s;
    while (!test::logSays(backupHome.path(), "Connected to Primary") && Clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(test::logSays(backupHome.path(), "Connected to Primary"))
        << "backup log:\n" << test::programLog(backupHome.path());
    ASSERT_TRUE(capture.waitFor(60s, [&](const Arrivals& arrivals) {
        return std::any_of(arrivals.begin(), arrivals.end(), [&](const auto& a) { return levelsFrom(a, pair->address(0)); });
    })) << "no levels from the primary";
    std::this_thread::sleep_for(1s);
    const Arrivals tracking = capture.arrivals();
    EXPECT_TRUE(std::none_of(tracking.begin(), tracking.end(), [&](const auto& a) { return levelsFrom(a, pair->address(1)); }))
        << "a tracking backup sent levels";

    const Clock::time_point killed = Clock::now();
    primary->killNow();
    std::optional<Clock::time_point> takeover;
    capture.waitFor(20s, [&](const Arrivals& arrivals) {
        for (const auto& a : arrivals)
            if (levelsFrom(a, pair->address(1)) && a.at > killed) takeover = a.at;
        return takeover.has_value();
    });
    ASSERT_TRUE(takeover) << "the backup never took over; its log:\n"
                          << test::programLog(backupHome.path());
    seconds = std::chrono::duration<double>(*takeover - killed).count();
    std::printf("[ FIGURE   ] %s takeover: the backup's sACN followed %.3f s after the primary was killed\n",
                fast ? "fast" : "normal", seconds);
    EXPECT_TRUE(test::logSays(backupHome.path(), "Backup is now Master"));
}

// The backup is lost at the 18th (fast: 8th) tick after the primary's last heartbeat, which
// left up to one 250 ms period before the kill. The upper bounds leave room for a loaded
// machine; the virtual-time tests pin the exact tick.
TEST(ProgramFailover, TheBackupsSACNTakesOverWhenThePrimaryIsKilled) {
    double seconds = 0;
    measureTakeover(false, seconds);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_GE(seconds, 3.9);
    EXPECT_LE(seconds, 7.0);
}

TEST(ProgramFailover, WithFastTakeoverTheBackupFollowsSooner) {
    double seconds = 0;
    measureTakeover(true, seconds);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_GE(seconds, 1.4);
    EXPECT_LE(seconds, 4.5);
}

}  // namespace
}  // namespace pelomar
