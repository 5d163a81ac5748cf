#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "app/dispatch/Clock.h"

namespace pelomar {

namespace dispatch {
class Queue;
class Timer;
}

// The process's resident memory in bytes (0 when it cannot be read).
std::size_t residentBytes();

// Hands the memory the allocator keeps free back to the system when it holds at least
// `threshold` bytes of it; true when it trimmed.
bool releaseFreedMemory(std::size_t threshold);

// After a flood has been worked off, the allocator keeps the arenas the flood's threads grew
// and resident memory would stay at the flood's peak. Every `interval` on `queue`, while
// resident memory has grown by more than `threshold` since the last look, this gives what
// the allocator holds free back (so it trims once after each flood, not every time).
class FreedMemoryRelease {
public:
    static constexpr dispatch::Duration kInterval = std::chrono::seconds(5);
    static constexpr std::size_t kThreshold = std::size_t{16} << 20;

    explicit FreedMemoryRelease(dispatch::Queue& queue, dispatch::Duration interval = kInterval,
                                std::size_t threshold = kThreshold);
    ~FreedMemoryRelease();
    FreedMemoryRelease(const FreedMemoryRelease&) = delete;
    FreedMemoryRelease& operator=(const FreedMemoryRelease&) = delete;

    // One look, as the timer makes it; on the queue.
    void check();

private:
    const std::size_t threshold_;
    std::size_t settled_;  // resident memory after the last trim, or lower since
    std::unique_ptr<dispatch::Timer> timer_;
};

}  // namespace pelomar
