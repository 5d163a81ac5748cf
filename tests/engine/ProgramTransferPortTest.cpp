// The built program as a backup in its own network namespace, its partner on the other end
// of a veth pair: connections to the show-transfer port, each taken in turn, leave nothing
// behind once they have gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ProgramProcess.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/backup/BackupWire.h"
#include "support/NetworkNamespace.h"
#include "support/Sanitized.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using TransferClock = std::chrono::steady_clock;

// Each round: this many handshakes closed at once, as many half-closed and as many held open,
// the last two kinds until the round ends.
constexpr int kConnections = 300;
constexpr int kRounds = 14;
constexpr std::size_t kMegabyte = std::size_t{1} << 20;
// What the program may keep of them: room for the allocator's own, not for a per-connection cost.
constexpr std::size_t kAllowedGrowth = 8 * kMegabyte;

std::size_t residentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// One connection to the backup's show-transfer port, closed when it goes.
class HelloConnection {
public:
    HelloConnection(const std::string& from, const std::string& to)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const timeval wait{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in local = address(from, 0);
        sockaddr_in remote = address(to, BackupSenderReceiver::kTcpPort);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0) << std::strerror(errno);
    }
    HelloConnection(HelloConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HelloConnection& operator=(HelloConnection&&) = delete;
    ~HelloConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

    // The backup's first message, or what came of it within the wait.
    std::vector<std::uint8_t> readHello() {
        std::vector<std::uint8_t> bytes(backup::kMarkerSize);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t count = ::recv(fd_, bytes.data() + got, bytes.size() - got, 0);
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    static sockaddr_in address(const std::string& host, std::uint16_t port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        ::inet_pton(AF_INET, host.c_str(), &result.sin_addr);
        return result;
    }

    int fd_;
};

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
    const auto helloBytes = backup::messageBytes(backup::BackupMessage::backupHello);
    const std::vector<std::uint8_t> hello(helloBytes.begin(), helloBytes.end());
    auto handshake = [&](int i) {
        HelloConnection connection(pair->address(0), pair->address(1));
        EXPECT_EQ(connection.readHello(), hello) << i;
        return connection;
    };
    std::size_t holding = 0;
    for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
        pair->enter(0);
        for (int i = 0; i < kConnections; ++i) handshake(i);
        // Half-closed: the backup hears the end of the stream, its own side stays open.
        std::vector<HelloConnection> held;
        for (int i = 0; i < kConnections; ++i) {
            held.push_back(handshake(i));
            ::shutdown(held.back().fd(), SHUT_WR);
        }
        for (int i = 0; i < kConnections; ++i) held.push_back(handshake(i));
        pair->leave();
        holding = std::max(holding, residentBytes(backup.pid()));
        std::printf("[ FIGURE   ] round %d: %.1f MB\n", round, static_cast<double>(residentBytes(backup.pid())) / kMegabyte);
    }

    // The last one's sheet closes 3 s after its end, and the link gives freed memory back
    // once it has been idle for 5 s.
    std::size_t after = residentBytes(backup.pid());
    for (const auto end = TransferClock::now() + 30s; after > before + kAllowedGrowth && TransferClock::now() < end;) {
        std::this_thread::sleep_for(500ms);
        after = residentBytes(backup.pid());
    }
    std::printf("[ FIGURE   ] resident memory: %.1f MB before, %.1f MB at most over %d connections, %.1f MB after\n",
                static_cast<double>(before) / kMegabyte, static_cast<double>(holding) / kMegabyte,
                3 * kConnections * kRounds, static_cast<double>(after) / kMegabyte);
    EXPECT_LE(after, before + kAllowedGrowth);
    EXPECT_TRUE(backup.running());
}

}  // namespace
}  // namespace pelomar
