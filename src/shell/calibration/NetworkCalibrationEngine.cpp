#include "shell/calibration/NetworkCalibrationEngine.h"

#include "engine/Network.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"

namespace pelomar {

int NetworkCalibrationEngine::receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) {
    // One call for both bytes of a 16-bit level, so coarse and fine come from one packet.
    return network_.sacnEngine().receivedLevel(universe, address, bit16);
}

std::optional<std::vector<CalibrationPose>> NetworkCalibrationEngine::coordinatePoses() {
    // The cache is replaced at every networking start; take the one running now.
    const std::shared_ptr<CoordinateCache> cache = network_.coordinateCache();
    if (!cache) return std::nullopt;
    std::vector<CalibrationPose> poses;
    for (const CoordinateInput& input : cache->coordinateInputs()) {
        if (input.coordinate) poses.push_back({input.coordinate->identifier(), input.pose});
    }
    return poses;
}

}  // namespace pelomar
