#pragma once

// A primary's end of the show transfer: it sends a show to a backup and says when the backup
// confirmed it. Header-only: a test that uses it links engine_backup.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch/Queue.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "model/Settings.h"

namespace pelomar::test {

class PrimaryLink {
public:
    using Clock = std::chrono::steady_clock;

    // The link's queues are made here and kept for the rest of the run, as the program keeps
    // its link's: their threads stay in the network namespace of the caller's thread.
    PrimaryLink(std::string localAddress, std::string backupAddress) {
        auto kept = [](const char* label) -> dispatch::SerialQueue& { return *new dispatch::SerialQueue(label); };
        link_ = BackupSenderReceiver::make({
            .heartbeatQueue = kept("primary heartbeat"),
            .delegateQueue = kept("primary delegate"),
            .connectQueue = kept("primary connect"),
            .main = kept("primary main"),
            .fastNetwork = [] { return false; },
            .console = [](std::string) {},
            .info = [](std::string_view) {},
            .error = [](std::string_view) {},
            .localAddress = std::move(localAddress),
        });
        link_->setDelegate(confirmation_);
        link_->setHost(std::move(backupAddress));
        link_->setRunningMode(RunningMode::primary);
    }
    ~PrimaryLink() { link_->setRunningMode(RunningMode::single); }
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

    std::shared_ptr<Confirmation> confirmation_ = std::make_shared<Confirmation>();
    std::shared_ptr<BackupSenderReceiver> link_;
};

}  // namespace pelomar::test
