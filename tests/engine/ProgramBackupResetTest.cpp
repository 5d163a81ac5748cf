// The built program as a backup in its own network namespace; the test is its primary on
// the other end of a veth pair. Once the backup has taken over, the primary's operator resets
// it: its sACN ends with the stream-terminated packets, so receivers take the primary's levels
// at once instead of holding the backup's for their source time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "SACNCapture.h"
#include "app/net/UdpSocket.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/backup/BackupWire.h"
#include "support/NetworkNamespace.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using ResetClock = std::chrono::steady_clock;
using Arrival = test::SACNCapture::Arrival;
using CapturedArrivals = test::SACNCapture::Arrivals;

TEST(ProgramBackupReset, AResetBackupEndsItsStreamsWithTheTerminationPackets) {
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;
    const std::string primaryAddress = pair->address(0);
    const std::string backupAddress = pair->address(1);
    test::TemporaryFolder home;
    test::writeWorkingCopy(test::storageFolder(home.path()));
    test::writeDevice(home.path(), RunningMode::backup, primaryAddress, "Backup", true);

    pair->enter(0);
    test::SACNCapture capture;
    ASSERT_TRUE(capture.start(pair->interfaceName(0), test::kUniverse));
    net::UdpSocket primary;
    ASSERT_TRUE(primary.bindToPortOnAddress(0, primaryAddress).ok());
    pair->enter(1);
    test::Program backup(home.path());
    pair->leave();
    ASSERT_TRUE(backup.started());
    auto send = [&](std::uint8_t stateByte) {
        EXPECT_TRUE(primary.sendTo(backup::buildHeartbeat(stateByte), backupAddress, BackupSenderReceiver::kPort).ok());
    };
    auto fromBackup = [&](const Arrival& a) { return a.from == backupAddress && test::SACNCapture::carriesLevels(a); };

    // Heard, then silent: the backup takes over and its levels go out.
    for (const auto until = ResetClock::now() + 90s;
         !test::logSays(home.path(), "Connected to Primary") && ResetClock::now() < until;) {
        send(static_cast<std::uint8_t>(BackupState::alive));
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(test::logSays(home.path(), "Connected to Primary")) << test::programLog(home.path());
    ASSERT_TRUE(capture.waitFor(20s, [&](const CapturedArrivals& arrivals) {
        return std::any_of(arrivals.begin(), arrivals.end(), fromBackup);
    })) << "the backup never took over; its log:\n" << test::programLog(home.path());

    // Reset Backup, then the primary's heartbeats as before: the backup tracks it again.
    const ResetClock::time_point reset = ResetClock::now();
    send(backup::kResetRequest);
    for (const auto until = ResetClock::now() + 4s; ResetClock::now() < until;) {
        send(static_cast<std::uint8_t>(BackupState::alive));
        std::this_thread::sleep_for(250ms);
    }
    std::vector<Arrival> after;
    for (const Arrival& a : capture.arrivals())
        if (fromBackup(a) && a.at > reset) after.push_back(a);
    ASSERT_GE(after.size(), 3u) << "nothing from the backup after the reset";
    std::vector<int> options;
    for (const Arrival& a : after) options.push_back(test::SACNCapture::options(a));
    // Perhaps a last packet of levels on its way at the reset, then the three, then silence.
    if (options.size() > 3 && options.front() == 0) options.erase(options.begin());
    EXPECT_EQ(options, (std::vector<int>{0x40, 0x40, 0x40}));
    std::printf("[ FIGURE   ] the backup's last termination packet came %.3f s after the reset\n",
                std::chrono::duration<double>(after.back().at - reset).count());
    EXPECT_TRUE(test::logSays(home.path(), "Backup as Master - Request to reset to backup received"));
}

}  // namespace
}  // namespace pelomar
