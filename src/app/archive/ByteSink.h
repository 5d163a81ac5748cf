#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace pelomar::archive {

// Where a writer that streams hands its bytes: a piece at a time, in order.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

}  // namespace pelomar::archive
