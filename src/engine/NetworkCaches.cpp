/*
 * Hands out the three caches as shared pointers copied under one mutex, so a caller's copy stays
 * valid after reset() has emptied the members. set() exchanges all three under one lock, but the
 * getters lock separately: two calls in a row can straddle a change and return caches of different
 * sets.
 */
#include "engine/NetworkCaches.h"

#include "engine/outputs/OutputCaches.h"
#include "inputs/caches/InputCaches.h"
#include "spatial/CoordinateCache.h"

namespace pelomar {

std::shared_ptr<InputCaches> NetworkCaches::inputCaches() const {
    std::lock_guard lock(mutex_);
    return inputCaches_;
}

std::shared_ptr<CoordinateCache> NetworkCaches::coordinateCache() const {
    std::lock_guard lock(mutex_);
    return coordinateCache_;
}

std::shared_ptr<OutputCaches> NetworkCaches::outputCaches() const {
    std::lock_guard lock(mutex_);
    return outputCaches_;
}

void NetworkCaches::set(std::shared_ptr<InputCaches> inputs, std::shared_ptr<CoordinateCache> coordinates,
                        std::shared_ptr<OutputCaches> outputs) {
    std::lock_guard lock(mutex_);
    inputCaches_ = std::move(inputs);
    coordinateCache_ = std::move(coordinates);
    outputCaches_ = std::move(outputs);
}

void NetworkCaches::reset() {
    // Locals die in reverse order of declaration, so the outputs are let go first, then the
    // coordinates, then the inputs.
    std::shared_ptr<InputCaches> inputs;
    std::shared_ptr<CoordinateCache> coordinates;
    std::shared_ptr<OutputCaches> outputs;
    {
        std::lock_guard lock(mutex_);
        outputs = std::move(outputCaches_);
        coordinates = std::move(coordinateCache_);
        inputs = std::move(inputCaches_);
    }
    // Freed here, outside the lock: a cache that goes may wait for its queues.
}

}  // namespace pelomar
