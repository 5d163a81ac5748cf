#pragma once

// What a test gives the real engine: the show, device, display and main queue it owns,
// queues of their own on its clock, and no quit and no later steps unless it sets them.

#include <memory>
#include <string>
#include <utility>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Device.h"
#include "sacn_service/hub/HubSocket.h"
#include "sacn_service/hub/SACNHub.h"

namespace pelomar::test {

// Each queue a thread of its own on `clock`.
inline Network::QueueFactory serialQueuesOn(dispatch::Clock& clock) {
    return [&clock](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, clock);
    };
}

// The hub on `sockets`, its queues serial on `clock`.
inline std::shared_ptr<SACNHub> hubOn(dispatch::Clock& clock, HubSocketFactory& sockets) {
    return std::make_shared<SACNHub>(SACNHubEnvironment{&clock, serialQueuesOn(clock), &sockets});
}

// The fields left out (steps, storage, backup, console client) the test sets on the result.
inline Network::Services engineServices(Settings& show, Device& device, Display& display, dispatch::Queue& main,
                                        dispatch::Clock& clock, std::shared_ptr<SACNEngine> engine,
                                        Network::QueueFactory makeQueue = {}) {
    return Network::Services{
        .show = [&show]() -> Settings& { return show; },
        .device = device,
        .display = display,
        .main = main,
        .clock = clock,
        .makeQueue = makeQueue ? std::move(makeQueue) : serialQueuesOn(clock),
        .inputCacheQueues = InputCaches::serialQueues(),
        .engine = std::move(engine),
        .quit = {},
        .steps = nullptr,
    };
}

// The program's engine over the show on real sockets, networking and output started, shut
// down as the program shuts it down at exit, and freed with this.
struct RunningEngine {
    explicit RunningEngine(Settings& running) : show(running) {
        network = std::make_unique<Network>(
            engineServices(show, device, display, engineMain, clock, hubOn(clock, sockets), serialQueuesOn(clock)));
        network->startNetworking();
        network->startOutput();
    }
    ~RunningEngine() { stop(); }
    // Nothing of the engine runs once this returns; what holds it may still ask it.
    void stop() { network->shutdown(); }

    Settings& show;
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue engineMain{"engine main", clock};
    dispatch::SerialQueue displayQueue{"display", clock};
    Display display{displayQueue, displayQueue};
    Device device;
    UdpHubSocketFactory sockets;
    std::unique_ptr<Network> network;
};

}  // namespace pelomar::test
