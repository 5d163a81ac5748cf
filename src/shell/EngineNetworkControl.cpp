/*
 * Passes calls and reports between the shell and the engine. Calls from the windows and document
 * commands go down to the Network, its console model or its backup link, mostly unchanged. Reports
 * come up through the nested Reports object, which the constructor registers with the engine and
 * which forwards them to whichever window delegate is still alive. Reports also takes shows sent
 * by a primary and hands them to the installed receiver. The backup link may be absent, so each
 * use of it checks for null first.
 */
#include "shell/EngineNetworkControl.h"

#include "app/Alert.h"
#include "app/General/Log.h"
#include "engine/InterfaceCheck.h"
#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "inputs/types/InputSystem.h"
#include "model/CaptureSet.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/CoordinateCache.h"

namespace pelomar {

// The engine's reports, handed to the window's delegate (which moves to the main queue).
class EngineNetworkControl::Reports final : public NetworkReports {
public:
    // Reports can arrive while the window is being attached or replaced, so the mutex guards the
    // pointer here and in delegate().
    void setDelegate(std::weak_ptr<NetworkDelegate> delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    // Turns the weak pointer into an owning one under the lock and releases the lock on return.
    // The forwarding methods below therefore call the window without holding the mutex, so it may
    // call setDelegate from inside a report without deadlock, and it cannot be destroyed halfway
    // through the call.
    std::shared_ptr<NetworkDelegate> delegate() {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

    void networkStatusChanged(RunningMode mode, BackupState state) override {
        // With no window attached, or after it is gone, the report is dropped; nothing is kept for
        // a later delegate. The same holds for the other reports forwarded this way.
        if (auto d = delegate()) d->networkStatusChanged(mode, state);
    }
    void outputSystemStateChanged(OutputSystemType type, bool active) override {
        if (auto d = delegate()) d->outputSystemStateChanged(type, active);
    }
    void settingsReloaded() override {
        if (auto d = delegate()) d->settingsReloaded();
    }
    void inputSystemReceivingChanged(InputSystemType type, bool receiving) override {
        if (auto d = delegate()) d->inputSystemReceivingChanged(type, receiving);
    }
    void inputSystemsChanged() override {
        if (auto d = delegate()) d->inputSystemsChanged();
    }
    void outputSystemsChanged() override {
        if (auto d = delegate()) d->outputSystemsChanged();
    }
    void coordinatesChanged() override {
        if (auto d = delegate()) d->coordinatesChanged();
    }
    void logicActionsChanged() override {
        if (auto d = delegate()) d->logicActionsChanged();
    }
    void conversionStateChanged(std::shared_ptr<Conversion> conversion) override {
        if (auto d = delegate()) d->conversionStateChanged(std::move(conversion));
    }
    void parametersChanged(std::shared_ptr<Parameter> parameter) override {
        if (auto d = delegate()) d->parametersChanged(std::move(parameter));
    }
    void startOutputIfStopped() override {
        if (auto d = delegate()) d->startOutputIfStopped();
    }
    void stopOutputIfStarted() override {
        if (auto d = delegate()) d->stopOutputIfStarted();
    }
    // The coordinate columns hold the running coordinate too.
    void runningCoordinatesChanged() override {
        if (auto d = delegate()) d->coordinatesChanged();
    }
    void channelAddressesChanged(ParameterList parameters, ChannelList channels) override {
        if (auto d = delegate()) d->channelAddressesChanged(std::move(parameters), std::move(channels));
    }
    void channelsChanged(std::shared_ptr<Channel> channel) override {
        if (auto d = delegate()) d->channelsChanged(std::move(channel));
    }
    void backupMasterDetected() override {
        if (auto d = delegate()) d->backupMasterDetected();
    }
    // The window presents the transfer sheet for its first status.
    void presentTransferSheet() override {
        if (auto d = delegate()) d->updateTransferSheet(FileTransferStatus::preparing);
    }
    void updateTransferSheet(FileTransferStatus status) override {
        if (auto d = delegate()) d->updateTransferSheet(status);
    }
    // Goes to the show receiver instead of the window delegate. The show must not be null, since
    // its file directory and name are read from it.
    void receivedShow(std::shared_ptr<Settings> show) override {
        ShowReceiver receiver;
        {
            std::lock_guard lock(mutex_);
            // Copied out so that the receiver runs without the lock; it may take long, or install
            // another receiver through setShowReceiver, which needs the same mutex.
            receiver = receiver_;
        }
        // Until a receiver is installed, an arriving show is discarded.
        if (!receiver) return;
        // Directory and name are copied before the show is moved into the call, because the
        // pointer is no longer usable afterwards. A missing value becomes an empty string.
        const std::string directory = show->showFileDirectory().value_or(std::string());
        const std::string name = show->showFileName().value_or(std::string());
        receiver(std::move(show), directory, name);
    }
    void setShowReceiver(ShowReceiver receiver) {
        std::lock_guard lock(mutex_);
        receiver_ = std::move(receiver);
    }

private:
    std::mutex mutex_;
    std::weak_ptr<NetworkDelegate> delegate_;
    ShowReceiver receiver_;
};

EngineNetworkControl::EngineNetworkControl(Network& network, Device& device)
    : network_(network), device_(device), reports_(std::make_shared<Reports>()) {
    // From here on the engine can report, even before a window calls setDelegate; such early
    // reports find no delegate and are dropped.
    network_.setDelegate(reports_);
}

// Detaches the reports from the engine. The Network is held by reference, so it must still exist
// at this point, and the Device must outlive this object too.
EngineNetworkControl::~EngineNetworkControl() { network_.setDelegate({}); }

bool EngineNetworkControl::networkStarted() { return network_.networkStarted(); }
bool EngineNetworkControl::loadingVisible() { return network_.loadingVisible(); }
void EngineNetworkControl::setLoadingVisible(bool visible) { network_.setLoadingVisible(visible); }
bool EngineNetworkControl::debugLogging() { return network_.debugLogging(); }
void EngineNetworkControl::setDebugLogging(bool on) { network_.setDebugLogging(on); }
bool EngineNetworkControl::converting() { return network_.converting(); }

void EngineNetworkControl::setDelegate(std::weak_ptr<NetworkDelegate> delegate) {
    reports_->setDelegate(std::move(delegate));
}
// Can return null, as the window is held only weakly; callers test the result before using it.
std::shared_ptr<NetworkDelegate> EngineNetworkControl::delegate() { return reports_->delegate(); }

void EngineNetworkControl::startNetworking() { network_.startNetworking(); }
// Both callbacks are passed on untouched; when they run is decided by the engine.
void EngineNetworkControl::startNetworkingThen(std::function<void()> up, std::function<void()> started) {
    network_.startNetworkingThen(std::move(up), std::move(started));
}
bool EngineNetworkControl::networkStarting() { return network_.networkStarting(); }
void EngineNetworkControl::startOutput() { network_.startOutput(); }
void EngineNetworkControl::stopNetworking(CompletionAction completion, bool serviceFlag) {
    network_.stopNetworking(completion, serviceFlag);
}
bool EngineNetworkControl::terminating() { return network_.terminating(); }
void EngineNetworkControl::setOpenSettings(std::shared_ptr<Settings> show) { network_.setOpenSettings(std::move(show)); }
void EngineNetworkControl::stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings> show) {
    network_.stopForOpenShow(completion, show);
}

// Answered by the system itself, not by the Network, so the result is that system's own state.
bool EngineNetworkControl::inputSystemStarted(const InputSystem& system) { return system.started(); }
bool EngineNetworkControl::outputSystemStarted(const OutputSystem& system) { return system.started(); }
// Compares the system's pick with this machine's device settings, which is why the Device is
// passed along.
bool EngineNetworkControl::interfaceMissing(const InputSystem& system) {
    return picksMissingInterface(device_, system);
}
bool EngineNetworkControl::interfaceMissing(const OutputSystem& system) {
    return picksMissingInterface(device_, system);
}

// Zones are processed only while networking runs and a coordinate cache exists. Otherwise the
// request is dropped, not postponed.
void EngineNetworkControl::processZones(bool enter) {
    if (!network_.networkStarted()) return;
    if (auto cache = network_.coordinateCache()) cache->processZones(enter);
}

ConsoleConnectionStatus EngineNetworkControl::consoleConnectionStatus() {
    return network_.consoleConnectionModel().connectionStatus();
}
// Listeners join the console model directly and are held weakly at this call, separately from the
// one console tab set through setConsoleDelegate.
void EngineNetworkControl::addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate> listener) {
    network_.consoleConnectionModel().addDelegate(std::move(listener));
}
void EngineNetworkControl::syncConsole(std::optional<ConnectOnDemand> reason) { network_.syncConsole(reason); }
// Asks the console model for a sync limited to the given channels, with channelInfo as the reason
// and the optional arguments left empty. By contrast, requestChannelInfo goes through the Network.
void EngineNetworkControl::syncConsoleChannels(ChannelList channels) {
    network_.consoleConnectionModel().requestSync(ConnectOnDemand::channelInfo, std::move(channels), std::nullopt,
                                                  CaptureSetTarget::all, std::nullopt);
}
void EngineNetworkControl::requestChannelInfo(ChannelList channels) {
    network_.requestChannelInfo(std::move(channels));
}
void EngineNetworkControl::disconnectConsole() { network_.consoleConnectionModel().disconnect(); }
// The link's operations run on the main queue, where the windows call this.
void EngineNetworkControl::subscribeConsole() { network_.consoleConnectionModel().subscribe(); }
void EngineNetworkControl::setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> tab) {
    network_.setConsoleDelegate(std::move(tab));
}
// Reaches the tab registered by setConsoleDelegate; without one there are no tables to refresh.
void EngineNetworkControl::refreshConsolePatch() {
    if (auto tab = network_.consoleDelegate()) tab->refreshPatchTables();
}

