#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/General/RefusalCounter.h"
#include "engine/CallGate.h"

namespace pelomar {

namespace osc {
struct OSCMessage;
}

class Device;
class NetworkCaches;
class NetworkReports;
class Settings;
class ShutdownRunner;

// OSC remote control: the addresses the OSC input hands in, handled one at a time on the
// queue of their own in arrival order, and what the quit and shutdown commands run. The
// arguments never change a command.
class RemoteControl {
public:
    struct Services {
        std::function<Settings&()> show;
        Device& device;
        GatedTasks main;
        const NetworkCaches& caches;
        // Writes the working copy, marked changed.
        std::function<void(Settings&)> save;
        std::function<std::shared_ptr<NetworkReports>()> reports;
        std::function<bool()> converting;
        // Output off, as a quit or a shutdown ends it.
        std::function<void()> endOutput;
    };

    RemoteControl(Services services, std::shared_ptr<dispatch::Queue> queue, std::function<void()> quit);
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Any thread; returns at once.
    void takeMessage(const osc::OSCMessage& message);
    void takeAddress(std::string address);

    void setQuit(std::function<void()> quit);
    // Runs what setQuit gave, if anything.
    void quit();
    // What the remote shutdown runs a second later on the main queue: the terminate request
    // is granted, then the shutdown script runs through `runner` (kept by the caller).
    void setShutdown(std::function<void()> readyToTerminate, ShutdownRunner* runner);

    dispatch::Queue& queue() { return *queue_; }

private:
    void handle(const std::string& address);
    // False when networking is not running: there is no angle to zero against.
    bool zeroRevolves(std::int64_t oscIdentifier);
    void runShutdownScript();

    Services services_;
    std::shared_ptr<dispatch::Queue> queue_;
    // Addresses that fit no command, and commands that need networking running while it is
    // not: one log line a second.
    RefusalCounter refused_;
    mutable std::mutex mutex_;  // the three below; never held while calling out
    std::function<void()> quit_;
    std::function<void()> readyToTerminate_;
    ShutdownRunner* shutdownRunner_ = nullptr;
};

}  // namespace pelomar
