#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "shell/NetworkControl.h"

namespace pelomar {

class Device;
class Display;
class Settings;
namespace dispatch {
class Queue;
}

// Keeps the shell's contract with the network runtime while there is no engine yet: the
// flags, and a stop that finishes on the main queue straight away (there are no sACN sources
// to wait for) and then runs its completion. It opens no socket, so no system is started
// and the console link stays disconnected.
// TODO(network runtime): replaced by the engine hub.
class NetworkStandIn final : public NetworkControl, public BackupLink {
public:
    using ShowSource = std::function<Settings&()>;
    using Quit = std::function<void()>;

    NetworkStandIn(ShowSource show, Device& device, Display& display, dispatch::Queue& main, Quit quit);

    bool networkStarted() override;
    bool loadingVisible() override;
    void setLoadingVisible(bool visible) override;
    bool debugLogging() override;
    void setDebugLogging(bool on) override;
    bool converting() override;

    void setDelegate(std::weak_ptr<NetworkDelegate> delegate) override;
    std::shared_ptr<NetworkDelegate> delegate() override;

    void startNetworking() override;
    void startOutput() override;
    void stopNetworking(CompletionAction completion, bool serviceFlag) override;
    void setOpenSettings(std::shared_ptr<Settings> show) override;
    void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings> show) override;

    bool inputSystemStarted(const InputSystem& system) override;
    bool outputSystemStarted(const OutputSystem& system) override;
    void processZones(bool enter) override;

    ConsoleConnectionStatus consoleConnectionStatus() override;
    void addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate> listener) override;
    void syncConsole(std::optional<ConnectOnDemand> reason) override;
    void disconnectConsole() override;

    RunningMode runningMode() override;
    void sendShow(Settings& show) override;
    void sendResetRequest() override;

private:
    void tearDownNetworking();
    void runCompletionAction(CompletionAction completion);

    ShowSource show_;
    Device& device_;
    Display& display_;
    dispatch::Queue& main_;
    Quit quit_;

    std::mutex mutex_;  // guards the fields below
    bool networkStarted_ = false;
    bool loadingVisible_ = false;
    bool debugLogging_ = false;
    bool converting_ = false;
    std::weak_ptr<NetworkDelegate> delegate_;
    std::shared_ptr<Settings> openSettings_;
};

}  // namespace pelomar