void EngineNetworkControl::requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) {
    network_.requestCaptureSetSync(kind, std::move(numbers));
}
void EngineNetworkControl::notifyConsoleListeners() { network_.consoleConnectionModel().notifyDelegates(); }
// The command lines go straight to the link's client, whose own queue keeps their order.
void EngineNetworkControl::sendLive(std::string user) { network_.consoleConnectionModel().sendLive(user); }
void EngineNetworkControl::sneakToPreset(std::vector<std::int64_t> channels, std::optional<CaptureSetTarget> kind,
                                         std::string number, std::string time, std::string user) {
    network_.consoleConnectionModel().sneakToPreset(channels, kind, number, time, user);
}
void EngineNetworkControl::sneakRelease(std::set<std::int64_t> channels, std::string time, std::string user) {
    network_.consoleConnectionModel().sneakRelease(channels, time, user);
}

// Installs or replaces the receiver that receivedShow calls. An empty function switches receiving
// off again.
void EngineNetworkControl::setShowReceiver(ShowReceiver receiver) { reports_->setShowReceiver(std::move(receiver)); }

// The link's mode wins over the stored setting, since the link knows the mode it is working in;
// the device setting answers only when there is no link.
RunningMode EngineNetworkControl::runningMode() {
    if (BackupSenderReceiver* link = network_.backupLink()) return link->runningMode();
    return device_.runningMode();
}

