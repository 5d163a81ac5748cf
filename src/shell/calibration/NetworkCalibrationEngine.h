#pragma once

#include "shell/calibration/CalibrationPorts.h"

namespace pelomar {

class Network;

// The calibration windows' view of the running engine: received levels from whichever sACN
// engine the network runs, poses from its coordinate cache while networking runs. Any
// thread; each read goes through the engine's or the cache's own queue.
class NetworkCalibrationEngine final : public CalibrationEngine {
public:
    explicit NetworkCalibrationEngine(Network& network) : network_(network) {}

    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override;
    std::optional<std::vector<CalibrationPose>> coordinatePoses() override;

private:
    Network& network_;
};

}  // namespace pelomar
