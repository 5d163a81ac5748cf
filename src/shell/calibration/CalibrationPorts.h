#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/Pose.h"

namespace pelomar {

// A coordinate's current pose as the coordinate cache last computed it.
struct CalibrationPose {
    std::int64_t identifier = 0;  // the coordinate's number that conversions refer to
    Pose pose;
    friend bool operator==(const CalibrationPose&, const CalibrationPose&) = default;
};

// What the calibration windows read of the running engine. Called from the calibration
// queue; implementations take their own locks or queues.
class CalibrationEngine {
public:
    virtual ~CalibrationEngine() = default;
    // The level received over sACN at the 1-based address of the universe, on whichever sACN
    // engine is in use: the byte, or with `bit16` coarse × 256 + fine from the address and the
    // next one, both read from the same received packet; 0 where nothing was received.
    virtual int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) = 0;
    // One consistent snapshot of the coordinate cache's poses, in its order; none while
    // there is no coordinate cache (networking has not started).
    virtual std::optional<std::vector<CalibrationPose>> coordinatePoses() = 0;
};

}  // namespace pelomar
