#include "engine/BackupWiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch/Queue.h"
#include "app/net/Endpoint.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/backup/BackupWire.h"
#include "model/Device.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

// A partner that sends reset requests and heartbeats in turn as fast as it can: the
// program's link writes each of its lines once, not once a datagram (the rest are counted
// into one line a second).
TEST(BackupWiring, AFloodFromThePartnerWritesEachLinkLineOnce) {
    test::LogFolderFixture log;
    Device device;
    const std::shared_ptr<BackupSenderReceiver> link = BackupWiring::makeProgramLink(device);
    link->setHost("127.0.0.2");
    link->setRunningMode(RunningMode::backup);
    const net::Endpoint partner{"127.0.0.2", BackupSenderReceiver::kPort};
    const auto reset = backup::buildHeartbeat(backup::kResetRequest);
    const auto alive = backup::buildHeartbeat(static_cast<std::uint8_t>(BackupState::alive));
    for (int i = 0; i < 1000; ++i) {
        link->handleHeartbeat(reset, partner);
        link->handleHeartbeat(alive, partner);
    }
    EXPECT_EQ(link->state(), BackupState::alive) << "every datagram still acts";
    const std::vector<std::string> messages = log.messages();
    auto count = [&messages](std::string_view message) { return std::count(messages.begin(), messages.end(), message); };
    EXPECT_EQ(count("[Network] Backup as Master - Request to reset to backup received"), 1);
    EXPECT_EQ(count("[Network] Connected to Primary"), 1);
    link->setRunningMode(RunningMode::single);
}

// The link's queues are its own: they stay while anyone holds it and go with its last holder,
// and with them whatever still waits on them.
TEST(BackupWiring, ALinkOnQueuesOfItsOwnTakesThemAlongWithItsLastHolder) {
    dispatch::SerialQueue main{"main"};
    auto waiting = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = waiting;
    std::shared_ptr<BackupSenderReceiver> link =
        BackupWiring::makeLinkOnOwnQueues("test.", [&](const BackupWiring::LinkQueues& queues) {
            for (dispatch::Queue* queue : {&queues.heartbeat, &queues.delegate, &queues.connect})
                queue->asyncAfter(std::chrono::hours(1), [waiting] {});
            return BackupSenderReceiver::make({
                .heartbeatQueue = queues.heartbeat,
                .delegateQueue = queues.delegate,
                .connectQueue = queues.connect,
                .main = main,
                .fastNetwork = {},
                .console = [](std::string) {},
                .info = [](std::string_view) {},
                .error = [](std::string_view) {},
            });
        });
    waiting.reset();
    const std::weak_ptr<BackupSenderReceiver> held = link;
    std::shared_ptr<BackupSenderReceiver> other = link;
    link.reset();
    EXPECT_FALSE(watched.expired()) << "the queues went while the link was still held";
    other.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(watched.expired()) << "the link's queues outlived it";
}

}  // namespace
}  // namespace pelomar
