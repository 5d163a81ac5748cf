// The built program as a backup in a network namespace of its own, sent a show by a primary
// link in the other one over a veth pair, then asked to terminate while the show is being
// applied and networking restarts: it must end, whatever sheet is on screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ProgramProcess.h"
#include "support/NetworkNamespace.h"
#include "support/PrimaryLink.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using QuitClock = std::chrono::steady_clock;

template <typename Done>
bool waitUntil(Done done, std::chrono::seconds limit) {
    const auto deadline = QuitClock::now() + limit;
    while (!done()) {
        if (QuitClock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// After the backup confirmed the show: before it is applied (the transfer sheet up), in the
// second of the teardown for it (the opening sheet up too) and once networking has started
// again (the transfer sheet still up).
class ProgramQuit : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(ProgramQuit, ABackupAskedToTerminateAfterReceivingAShowEnds) {
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;

    test::TemporaryFolder home;
    test::writeWorkingCopy(test::storageFolder(home.path()));
    test::writeDevice(home.path(), RunningMode::backup, pair->address(0), "Backup", false);

    // The primary's link lives on the primary's side: a thread keeps the network namespace
    // it was made in, and so does a socket.
    pair->enter(0);
    test::PrimaryLink primary(pair->address(0), pair->address(1));
    pair->enter(1);
    auto backup = std::make_unique<test::Program>(home.path());
    pair->leave();
    ASSERT_TRUE(backup->started());
    ASSERT_TRUE(waitUntil([&] { return test::logSays(home.path(), "Listening for File Transfers"); }, 60s))
        << test::programLog(home.path());

    Settings show;
    show.setAutoStart(true);
    show.setShowFileDirectory("/primary/shows");
    show.setShowFileName("Gala");
    primary.sendShow(show);
    ASSERT_TRUE(waitUntil([&] { return primary.confirmed().has_value(); }, 20s)) << "the transfer never completed";
    std::this_thread::sleep_until(*primary.confirmed() + GetParam());
    const QuitClock::time_point asked = QuitClock::now();
    backup->terminate();
    ASSERT_TRUE(waitUntil([&] { return !backup->running(); }, 10s))
        << "the backup did not end; its log:\n" << test::programLog(home.path());
    std::printf("[ FIGURE   ] SIGTERM %lld ms after the confirmation: the backup ended %.2f s later\n",
                static_cast<long long>(GetParam().count()),
                std::chrono::duration<double>(QuitClock::now() - asked).count());
    const std::string log = test::programLog(home.path());
    const std::size_t quit = log.find("[System] Quit Pelomar");
    ASSERT_NE(quit, std::string::npos) << log;
    EXPECT_EQ(log.find("[Network] Starting Networking", quit), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(AfterTheConfirmation, ProgramQuit, ::testing::Values(500ms, 1500ms, 2500ms),
                         [](const auto& param) { return std::to_string(param.param.count()) + "ms"; });

}  // namespace
}  // namespace pelomar
