// The built program as a backup in a network namespace of its own, sent a show by a primary
// link in the other one over a veth pair, then asked to terminate while the show is being
// applied and networking restarts: it must end, whatever sheet is on screen, whether SIGTERM
// or the remote quit asks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ProgramProcess.h"
#include "app/net/UdpSocket.h"
#include "protocols/osc/OSCMessage.h"
#include "support/NetworkNamespace.h"
#include "support/PrimaryLink.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using QuitClock = std::chrono::steady_clock;
using test::QuitBy;

struct QuitCase {
    QuitBy by;
    std::chrono::milliseconds after;  // the backup's confirmation
};

// After the backup confirmed the show: before it is applied (the transfer sheet up), in the
// second of the teardown for it (the opening sheet up too) and once networking has started
// again (the transfer sheet still up). The remote quit comes from the primary's side, to the
// OSC input that both shows have on.
class ProgramQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(ProgramQuit, ABackupAskedToTerminateAfterReceivingAShowEnds) {
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;

    addInputShowClasses();
    addSpatialShowClasses();
    test::TemporaryFolder home;
    Settings running;
    test::makeWorkingCopyShow(running);
    const std::uint16_t remotePort = test::enableRemoteControl(running);
    test::writeWorkingCopy(test::storageFolder(home.path()), running);
    test::writeDevice(home.path(), RunningMode::backup, pair->address(0), "Backup", false);

    // The primary's link lives on the primary's side: a thread keeps the network namespace
    // it was made in, and so does a socket.
    pair->enter(0);
    test::PrimaryLink primary(pair->address(0), pair->address(1));
    net::UdpSocket remote;
    ASSERT_TRUE(remote.bindToPortOnAddress(0, pair->address(0)).ok());
    pair->enter(1);
    auto backup = std::make_unique<test::Program>(home.path());
    pair->leave();
    ASSERT_TRUE(backup->started());
    ASSERT_TRUE(test::waitUntil([&] { return test::logSays(home.path(), "Listening for File Transfers"); }, 60s))
        << test::programLog(home.path());
    ASSERT_TRUE(test::waitUntil([&] { return test::logSays(home.path(), "Listening for OSC Control"); }, 60s))
        << test::programLog(home.path());

    Settings show;
    show.setAutoStart(true);
    show.setShowFileDirectory("/primary/shows");
    show.setShowFileName("Gala");
    test::enableRemoteControl(show);
    primary.sendShow(show);
    ASSERT_TRUE(test::waitUntil([&] { return primary.confirmed().has_value(); }, 20s)) << "the transfer never completed";
    std::this_thread::sleep_until(*primary.confirmed() + GetParam().after);
    const QuitClock::time_point asked = QuitClock::now();
    if (GetParam().by == QuitBy::sigterm) {
        backup->terminate();
    } else {
        const auto quit = osc::encodeOSCMessage({"/pelomar/system/quit/backup", {}}).value();
        ASSERT_TRUE(remote.sendTo(quit, pair->address(1), remotePort).ok());
    }
    ASSERT_TRUE(test::waitUntil([&] { return !backup->running(); }, 10s))
        << "the backup did not end; its log:\n" << test::programLog(home.path());
    std::printf("[ FIGURE   ] %s %lld ms after the confirmation: the backup ended %.2f s later\n",
                GetParam().by == QuitBy::sigterm ? "SIGTERM" : "The remote quit",
                static_cast<long long>(GetParam().after.count()),
                std::chrono::duration<double>(QuitClock::now() - asked).count());
    const std::string log = test::programLog(home.path());
    const std::size_t quit = log.find("[System] Quit Pelomar");
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_EQ(log.find("[Network] Starting Networking", quit), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(AfterTheConfirmation, ProgramQuit,
                         ::testing::Values(QuitCase{QuitBy::sigterm, 500ms}, QuitCase{QuitBy::sigterm, 1500ms},
                                           QuitCase{QuitBy::sigterm, 2500ms}, QuitCase{QuitBy::remoteQuit, 500ms},
                                           QuitCase{QuitBy::remoteQuit, 1000ms}, QuitCase{QuitBy::remoteQuit, 1500ms}),
                         [](const auto& param) {
                             return test::quitName(param.param.by) + std::to_string(param.param.after.count()) + "ms";
                         });

}  // namespace
}  // namespace pelomar
