/*
 * Connects the primary/backup link to the rest of the engine. Set-up installs a delegate,
 * configuring copies host, interface and running mode from the device, and starting logs the
 * outcome and pushes the state through applyBackupState(), the path the link's own state reports
 * take too. Configuration therefore has to come before the start. Without a link in the services
 * backup_ stays null, and backupStatus() answers from steps_ and the network's own running mode.
 */
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "model/Device.h"
#include "model/Settings.h"

namespace pelomar {

// The link's reports, carried to the window through the engine's delegate.
class Network::BackupDelegate final : public BackupSenderReceiverDelegate {
public:
    explicit BackupDelegate(Network& network) : network_(network) {}
    void applyBackupState(RunningMode mode, BackupState state) override { network_.applyBackupState(mode, state); }
    void backupMasterDetected() override {
        // Fetched anew for each report and held in a local; a report that finds no delegate is
        // dropped.
        if (auto reports = network_.delegate()) reports->backupMasterDetected();
    }
    void presentTransferSheet() override {
        if (auto reports = network_.delegate()) reports->presentTransferSheet();
    }
    void updateTransferSheet(FileTransferStatus status) override {
        if (auto reports = network_.delegate()) reports->updateTransferSheet(status);
    }
    void applyReceivedShow(std::shared_ptr<Settings> show) override {
        if (auto reports = network_.delegate()) reports->receivedShow(std::move(show));
    }

private:
    // A plain reference, so the network has to outlive the last report made through this object.
    Network& network_;
};

// The fastNetwork callback keeps a reference to device and asks it at each call, so device must
// live as long as the link can call back.
std::shared_ptr<BackupSenderReceiver> Network::makeProgramBackupLink(Device& device) {
    auto serial = [](const char* label) {
        // Never freed, like the link: its loop runs for the life of the process.
        return new dispatch::SerialQueue(std::string("com.brenholt.Pelomar.") + label);
    };
    return BackupSenderReceiver::make({
        .heartbeatQueue = *serial("heartbeatBackupQueue"),
        .delegateQueue = *serial("backupDelegateQueue"),
        .connectQueue = *serial("backupConnectQueue"),
        .main = dispatch::mainQueue(),
        .fastNetwork = [&device] { return device.fastNetwork(); },
        .console = [](std::string line) { Log::shared().add(std::move(line)); },
        .info = [](std::string_view line) { networkInfo(line); },
        .error = [](std::string_view line) { networkError(line); },
    });
}

void Network::setUpBackupLink() {
    backup_ = services_.backup;
    if (!backup_) return;
    backupDelegate_ = std::make_shared<BackupDelegate>(*this);
    backup_->setDelegate(backupDelegate_);
}

bool Network::backupLinkActive() const { return backup_->isActive(); }

std::pair<RunningMode, BackupState> Network::backupStatus() const {
    if (backup_) return {backup_->runningMode(), backup_->state()};
    return {runningMode(), steps_->backupState()};
}

bool Network::backupLinkRunning() {
    if (steps_->backupLinkRunning()) return true;
    return backup_ && backup_->running();
}

void Network::configureBackupLink() {
    steps_->configureBackupLink();
    if (!backup_) return;
    Device& device = services_.device;
    backup_->setDelegate(backupDelegate_);
    backup_->setHost(device.backupIP());
    // An identifier outside the list means any interface.
    const std::vector<std::shared_ptr<DeviceInterface>> interfaces = device.interfaces();
    const std::int64_t position = device.backupInterfaceIdentifier();
    std::string name;
    // With three interfaces, positions 0 to 2 pick an entry; -1, 3 or a null entry leave the name
    // empty. The range test comes first because indexing is only valid after it.
    if (position >= 0 && position < static_cast<std::int64_t>(interfaces.size()) && interfaces[position])
        name = interfaces[static_cast<std::size_t>(position)]->interface();
    backup_->setInterface(std::move(name));
    backup_->setRunningMode(device.runningMode());
}

void Network::startBackupLink() {
    steps_->startBackupLink();
    if (!backup_) return;
    // Read before start(), so the log line fits the role the start was tried in; the report at the
    // end asks the link again and carries what it holds afterwards.
    const RunningMode mode = backup_->runningMode();
    const bool started = backup_->start();
    const std::string host = backup_->host();
    switch (mode) {
    case RunningMode::primary:
        Log::shared().add(started ? "Sending to Backup at " + host : "[Error] Sending to Backup at " + host + " | FAILED");
        break;
    case RunningMode::backup:
        Log::shared().add(started ? "Listening for Primary" : "[Error] Listening for Primary | FAILED");
        break;
    case RunningMode::single:
        break;
    }
    applyBackupState(backup_->runningMode(), backup_->state());
}

// The mode and state passed in go only to the delegate; isActiveMachine() decides whether output
// is live. Outputs are refreshed even when nothing is converting.
void Network::applyBackupState(RunningMode mode, BackupState state) {
    if (auto reports = delegate()) reports->networkStatusChanged(mode, state);
    // A failover does not start output: it makes a converting backup heard, or silent again.
    if (converting()) engine_->setActiveOutput(isActiveMachine());
    refreshOutputs();
}

}  // namespace pelomar
