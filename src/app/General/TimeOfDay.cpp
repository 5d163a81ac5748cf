/*
 * Splits a time point into whole seconds and milliseconds and formats both as local wall-clock
 * time.
 */
#include "app/General/TimeOfDay.h"

#include <ctime>

#include <fmt/format.h>

namespace pelomar {

std::string formatTimeOfDay(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    if (millis < 0) {  // before 1970: floor, not truncate
        // At 1 ms before the epoch the cast gives 0 s and -1 ms; this makes it -1 s and 999 ms.
        millis += 1000;
        seconds -= std::chrono::seconds(1);
    }
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&whole, &local);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

}  // namespace pelomar
