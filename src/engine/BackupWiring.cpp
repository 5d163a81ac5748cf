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

namespace {

// For good: it reports to nobody, and with its heartbeat sockets and transfer listener closed
// nothing new reaches it; a transfer connection closes when the link goes.
void stopLink(BackupSenderReceiver& link) {
    link.setDelegate({});
    link.setRunningMode(RunningMode::single);
}

// A link and the queues it runs on, let go together. The link's tasks hold it weakly, so once
// it has gone what is left on its queues does nothing.
struct LinkOnOwnQueues {
    explicit LinkOnOwnQueues(const std::string& prefix)
        : delegate(prefix + "backupDelegateQueue"), connect(prefix + "backupConnectQueue"),
          heartbeat(prefix + "heartbeatBackupQueue") {}
    ~LinkOnOwnQueues() {
        if (!link) return;
        stopLink(*link);
        // A connect under way ends first, so the link's end never meets it; a connect hands on
        // to the delegate queue, whose work may wait on the heartbeat queue.
        for (dispatch::SerialQueue* queue : {&connect, &delegate, &heartbeat})
            queue->sync([] {});
        link.reset();
    }
    LinkOnOwnQueues(const LinkOnOwnQueues&) = delete;
    LinkOnOwnQueues& operator=(const LinkOnOwnQueues&) = delete;

    // Destroyed bottom up: the heartbeat queue, then the connect queue, which hands on to the
    // delegate queue, last.
    dispatch::SerialQueue delegate;
    dispatch::SerialQueue connect;
    dispatch::SerialQueue heartbeat;
    std::shared_ptr<BackupSenderReceiver> link;
};

}  // namespace

std::shared_ptr<BackupSenderReceiver> BackupWiring::makeLinkOnOwnQueues(
    const std::string& labelPrefix,
    const std::function<std::shared_ptr<BackupSenderReceiver>(const LinkQueues& queues)>& make) {
    auto owner = std::make_shared<LinkOnOwnQueues>(labelPrefix);
    owner->link = make({.heartbeat = owner->heartbeat, .delegate = owner->delegate, .connect = owner->connect});
    BackupSenderReceiver* link = owner->link.get();
    // Whoever holds the link holds its queues.
    return std::shared_ptr<BackupSenderReceiver>(std::move(owner), link);
}

std::shared_ptr<BackupSenderReceiver> BackupWiring::makeProgramLink(Device& device) {
    return makeLinkOnOwnQueues("com.brenholt.Pelomar.", [&device](const LinkQueues& queues) {
        return BackupSenderReceiver::make({
            .heartbeatQueue = queues.heartbeat,
            .delegateQueue = queues.delegate,
            .connectQueue = queues.connect,
            .main = dispatch::mainQueue(),
            .fastNetwork = [&device] { return device.fastNetwork(); },
            .console = [](std::string line) { Log::shared().add(std::move(line)); },
            .info = [](std::string_view line) { networkInfo(line); },
            .error = [](std::string_view line) { networkError(line); },
        });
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

void BackupWiring::shutdown() {
    if (link_) stopLink(*link_);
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
