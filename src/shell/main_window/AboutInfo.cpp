/*
 * Builds the About window's texts from the build's version and a given year; the clock is read
 * only in currentLocalYear.
 */
#include "shell/main_window/AboutInfo.h"

#include <chrono>
#include <ctime>

#include "app/General/ApplicationInfo.h"

namespace pelomar {

namespace {
constexpr int kFirstPublished = 2024;
}

AboutTexts aboutTexts(int year) {
    std::string years = std::to_string(kFirstPublished);
    // 2024 or an earlier year gives "2024" alone; 2026 gives "2024-2026".
    if (year > kFirstPublished) years += "-" + std::to_string(year);
    return {
        "Pelomar\u00AE",
        "Version " + applicationShortVersion() + " Build " + applicationBuildNumber(),
        "Copyright \u00A9 " + years + " Brenholt. All rights reserved.",
    };
}

int currentLocalYear() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 126 stands for 2026.
    return local.tm_year + 1900;
}

}  // namespace pelomar
