#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/NetworkControl.h"

namespace pelomar {

class Device;
class Network;

// The shell's contract with the network runtime, kept by the engine hub: the windows and
// the document commands talk to NetworkControl and BackupLink, the engine reports through
// its own narrow interface, and this carries both ways. Without a backup link (an engine
// built for a test) a show is not sent.
class EngineNetworkControl final : public NetworkControl, public BackupLink {
public:
    EngineNetworkControl(Network& network, Device& device);
    ~EngineNetworkControl() override;
    EngineNetworkControl(const EngineNetworkControl&) = delete;
    EngineNetworkControl& operator=(const EngineNetworkControl&) = delete;

    bool networkStarted() override;
    bool loadingVisible() override;
    void setLoadingVisible(bool visible) override;
    bool debugLogging() override;
    void setDebugLogging(bool on) override;
    bool converting() override;

    void setDelegate(std::weak_ptr<NetworkDelegate> delegate) override;
    std::shared_ptr<NetworkDelegate> delegate() override;

    void startNetworking() override;
    void startNetworkingThen(std::function<void()> up, std::function<void()> started) override;
    bool networkStarting() override;
    void startOutput() override;
    void stopNetworking(CompletionAction completion, bool serviceFlag) override;
    bool terminating() override;
    void setOpenSettings(std::shared_ptr<Settings> show) override;
    void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings> show) override;

    bool inputSystemStarted(const InputSystem& system) override;
    bool outputSystemStarted(const OutputSystem& system) override;
    bool interfaceMissing(const InputSystem& system) override;
    bool interfaceMissing(const OutputSystem& system) override;
    void processZones(bool enter) override;

    ConsoleConnectionStatus consoleConnectionStatus() override;
    void addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate> listener) override;
    void syncConsole(std::optional<ConnectOnDemand> reason) override;
    void syncConsoleChannels(ChannelList channels) override;
    void requestChannelInfo(ChannelList channels) override;
    void disconnectConsole() override;
    void subscribeConsole() override;
    void setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> tab) override;
    void refreshConsolePatch() override;
    void requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) override;
    void notifyConsoleListeners() override;
    void sendLive(std::string user) override;
    void sneakToPreset(std::vector<std::int64_t> channels, std::optional<CaptureSetTarget> kind, std::string number,
                       std::string time, std::string user) override;
    void sneakRelease(std::set<std::int64_t> channels, std::string time, std::string user) override;

    // What the backup does with a show that its primary sent (the show commands' receiveShow).
    using ShowReceiver = std::function<void(std::shared_ptr<Settings> show, const std::string& directory,
                                            const std::string& name)>;
    void setShowReceiver(ShowReceiver receiver);

    RunningMode runningMode() override;
    void sendShow(Settings& show) override;
    void sendResetRequest() override;
    bool partnerNotHeard() override;

private:
    class Reports;

    Network& network_;
    Device& device_;
    std::shared_ptr<Reports> reports_;
};

}  // namespace pelomar
