#pragma once

#include <memory>
#include <vector>

#include "model/Pose.h"

namespace pelomar {

class Coordinate;
class Zone;

// The coordinate cache's record of one coordinate, found by the identity of `coordinate`.
struct CoordinateInput {
    std::shared_ptr<Coordinate> coordinate;
    Pose pose;
    bool dirty = false;                        // took an input value since the output loop last took the records
    std::vector<std::shared_ptr<Zone>> zones;  // the zone path of the last zone check, root first
};

}  // namespace pelomar
