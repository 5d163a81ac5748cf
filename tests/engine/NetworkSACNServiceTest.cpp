// The sACN input of a network run by the package-based engine, on its real sockets.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/Display.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "protocols/sacn/ComponentSocket.h"
#include "sacn_service/service/SACNService.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"

namespace pelomar {
namespace {

// Both the log, through logAdded, and the test, through take, touch texts, so each of them holds
// the mutex while doing so.
struct Lines final : LogDelegate {
    std::mutex mutex;
    std::vector<std::string> texts;
    void logAdded(const std::string& line) override {
        std::lock_guard lock(mutex);
        // Here start already lies behind the "] ", so only the newline is left to take off:
        // "[12:00:00.000] Hi\n" has 18 characters, start is 15, and 18 - 15 - 1 = 2 remain.
        const std::size_t start = line.find("] ") + 2;
        texts.push_back(line.substr(start, line.size() - start - 1));
    }
};

// Follows one sACN input through start, repeated start, stop, and being disabled and enabled
// again. The log line shows when receivers really start, and started() shows whether they are
// still held.
TEST(NetworkSACNService, ARepeatedStartSaysNothingAndAStopKeepsTheReceivers) {
    addInputShowClasses();
    addSpatialShowClasses();
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    auto serial = [&clock](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, clock);
    };
    dispatch::SerialQueue main("main", clock);
    dispatch::setMainQueue(&main);
    auto lines = std::make_shared<Lines>();
    Log::shared().setDelegate(lines);
    // Returns the lines since the last call and empties the list. The empty block synced on main
    // runs behind the work already queued there, so lines on their way to the delegate have
    // arrived before the lock is taken.
    auto take = [&] {
        Log::shared().waitForAddedLines();
        main.sync([] {});
        std::lock_guard lock(lines->mutex);
        return std::exchange(lines->texts, {});
    };
    dispatch::SerialQueue displayQueue("display", clock);
    dispatch::SerialQueue displayDelegate("display delegate", clock);
    Display display(displayQueue, displayDelegate);
    Device device;
    Settings show;
    sacn::ComponentSocketFactory sockets;
    auto service = std::make_shared<SACNService>(SACNServiceEnvironment{&clock, serial, &sockets, &sockets},
                                                 SACNService::Settings{.sourceName = "Pelomar"});
    auto network = std::make_unique<Network>(test::engineServices(show, device, display, main, clock, service, serial));
    service->addReceiveUniverses(std::vector<std::uint16_t>{7});
    auto sacn = std::make_shared<InputSystem_SACN>();
    sacn->setType(InputSystemType::sAcn);
    // Identifier 0 is the interface that the log line below calls "Default".
    sacn->setInterfaceIdentifiers({0});
    sacn->setEnabled(true);
    // Throws away whatever the setup logged, so that the next take holds only what the start says.
    take();

    network->configureInputs({sacn});
    network->startInputs({sacn});
    EXPECT_EQ(take(), std::vector<std::string>{"Receiving sACN on Default"});
    EXPECT_TRUE(sacn->started());

    // The same interfaces again change nothing, and the running receivers make no new line.
    network->configureInputs({sacn});
    network->startInputs({sacn});
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(sacn->started());
    // A stop alone leaves the input started, unlike configuring it as disabled, which comes next.
    network->stopInputs({sacn});
    EXPECT_TRUE(sacn->started());

    // Configuring it disabled stops the receivers, so the next start is a new one.
    sacn->setEnabled(false);
    network->configureInputs({sacn});
    sacn->setEnabled(true);
    network->startInputs({sacn});
    // The same line a second time shows that the receivers were started anew and not merely kept.
    EXPECT_EQ(take(), std::vector<std::string>{"Receiving sACN on Default"});

    // The network goes before the service it was built with. Then the delegate is removed, the log
    // is waited for and main is synced, so that queued work runs while the local queue still
    // exists. Only after that is the global pointer to it cleared.
    service->stopReceiving();
    network.reset();
    service.reset();
    Log::shared().setDelegate({});
    Log::shared().waitForAddedLines();
    main.sync([] {});
    dispatch::setMainQueue(nullptr);
}

}  // namespace
}  // namespace pelomar
