#pragma once

#include <memory>

#include "app/RunningMode.h"

namespace pelomar {

class Settings;

// What runs once output has ended and networking is torn down. `newShow` stands for the
// completion "new", a reserved word here.
enum class CompletionAction { none, shutdown, open, newShow, indicator };

// The state of the primary/backup link.
enum class BackupState { none, initialising, alive, failover };

// The engine's only way to the main window. Every callback may arrive on any thread; the
// window does its work on the main queue.
class NetworkDelegate {
public:
    virtual ~NetworkDelegate() = default;
    virtual void showFileInfoChanged() = 0;
    // A show is being opened or made new: the loading sheet in its opening form.
    virtual void presentOpeningSheet() = 0;
    // The current show was reset or replaced.
    virtual void settingsReloaded() = 0;
    virtual void networkStatusChanged(RunningMode mode, BackupState state) = 0;
};

// What the shell asks of the network runtime: its flags, starting and ending networking and
// output, and the completion that changes the current show once everything has stopped.
// The flag reads and writes are synchronous on the runtime's own queue, so they may be made
// from the main thread at any time.
class NetworkControl {
public:
    virtual ~NetworkControl() = default;

    virtual bool networkStarted() = 0;
    virtual bool loadingVisible() = 0;
    virtual void setLoadingVisible(bool visible) = 0;
    virtual bool debugLogging() = 0;
    virtual void setDebugLogging(bool on) = 0;
    virtual bool converting() = 0;

    virtual void setDelegate(std::weak_ptr<NetworkDelegate> delegate) = 0;
    virtual std::shared_ptr<NetworkDelegate> delegate() = 0;

    virtual void startNetworking() = 0;
    virtual void startOutput() = 0;
    // Ends output and returns at once; when the sACN sources have terminated, networking is
    // torn down and the completion runs. `serviceFlag` only matters to the package-based
    // sACN service.
    virtual void stopNetworking(CompletionAction completion, bool serviceFlag) = 0;
    // The show the completion "open" applies; none clears it.
    virtual void setOpenSettings(std::shared_ptr<Settings> show) = 0;
    virtual void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings> show) = 0;
};

// The primary/backup link, as the show commands use it.
class BackupLink {
public:
    virtual ~BackupLink() = default;
    // The link's own copy of the machine's running mode.
    virtual RunningMode runningMode() = 0;
    // Sends the show to the configured backup; the link reports its own failures.
    virtual void sendShow(Settings& show) = 0;
};

}  // namespace pelomar
