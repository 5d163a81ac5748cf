#pragma once

#include <memory>
#include <mutex>

namespace pelomar {

class CoordinateCache;
class InputCaches;
class OutputCaches;

// The caches networking builds at its start and drops a second after its teardown, when no
// editor path still runs into them; none while networking is stopped. Any thread.
class NetworkCaches {
public:
    std::shared_ptr<InputCaches> inputCaches() const;
    std::shared_ptr<CoordinateCache> coordinateCache() const;
    std::shared_ptr<OutputCaches> outputCaches() const;

    void set(std::shared_ptr<InputCaches> inputs, std::shared_ptr<CoordinateCache> coordinates,
             std::shared_ptr<OutputCaches> outputs);
    void reset();

private:
    mutable std::mutex mutex_;  // never held while calling out
    std::shared_ptr<InputCaches> inputCaches_;
    std::shared_ptr<CoordinateCache> coordinateCache_;
    std::shared_ptr<OutputCaches> outputCaches_;
};

}  // namespace pelomar
