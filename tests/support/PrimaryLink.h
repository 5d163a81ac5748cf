#pragma once

// A primary's end of the show transfer: it sends a show to a backup and says when the backup
// confirmed it. Header-only: a test that uses it links engine.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "engine/BackupWiring.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "model/Settings.h"

namespace pelomar::test {

// A link on queues of its own, which go with it, as the program's; its lines go to the log as
// the program's do, or nowhere. Make it on the thread whose network namespace it should use.
inline std::shared_ptr<BackupSenderReceiver> linkOnOwnQueues(const std::string& queuePrefix, dispatch::Queue& main,
                                                             std::string localAddress, bool logged) {
    return BackupWiring::makeLinkOnOwnQueues(queuePrefix, [&](const BackupWiring::LinkQueues& queues) {
        BackupSenderReceiver::Services services{
            .heartbeatQueue = queues.heartbeat,
            .delegateQueue = queues.delegate,
            .connectQueue = queues.connect,
            .main = main,
            .fastNetwork = [] { return false; },
            .console = [](std::string) {},
            .info = [](std::string_view) {},
            .error = [](std::string_view) {},
            .localAddress = std::move(localAddress),
        };
        if (logged) {
            services.console = [](std::string line) { Log::shared().add(std::move(line)); };
            services.info = [](std::string_view line) { networkInfo(line); };
            services.error = [](std::string_view line) { networkError(line); };
        }
        return BackupSenderReceiver::make(std::move(services));
    });
}

class PrimaryLink {
public:
    using Clock = std::chrono::steady_clock;

    // The link's queues are made here, so their threads stay in the network namespace of the
    // caller's thread.
    PrimaryLink(std::string localAddress, std::string backupAddress) {
        link_ = linkOnOwnQueues("primary.", main_, std::move(localAddress), false);
        link_->setDelegate(confirmation_);
        link_->setHost(std::move(backupAddress));
        link_->setRunningMode(RunningMode::primary);
    }
    PrimaryLink(const PrimaryLink&) = delete;
    PrimaryLink& operator=(const PrimaryLink&) = delete;

    void sendShow(const Settings& show) { link_->sendShow(show); }
    // When the backup's confirmation arrived; none before.
    std::optional<Clock::time_point> confirmed() const {
        const Clock::rep at = confirmation_->at.load();
        if (at == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }

private:
    struct Confirmation final : BackupSenderReceiverDelegate {
        void applyBackupState(RunningMode, BackupState) override {}
        void backupMasterDetected() override {}
        void presentTransferSheet() override {}
        void updateTransferSheet(FileTransferStatus status) override {
            if (status == FileTransferStatus::transferComplete) at.store(Clock::now().time_since_epoch().count());
        }
        void applyReceivedShow(std::shared_ptr<Settings>) override {}
        std::atomic<Clock::rep> at{0};
    };

    dispatch::SerialQueue main_{"primary main"};
    std::shared_ptr<Confirmation> confirmation_ = std::make_shared<Confirmation>();
    std::shared_ptr<BackupSenderReceiver> link_;  // goes first: it stops, then its queues go
};

}  // namespace pelomar::test
