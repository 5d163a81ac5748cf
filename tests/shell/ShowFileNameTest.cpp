/*
 * Checks how a date suffix is cut from a show name and how a dated name is built. The suffix is a
 * space, a date and a hyphenated time, 20 characters in all. Depending on its second argument,
 * stripDateSuffix returns the name without the suffix or the suffix itself, and datedShowFileName
 * replaces an old suffix instead of adding a second one.
 */
#include "shell/ShowFileName.h"

#include <ctime>

#include <gtest/gtest.h>

namespace pelomar {
namespace {

// mktime reads the fields as local time, with years counted from 1900 and months from 0, so
// January goes in as 0. The -1 in tm_isdst makes it work out daylight saving itself, which keeps
// the July time below from shifting by an hour.
std::chrono::system_clock::time_point localTimePoint(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

TEST(ShowFileName, StripsTheFirstDateSuffixWhereverItStands) {
    struct Case {
        std::string_view name;
        std::string_view stripped;
        std::string_view date;
    };
    // The returned date has colons in its time although the name holds hyphens. In the second case
    // the space before copy survives the cut and becomes the separator in "Show copy".
    const Case kCases[] = {
        {"Show 2024-01-31 12-30-45", "Show", " 2024-01-31 12:30:45"},
        {"Show 2024-01-31 12-30-45 copy", "Show copy", " 2024-01-31 12:30:45"},
        {"A 2024-01-31 12-30-45 B 2025-02-01 01-02-03", "A B 2025-02-01 01-02-03", " 2024-01-31 12:30:45"},
        {"Plain show name without a date", "Plain show name without a date", ""},
        {"Show 2024-01-31 12:30:45", "Show 2024-01-31 12:30:45", ""},  // colons are not a stored suffix
        {" 2024-01-31 12-30-45", "", " 2024-01-31 12:30:45"},  // a name that is only a suffix
        {"x 2024-01-31 12-30-45", "x", " 2024-01-31 12:30:45"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripDateSuffix(c.name, false), c.stripped);
        EXPECT_EQ(stripDateSuffix(c.name, true), c.date);
    }
}

TEST(ShowFileName, NeverStripsNamesOfNineteenCharactersOrFewer) {
    // The first name has 19 characters because it lacks the leading space, the last because its
    // seconds are one digit short.
    for (std::string_view name : {"2024-01-31 12-30-45", "", "Show", " 2024-01-31 12-30-4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stripDateSuffix(name, false), name);
        EXPECT_EQ(stripDateSuffix(name, true), "");
    }
}

TEST(ShowFileName, DatesACopyInLocalTimeAndCutsTheOlderDateFirst) {
    const auto when = localTimePoint(2024, 1, 31, 12, 30, 45);
    EXPECT_EQ(showFileTimeStamp(when), "2024-01-31 12-30-45");
    EXPECT_EQ(datedShowFileName("Show", when), "Show 2024-01-31 12-30-45");
    const auto later = localTimePoint(2024, 1, 31, 12, 31, 2);
    EXPECT_EQ(datedShowFileName("Show 2024-01-31 12-30-45", later), "Show 2024-01-31 12-31-02");
    // A 24-hour clock.
    EXPECT_EQ(showFileTimeStamp(localTimePoint(2024, 7, 4, 21, 5, 9)), "2024-07-04 21-05-09");
}

}  // namespace
}  // namespace pelomar
