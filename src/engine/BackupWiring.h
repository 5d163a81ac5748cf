#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engine/CallGate.h"
#include "engine/backup/BackupState.h"
#include "model/RunningMode.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class BackupSenderReceiver;
class Device;
class NetworkReports;
class NetworkSteps;

// The primary/backup link as the engine wires it: the link (none: the later steps stand for
// it) with the steps networking start runs for it, the device's partner settings handed to
// it, its reports carried to the window, and what it makes of this machine.
class BackupWiring {
public:
    struct Services {
        Device& device;
        std::function<std::shared_ptr<NetworkReports>()> reports;
        // The link's state changed; on the queue where it changed.
        std::function<void(RunningMode mode, BackupState state)> stateChanged;
        // What the link reports passes it.
        std::shared_ptr<CallGate> gate;
    };

    // `steps`: none leaves every step empty.
    BackupWiring(Services services, std::shared_ptr<BackupSenderReceiver> link, std::unique_ptr<NetworkSteps> steps);
    ~BackupWiring();
    BackupWiring(const BackupWiring&) = delete;
    BackupWiring& operator=(const BackupWiring&) = delete;

    // The link's three serial queues, as makeLinkOnOwnQueues hands them to the link it makes.
    struct LinkQueues {
        dispatch::Queue& heartbeat;
        dispatch::Queue& delegate;
        dispatch::Queue& connect;
    };
    // A link on three serial queues of its own (labelled with `labelPrefix` and the queue's
    // name), which go with it: when its last holder lets it go, the link is stopped, what its
    // queues hold runs out, and the link goes before them.
    static std::shared_ptr<BackupSenderReceiver> makeLinkOnOwnQueues(
        const std::string& labelPrefix,
        const std::function<std::shared_ptr<BackupSenderReceiver>(const LinkQueues& queues)>& make);
    // The program's link, on queues of its own.
    static std::shared_ptr<BackupSenderReceiver> makeProgramLink(Device& device);

    bool linkRunning();
    // Hands the link the device's partner address, interface and running mode.
    void configureLink();
    // Starts it, writes its start line and passes its state on.
    void startLink();
    // Not a backup, or a backup in failover.
    bool isActiveMachine() const;
    // The link's running mode and state; without a link, the device's mode and the steps' state.
    std::pair<RunningMode, BackupState> status() const;
    // The link stops for good: it reports to nobody from now on, and its heartbeat sockets and
    // transfer listener close. Before the engine goes; the link is let go with the wiring.
    void shutdown();

    BackupSenderReceiver* link() { return link_.get(); }
    NetworkSteps& steps() { return *steps_; }

private:
    class Delegate;

    Services services_;
    std::shared_ptr<BackupSenderReceiver> link_;
    std::unique_ptr<NetworkSteps> steps_;
    std::shared_ptr<Delegate> delegate_;
};

}  // namespace pelomar
