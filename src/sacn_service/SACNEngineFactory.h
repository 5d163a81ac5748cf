#pragma once

#include <memory>
#include <string>

#include "app/base/Uuid.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

class FeatureFlags;

// What the engines take from the machine's device settings.
struct SACNDeviceIdentity {
    std::string name;
    Uuid cid;
};

// The engine for this run, chosen once at start: the package-based service when the
// feature flag "useVeltrane" is on, else the default hub. Built on the system clock, serial
// queues and real sockets; the network runtime calls it once and keeps the engine.
std::unique_ptr<SACNEngine> makeSACNEngine(const FeatureFlags& flags, const SACNDeviceIdentity& device);

}  // namespace pelomar
