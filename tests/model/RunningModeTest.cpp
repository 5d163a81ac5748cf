/*
 * Checks that numbers, modes, titles and the title table agree, and how the strict lookup and the
 * one for stored numbers treat a number that has no mode.
 */
#include "model/RunningMode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace pelomar {
namespace {

TEST(RunningMode, RawValuesTitlesAndTitleTableAgree) {
    struct Case {
        int raw;
        RunningMode mode;
        std::string_view title;
    };
    constexpr Case kCases[] = {
        {0, RunningMode::primary, "Primary"},
        {1, RunningMode::backup, "Backup"},
        {2, RunningMode::single, "Standalone"},
    };
    const auto table = runningModeTitles();
    // The loop runs to the table's size but also indexes kCases, so a longer table has to stop the
    // test here.
    ASSERT_EQ(table.size(), std::size(kCases));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const Case& c = kCases[row];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(runningModeFromRaw(c.raw), c.mode);
        EXPECT_EQ(rawValue(c.mode), c.raw);
        EXPECT_EQ(title(c.mode), c.title);
        EXPECT_EQ(runningModeForStoredNumber(c.raw), c.mode);
        EXPECT_EQ(table[row].title, c.title);
        EXPECT_EQ(table[row].mode, c.mode);
    }
}

TEST(RunningMode, NumbersWithoutAModeGiveNoneFromRawAndStandaloneWhenStored) {
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1 and pass for the backup mode.
    for (std::int64_t number : {std::int64_t{-1}, std::int64_t{3}, std::int64_t{100},
                                std::int64_t{4294967297}}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(runningModeFromRaw(number), std::nullopt);
        EXPECT_EQ(runningModeForStoredNumber(number), RunningMode::single);
    }
}

}  // namespace
}  // namespace pelomar
