/*
 * Trims the glibc heap when a repeating timer finds resident memory grown past a baseline that
 * follows it down and rises only after a trim.
 */
#include "app/FreedMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "app/dispatch/Timer.h"

namespace pelomar {

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) return 0;
    // The second field of statm counts pages, not bytes.
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool releaseFreedMemory(std::size_t threshold) {
#if defined(__GLIBC__)
    // Summed over every arena, the free chunks and the trimmable top alike.
    if (mallinfo2().fordblks < threshold) return false;
    malloc_trim(0);
    return true;
#else
    (void)threshold;
    return false;
#endif
}

FreedMemoryRelease::FreedMemoryRelease(dispatch::Queue& queue, dispatch::Duration interval, std::size_t threshold)
    : threshold_(threshold), settled_(residentBytes()), timer_(std::make_unique<dispatch::Timer>(queue, [this] { check(); })) {
    timer_->scheduleRepeating(interval);
}

FreedMemoryRelease::~FreedMemoryRelease() { timer_->cancel(); }

void FreedMemoryRelease::check() {
    const std::size_t resident = residentBytes();
    // With settled_ at 100 MiB and the threshold at 16 MiB, 117 MiB asks for a trim; if the
    // allocator holds too little free, settled_ stays and the next look asks again.
    if (resident > settled_ + threshold_ && releaseFreedMemory(threshold_)) {
        settled_ = residentBytes();
    } else if (resident < settled_) {
        settled_ = resident;
    }
}

}  // namespace pelomar
