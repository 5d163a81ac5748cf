// The receive dispatcher on arbitrary datagrams of every input type, the parsers' results
// matched into the input caches as a running network would.
//
// Input: one byte choosing the type (modulo the fourteen types), then the datagram. The Foy
// system takes its publisher, count and data type from the datagram, as its own fuzz target
// does, so that its records are read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/SpatialShow.h"

namespace {

using namespace pelomar;
using T = InputSystemType;

constexpr std::array<T, 14> kTypes = {T::foy, T::enNet14, T::sts, T::stageTech, T::psn1, T::psn2, T::mardeck,
                                      T::prg, T::spikemark, T::osc, T::sAcn, T::otp, T::user, T::none};

// Everything on hand-drained queues; the systems are disabled, so no socket opens.
struct Harness {
    dispatch::ManualClock clock;
    std::vector<std::shared_ptr<dispatch::ManualQueue>> queues;
    std::vector<dispatch::ManualQueue*> cacheQueues;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    UdpHubSocketFactory sockets;
    std::shared_ptr<SACNHub> hub;
    std::shared_ptr<InputSystem_Foy> foy = std::make_shared<InputSystem_Foy>();
    std::unique_ptr<Network> network;

    Harness() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto manual = [this](const std::string& label) {
            auto made = std::make_shared<dispatch::ManualQueue>(label, clock);
            queues.push_back(made);
            return made;
        };
        std::vector<std::shared_ptr<InputSystem>> systems{foy};
        for (T type : kTypes) {
            if (type == T::foy || type == T::user || type == T::none) continue;
            std::shared_ptr<InputSystem> system =
                type == T::prg ? std::static_pointer_cast<InputSystem>(std::make_shared<InputSystem_PRG>())
                               : std::make_shared<InputSystem>();
            system->setType(type);
            systems.push_back(system);
        }
        for (const auto& system : systems) system->setEnabled(false);
        setShowInputSystems(show, systems);
        show.setOutputSystems({});
        hub = std::make_shared<SACNHub>(SACNHubEnvironment{&clock, manual, &sockets});
        network = std::make_unique<Network>(Network::Services{
            .show = [this]() -> Settings& { return show; },
            .device = device,
            .display = display,
            .main = main,
            .clock = clock,
            .makeQueue = manual,
            .inputCacheQueues =
                [this](std::string label) -> std::unique_ptr<dispatch::Queue> {
                auto made = std::make_unique<dispatch::ManualQueue>(std::move(label), clock);
                cacheQueues.push_back(made.get());
                return made;
            },
            .engine = hub,
            .quit = {},
            .steps = nullptr,
        });
        network->startNetworking();
        network->stopHeartbeats();
    }

    void drainCaches() {
        for (bool ran = true; ran;) {
            ran = false;
            for (dispatch::ManualQueue* queue : cacheQueues) ran = queue->drain() > 0 || ran;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* harness = new Harness();  // kept: queued work may name it to the end
    if (size == 0) return 0;
    const T type = kTypes[data[0] % kTypes.size()];
    const std::span<const std::uint8_t> datagram(data + 1, size - 1);
    if (type == T::foy && datagram.size() >= 15) {
        harness->foy->setSourceIP(std::to_string(datagram[2]) + "." + std::to_string(datagram[3]) + "." +
                                  std::to_string(datagram[4]) + "." + std::to_string(datagram[5]));
        harness->foy->setInputVariablesCount(datagram[8] | (datagram[9] << 8));
        harness->foy->setDataType(datagram[14]);
    }
    harness->network->receivedPacket(datagram, type);
    harness->drainCaches();
    return 0;
}
