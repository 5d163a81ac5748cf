#include "engine/BackupWiring.h"

#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "app/dispatch/Queue.h"
#include "engine/NetworkReports.h"
#include "engine/NetworkSteps.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "model/Device.h"

namespace pelomar {

// The link's reports: its state to the engine, the rest to the window.
class BackupWiring::Delegate final : public BackupSenderReceiverDelegate {
public:
    // The gate is the delegate's own: the link may call after the wiring has gone.
    explicit Delegate(Services& services) : services_(services), gate_(services.gate) {}
    void applyBackupState(RunningMode mode, BackupState state) override {
        gate_->pass([&] { services_.stateChanged(mode, state); });
    }
    void backupMasterDetected() override {
        toWindow([](NetworkReports& reports) { reports.backupMasterDetected(); });
    }
    void presentTransferSheet() override {
        toWindow([](NetworkReports& reports) { reports.presentTransferSheet(); });
    }
    void updateTransferSheet(FileTransferStatus status) override {
        toWindow([status](NetworkReports& reports) { reports.updateTransferSheet(status); });
    }
    void applyReceivedShow(std::shared_ptr<Settings> show) override {
        toWindow([&show](NetworkReports& reports) { reports.receivedShow(std::move(show)); });
    }

private:
    template <typename Report>
    void toWindow(Report report) {
        gate_->pass([&] {
            if (auto reports = services_.reports()) report(*reports);
        });
    }

    Services& services_;
    std::shared_ptr<CallGate> gate_;
};

BackupWiring::BackupWiring(Services services, std::shared_ptr<BackupSenderReceiver> link,
                           std::unique_ptr<NetworkSteps> steps)
    : services_(std::move(services)),
      link_(std::move(link)),
      steps_(steps ? std::move(steps) : std::make_unique<NetworkSteps>()) {
    if (!link_) return;
    delegate_ = std::make_shared<Delegate>(services_);
    link_->setDelegate(delegate_);
}

BackupWiring::~BackupWiring() = default;

std::shared_ptr<BackupSenderReceiver> BackupWiring::makeProgramLink(Device& device) {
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

bool BackupWiring::isActiveMachine() const {
    if (const std::optional<bool> active = steps_->isActive()) return *active;
    if (link_) return link_->isActive();
    return services_.device.runningMode() != RunningMode::backup;
}

std::pair<RunningMode, BackupState> BackupWiring::status() const {
    if (link_) return {link_->runningMode(), link_->state()};
    return {services_.device.runningMode(), steps_->backupState()};
}

void BackupWiring::detach() {
    if (link_) link_->setDelegate({});
}

bool BackupWiring::linkRunning() {
    if (steps_->backupLinkRunning()) return true;
    return link_ && link_->running();
}

void BackupWiring::configureLink() {
    steps_->configureBackupLink();
    if (!link_) return;
    Device& device = services_.device;
    link_->setDelegate(delegate_);
    link_->setHost(device.backupIP());
    // An identifier outside the list means any interface.
    const std::vector<std::shared_ptr<DeviceInterface>> interfaces = device.interfaces();
    const std::int64_t position = device.backupInterfaceIdentifier();
    std::string name;
    if (position >= 0 && position < static_cast<std::int64_t>(interfaces.size()) && interfaces[position])
        name = interfaces[static_cast<std::size_t>(position)]->interface();
    link_->setInterface(std::move(name));
    link_->setRunningMode(device.runningMode());
}

void BackupWiring::startLink() {
    steps_->startBackupLink();
    if (!link_) return;
    const RunningMode mode = link_->runningMode();
    const bool started = link_->start();
    const std::string host = link_->host();
    switch (mode) {
        case RunningMode::primary:
            networkLine(started ? "Sending to Backup at " + host
                                      : "[Error] Sending to Backup at " + host + " | FAILED");
            break;
        case RunningMode::backup:
            networkLine(started ? "Listening for Primary" : "[Error] Listening for Primary | FAILED");
            break;
        case RunningMode::single: break;
    }
    services_.stateChanged(link_->runningMode(), link_->state());
}

}  // namespace pelomar
