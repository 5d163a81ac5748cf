// The built program as a backup in its own network namespace, its partner on the other end
// of a veth pair: connections to the show-transfer port, each taken in turn, leave nothing
// behind once they have gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcess.h"
#include "app/net/TcpClient.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/backup/BackupWire.h"
#include "support/NetworkNamespace.h"
#include "support/Sanitized.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using TransferClock = std::chrono::steady_clock;

constexpr int kConnections = 300;
constexpr std::size_t kMegabyte = std::size_t{1} << 20;
// What the program may keep of them: room for the allocator's own, not for a per-connection cost.
constexpr std::size_t kAllowedGrowth = 16 * kMegabyte;

std::size_t residentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ProgramTransferPort, ConnectionsHeldAndClosedGiveTheirMemoryBack) {
    // The program is built with the same sanitizer as this test.
    if (test::kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps what the program frees";
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;
    test::TemporaryFolder home;
    test::writeDevice(home.path(), RunningMode::backup, pair->address(0), "Backup", false);
    pair->enter(1);
    test::Program backup(home.path());
    pair->leave();
    ASSERT_TRUE(backup.started());
    const auto until = TransferClock::now() + 90s;
    while (!test::logSays(home.path(), "Listening for File Transfers") && TransferClock::now() < until)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(test::logSays(home.path(), "Listening for File Transfers")) << test::programLog(home.path());
    std::this_thread::sleep_for(2s);  // past the start's own allocations
    const std::size_t before = residentBytes(backup.pid());

    // Each is answered with the backup's hello, and replaced by the next one.
    const auto hello = backup::messageBytes(backup::BackupMessage::backupHello);
    std::vector<std::unique_ptr<net::TcpClient>> held;
    pair->enter(0);
    for (int i = 0; i < kConnections; ++i) {
        auto client = std::make_unique<net::TcpClient>();
        client->setLocalAddress(pair->address(0));
        ASSERT_TRUE(client->connect(pair->address(1), BackupSenderReceiver::kTcpPort, 5000ms).ok()) << i;
        std::vector<std::uint8_t> answer(hello.size());
        ASSERT_TRUE(client->readExactly(answer, 5000ms).ok()) << i;
        ASSERT_TRUE(std::equal(answer.begin(), answer.end(), hello.begin())) << i;
        held.push_back(std::move(client));
    }
    pair->leave();
    std::this_thread::sleep_for(1s);
    const std::size_t holding = residentBytes(backup.pid());
    held.clear();

    // The last one's sheet closes 3 s after its end, and freed memory goes back within 5 s.
    std::size_t after = residentBytes(backup.pid());
    for (const auto end = TransferClock::now() + 30s; after > before + kAllowedGrowth && TransferClock::now() < end;) {
        std::this_thread::sleep_for(500ms);
        after = residentBytes(backup.pid());
    }
    std::printf("[ FIGURE   ] resident memory: %.1f MB before, %.1f MB holding %d connections, %.1f MB after\n",
                static_cast<double>(before) / kMegabyte, static_cast<double>(holding) / kMegabyte, kConnections,
                static_cast<double>(after) / kMegabyte);
    EXPECT_LE(after, before + kAllowedGrowth);
    EXPECT_TRUE(backup.running());
}

}  // namespace
}  // namespace pelomar
