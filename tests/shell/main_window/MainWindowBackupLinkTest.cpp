// The backup-master alert on the real chain, on loopback: the window's launch starts the
// engine's primary/backup link, and a backup acting as master is heard only from the
// partner address the device names; a stranger's heartbeats never reach the window.
#include "shell/main_window/MainWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "app/net/UdpSocket.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/backup/BackupWire.h"
#include "shell/main_window/RealEngineWindow.h"
#include "support/PrimaryLink.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrimaryAddress = "127.0.0.2";
constexpr const char* kPartnerAddress = "127.0.0.3";
constexpr const char* kStrangerAddress = "127.0.0.4";
constexpr const char* kRefusal = "Refused a backup heartbeat from 127.0.0.4; the partner is 127.0.0.3";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A machine on another loopback address sending heartbeats to the primary's link port.
struct Sender {
    explicit Sender(const char* address) { EXPECT_TRUE(socket.bindToPortOnAddress(0, address).ok()) << address; }
    void send(BackupState state) {
        const auto datagram = backup::buildHeartbeat(static_cast<std::uint8_t>(state));
        EXPECT_TRUE(socket.sendTo(datagram, kPrimaryAddress, BackupSenderReceiver::kPort).ok());
    }
    net::UdpSocket socket;
};

// The primary's link, on its own loopback address.
std::shared_ptr<BackupSenderReceiver> primaryLink(dispatch::Queue& engineMain) {
    return test::linkOnOwnQueues("primary.", engineMain, kPrimaryAddress, true);
}

class MainWindowBackupLinkTest : public test::RealEngineWindow {
protected:
    MainWindowBackupLinkTest() : RealEngineWindow(primaryLink) {
        Log::shared().setDelegate({});
        device.setRunningMode(RunningMode::primary);
        device.setBackupIP(kPartnerAddress);
        device.setDelayNetworkStart(false);
    }
    // The window's launch starts networking, and with it the link.
    void launch() {
        controller->viewDidLoad();
        dispatch::runFor(clock, {&main}, 0ms);
        ASSERT_TRUE(engine->networkStarted());
        ASSERT_TRUE(waitUntil([&] { return !engine->networkStarting(); }));
        ASSERT_TRUE(link->running()) << "the link could not bind " << kPrimaryAddress;
        ASSERT_EQ(link->runningMode(), RunningMode::primary);
        ASSERT_EQ(link->host(), kPartnerAddress);
    }
    // The link hears on its own queue; waits (real time) until it has handled what was sent.
    static bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // What the window has once its queue turns: the log console's lines too.
    void turnMain() {
        Log::shared().waitForAddedLines();
        main.drain();
    }
};

TEST_F(MainWindowBackupLinkTest, ThePartnerActingAsMasterRaisesTheAlertOnTheMainQueue) {
    launch();
    Sender partner(kPartnerAddress);
    partner.send(BackupState::failover);
    ASSERT_TRUE(waitUntil([&] { return link->partnerState() == BackupState::failover; }));
    // The detection is on its way to the window, not shown from the link's thread.
    EXPECT_TRUE(alerts.shown.empty());
    turnMain();
    ASSERT_EQ(alerts.titles(), std::vector<std::string>{"Backup Master detected!"});
    EXPECT_TRUE(controller->backupMasterAlertVisible());
    EXPECT_TRUE(logged("[Network] Detected Backup as Master"));
    EXPECT_FALSE(logged("[Network] " + std::string(kRefusal)));
}

TEST_F(MainWindowBackupLinkTest, AStrangerActingAsMasterNeverRaisesTheAlertAndIsRefusedOnce) {
    launch();
    Sender stranger(kStrangerAddress);
    Sender partner(kPartnerAddress);
    for (int i = 0; i < 5; ++i) stranger.send(BackupState::failover);
    // The partner's plain heartbeat after them: once it is handled, so are they.
    partner.send(BackupState::alive);
    ASSERT_TRUE(waitUntil([&] { return link->partnerState() == BackupState::alive; }));
    turnMain();
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_FALSE(logged("[Network] Detected Backup as Master"));
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[Network] " + std::string(kRefusal)), 1);
    EXPECT_EQ(occurrences(view.log, std::string("[Error] ") + kRefusal), 1u) << view.log;

    // Still nothing from the stranger later on; the partner is heard as before.
    for (int i = 0; i < 5; ++i) stranger.send(BackupState::failover);
    partner.send(BackupState::failover);
    ASSERT_TRUE(waitUntil([&] { return link->partnerState() == BackupState::failover; }));
    turnMain();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Backup Master detected!"});
    EXPECT_EQ(occurrences(view.log, std::string("[Error] ") + kRefusal), 1u) << view.log;
}

}  // namespace
}  // namespace pelomar
