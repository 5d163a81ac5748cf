/*
 * Declares the adapter through which the monitoring windows reach the network runtime as a
 * MonitoringEngine. It stores a plain reference, so the Network passed in must outlive it.
 */
#pragma once

#include "shell/monitoring/MonitoringEngine.h"

namespace pelomar {

class Network;

// The monitoring windows on the network runtime.
class NetworkMonitoringEngine final : public MonitoringEngine {
public:
    explicit NetworkMonitoringEngine(Network& network) : network_(network) {}

    std::shared_ptr<InputCaches> inputCaches() override;
    std::shared_ptr<CoordinateCache> coordinateCache() override;
    std::shared_ptr<OutputCaches> outputCaches() override;
    SACNEngine& sacnEngine() override;
    bool converting() override;
    bool requestOTPNames(std::size_t model) override;
    void reloadZoneOutline() override;

private:
    Network& network_;
};

}  // namespace pelomar
