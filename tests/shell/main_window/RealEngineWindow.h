#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "inputs/caches/InputCaches.h"
#include "sacn_service/hub/HubSocket.h"
#include "sacn_service/hub/SACNHub.h"
#include "shell/EngineNetworkControl.h"
#include "shell/ShellFixture.h"
#include "shell/main_window/LoadingSheet.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/MainWindowFakes.h"
#include "support/EngineServices.h"

namespace pelomar::test {

// The window's controller on the real engine in this process: loopback sockets, the hub,
// queues on the system clock, and a primary/backup link when the test makes one.
class RealEngineWindow : public ShellFixture {
protected:
    using MakeLink = std::function<std::shared_ptr<BackupSenderReceiver>(dispatch::Queue& engineMain)>;

    // The link is made after engineMain and before the engine, so the callback gets a working
    // queue and makeEngine finds the link ready. Without a callback it stays null.
    explicit RealEngineWindow(MakeLink makeLink = {}) : link(makeLink ? makeLink(engineMain) : nullptr) {}
    ~RealEngineWindow() override {
        // The log delegate is cleared first, so that messages logged during shutdown no longer
        // reach it.
        Log::shared().setDelegate({});
        engine->shutdown();
        // The queue is serial, so this empty block returns only after the blocks queued before it
        // have run; members are destroyed after that.
        engineMain.sync([] {});
    }

    // Called from a member initialiser, so it may use only the base fixture and members declared
    // above engine.
    std::unique_ptr<Network> makeEngine() {
        dispatch::Clock& systemClock = dispatch::SystemClock::shared();
        auto services = test::engineServices(show, device, engineDisplayTicker, engineMain, systemClock,
                                             test::hubOn(systemClock, sockets));
        services.storage = &storage;
        services.backup = link;
        return std::make_unique<Network>(std::move(services));
    }

    UdpHubSocketFactory sockets;
    dispatch::SerialQueue engineMain{"engine main", dispatch::SystemClock::shared()};
    dispatch::SerialQueue engineDisplay{"engine display", dispatch::SystemClock::shared()};
    dispatch::SerialQueue engineDisplayDelegates{"engine display delegates", dispatch::SystemClock::shared()};
    Display engineDisplayTicker{engineDisplay, engineDisplayDelegates};
    std::shared_ptr<BackupSenderReceiver> link;
    std::unique_ptr<Network> engine = makeEngine();
    EngineNetworkControl control{*engine, device};
    LoadingSheets sheets{control};
    RecordingView view{sheets, control, main};
    RecordingRouter router{device};
    // One control serves as both network and backup, and show is a function, so the settings are
    // looked up on each call.
    std::shared_ptr<MainWindowController> controller = std::make_shared<MainWindowController>(MainWindowController::Services{
        .view = view,
        .network = control,
        .backup = control,
        .device = device,
        .show = [this]() -> Settings& { return show; },
        .storage = storage,
        .display = display,
        .main = main,
        .alerts = alerts,
        .router = router,
        .quit = [] {},
    });
};

}  // namespace pelomar::test
