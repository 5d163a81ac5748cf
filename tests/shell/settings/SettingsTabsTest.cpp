/*
 * Pins when displayRefresh queues a close of the settings window, and the number and order of the
 * tabs settingsTabs returns.
 */
#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "shell/settings/SettingsTabs.h"

namespace pelomar::test {
namespace {

TEST(SettingsWindowControllerTest, OnlyAnOpenedShowClosesTheWindowOnTheMainQueue) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    int closes = 0;
    SettingsWindowController controller{{.main = main, .closeWindow = [&] { ++closes; }}};

    controller.displayRefresh(true, false);
    // Draining before the check makes a count of zero mean that nothing was queued, not that a
    // close was still waiting.
    main.drain();
    EXPECT_EQ(closes, 0);

    controller.displayRefresh(false, true);
    EXPECT_EQ(closes, 0);  // not on the ticker's queue
    main.drain();
    EXPECT_EQ(closes, 1);
}

TEST(SettingsTabsTest, SevenTabsInOrder) {
    const auto tabs = settingsTabs();
    ASSERT_EQ(tabs.size(), 7u);
    EXPECT_EQ(tabs.front().tab, SettingsTab::system);
    EXPECT_EQ(tabs[4].tab, SettingsTab::coordinates);
    EXPECT_EQ(tabs.back().tab, SettingsTab::outputSystems);
}

}  // namespace
}  // namespace pelomar::test
