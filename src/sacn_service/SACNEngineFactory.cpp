/*
 * Builds one of two engines behind the same interface, chosen by a feature flag, and gives either
 * one the system clock, a serial queue maker and real sockets. The service takes its name and CID
 * as settings at construction, while the hub is given its CID by a call after it is built.
 */
#include "sacn_service/SACNEngineFactory.h"

#include "app/FeatureFlags.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/ComponentSocket.h"
#include "sacn_service/hub/SACNHub.h"
#include "sacn_service/service/SACNService.h"

namespace pelomar {

namespace {

std::shared_ptr<dispatch::Queue> makeSerialQueue(const std::string& label) {
    return std::make_shared<dispatch::SerialQueue>(label, dispatch::SystemClock::shared());
}

}  // namespace

std::unique_ptr<SACNEngine> makeSACNEngine(const FeatureFlags& flags, const SACNDeviceIdentity& device) {
    // The socket factories hold no state and outlive every engine.
    if (flags.useVeltrane()) {
        static sacn::ComponentSocketFactory componentSockets;
        SACNService::Settings settings;
        settings.sourceName = device.name;
        settings.sourceCID = device.cid;
        return std::make_unique<SACNService>(
            SACNServiceEnvironment{&dispatch::SystemClock::shared(), makeSerialQueue, &componentSockets,
                                   &componentSockets},
            std::move(settings));
    }
    static UdpHubSocketFactory hubSockets;
    auto hub = std::make_unique<SACNHub>(SACNHubEnvironment{&dispatch::SystemClock::shared(), makeSerialQueue, &hubSockets});
    // The name is not passed here because the hub takes it from the settings of startOutput.
    hub->updateCID(device.cid);
    return hub;
}

}  // namespace pelomar