// Writes into the caller's show: its directory and name are overwritten from the device settings
// before the link is looked up, so they change even when nothing is sent. On the receiving side,
// receivedShow reads these same two fields.
void EngineNetworkControl::sendShow(Settings& show) {
    // The backup learns where the show came from.
    show.setShowFileDirectory(device_.showFileDirectory());
    show.setShowFileName(device_.showFileName());
    if (BackupSenderReceiver* link = network_.backupLink()) {
        link->sendShow(show);
        return;
    }
    fileInfo("[Transfer] [Error] There is no backup link in this version; the show was not sent");
    // The operator asked for this transfer, so a show that was not sent is raised as an alert as
    // well as logged.
    showAlert({Alert::Style::critical, "Could not send to backup",
               "There is no backup link in this version of Pelomar, so the show was not sent.", {"OK"}});
}

// Without a link the request is only logged; unlike sendShow, no alert is shown.
void EngineNetworkControl::sendResetRequest() {
    if (BackupSenderReceiver* link = network_.backupLink()) {
        link->sendResetRequest();
        return;
    }
    networkInfo("[Error] There is no backup link in this version; no reset request was sent");
}

bool EngineNetworkControl::partnerNotHeard() {
    BackupSenderReceiver* link = network_.backupLink();
    // A missing link gives false: with no partner to expect, silence is not reported as a fault.
    return link && link->partnerNotHeard();
}

}  // namespace pelomar
