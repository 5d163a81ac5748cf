#pragma once

#include <memory>

namespace pelomar {

class Conversion;

// What one evaluation hands to the sACN levels and the output caches.
struct ConversionValue {
    std::shared_ptr<Conversion> conversion;
    double value = 0;
};

}  // namespace pelomar
