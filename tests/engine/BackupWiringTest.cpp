#include "engine/BackupWiring.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace pelomar
