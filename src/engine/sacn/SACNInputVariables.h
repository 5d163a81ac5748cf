#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <utility>

#include "app/base/Uuid.h"
#include "model/InputSystemType.h"

namespace pelomar {

class InputCaches;
class Settings;

// Turns the received levels of a universe into the values of the show's sACN input
// variables. Both sACN engines hand their levels to the same entry point.
class SACNInputVariables {
public:
    // On the sACN engine's delegate queue, between the control levels and the zone-action
    // desk control. Reads the variables of the show's first sACN input system that lie on
    // `universe` and hands their values to `caches` (none: networking is not running, the
    // values are dropped). A universe no variable reads leaves the caches untouched. A
    // variable whose address lies outside 1...512 is skipped, with one log line per
    // variable and address.
    void cacheInputs(InputSystemType type, std::uint16_t universe, std::span<const std::uint8_t> levels,
                     const Settings& show, InputCaches* caches);

private:
    std::mutex mutex_;
    std::set<std::pair<Uuid, std::int64_t>> reported_;  // (variable, address) already logged
};

}  // namespace pelomar
