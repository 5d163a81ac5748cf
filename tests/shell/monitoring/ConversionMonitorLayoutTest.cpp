/*
 * Checks how a conversion monitor's state is turned into headed groups of label and value rows.
 * Each test sets values on a monitor, calls the layout function and compares the rows it returns;
 * the layout is a snapshot, so it is built again after each change. The target section opens with
 * three fixed groups (coordinate, offset, actual), and optional groups follow only while their
 * values exist. A source section appears on the same condition.
 */
#include "shell/monitoring/ConversionMonitorLayout.h"

#include <memory>

#include <gtest/gtest.h>

#include "model/ConversionMonitor.h"

namespace pelomar {
namespace {

// The two flags enable desk control and the coordinate override. The empty pose is the target
// offset, which is why a fresh monitor already shows zeros there.
std::shared_ptr<ConversionMonitor> freshMonitor(Dimensions dimensions = Dimensions::twoXY, bool desk = true,
                                                bool override = true) {
    return std::make_shared<ConversionMonitor>(dimensions, desk, override, Pose{});
}

std::vector<std::string> values(const std::vector<MonitorRow>& group) {
    std::vector<std::string> texts;
    for (const MonitorRow& row : group) texts.push_back(row.value);
    return texts;
}

// Flattens the dimming flags group by group, X, Y, Z within each. It stops at the three fixed
// groups, because pan/tilt and distance rows belong to no axis, and it needs a target that has
// those three.
std::vector<bool> dimmed(const MonitorSection& target) {
    std::vector<bool> flags;
    for (std::size_t g = 0; g < 3; ++g)
        for (const MonitorRow& row : target.groups[g]) flags.push_back(row.dimmed);
    return flags;
}

TEST(ConversionMonitorLayout, FreshConversionWaitsForLevelsAndTargetButShowsItsOffset) {
    const auto layout = conversionMonitorLayout(*freshMonitor());
    EXPECT_EQ(layout.control.heading, "Control");
    EXPECT_EQ(layout.control.groups[0], (std::vector<MonitorRow>{{"Desk Control", "Waiting"}, {"Coord Override", "Waiting"}}));
    ASSERT_EQ(layout.target.groups.size(), 3u);
    EXPECT_EQ(layout.target.groups[0][0].label, "Coord X");
    EXPECT_EQ(layout.target.groups[1][2].label, "Offset Z");
    EXPECT_EQ(layout.target.groups[2][1].label, "Actual Y");
    EXPECT_EQ(values(layout.target.groups[0]), (std::vector<std::string>{"Waiting", "Waiting", "Waiting"}));
    EXPECT_EQ(values(layout.target.groups[1]), (std::vector<std::string>{"0.000", "0.000", "0.000"}));
    // The actual position is target plus offset, so it has to wait for a target even though the
    // offset is known.
    EXPECT_EQ(values(layout.target.groups[2]), (std::vector<std::string>{"Waiting", "Waiting", "Waiting"}));
    EXPECT_FALSE(layout.source);
}

TEST(ConversionMonitorLayout, LevelTexts) {
    auto monitor = freshMonitor();
    monitor->setDeskControlLevel(0);
    // Zero is a received level and must not be mistaken for "Waiting".
    EXPECT_EQ(conversionMonitorLayout(*monitor).control.groups[0][0].value, "0");
    monitor->setDeskControlLevel(255);
    monitor->setCoordinateOverrideLevel(65535);
    auto control = conversionMonitorLayout(*monitor).control.groups[0];
    EXPECT_EQ(control[0].value, "255");
    EXPECT_EQ(control[1].value, "65535");
    // Switched off: "Disabled" whatever was received; back on: the level kept meanwhile.
    monitor->setDeskControlEnabled(false);
    EXPECT_EQ(conversionMonitorLayout(*monitor).control.groups[0][0].value, "Disabled");
    monitor->setDeskControlEnabled(true);
    EXPECT_EQ(conversionMonitorLayout(*monitor).control.groups[0][0].value, "255");
    // Disabled from construction with no level received: "Disabled" wins over "Waiting" too.
    EXPECT_EQ(conversionMonitorLayout(*freshMonitor(Dimensions::oneX, false, false)).control.groups[0],
              (std::vector<MonitorRow>{{"Desk Control", "Disabled"}, {"Coord Override", "Disabled"}}));
}

TEST(ConversionMonitorLayout, TargetValuesHaveThreeDecimalsAndActualAddsTheOffset) {
    auto monitor = freshMonitor();
    monitor->setTargetOffset(Pose{1, 0, 0, 0, 0, 0});
    monitor->setTarget(Pose{1.5, -0.0004, 12345.6789, 0, 0, 0});
    const auto target = conversionMonitorLayout(*monitor).target;
    // -0.0004 rounds to zero at three decimals but keeps its sign, so the text is "-0.000".
    EXPECT_EQ(values(target.groups[0]), (std::vector<std::string>{"1.500", "-0.000", "12345.679"}));
    // Only X has an offset, so 1.5 + 1 gives 2.500 while Y and Z repeat the target.
    EXPECT_EQ(values(target.groups[2]), (std::vector<std::string>{"2.500", "-0.000", "12345.679"}));
}

TEST(ConversionMonitorLayout, AxesOutsideTheDimensionsAreDimmedInAllThreeGroups) {
    // Nine flags, the same X, Y, Z pattern three times: with XY only every third row is dimmed,
    // with Z alone the other two are.
    const std::vector<bool> xy{false, false, true, false, false, true, false, false, true};
    const std::vector<bool> z{true, true, false, true, true, false, true, true, false};
    EXPECT_EQ(dimmed(conversionMonitorLayout(*freshMonitor(Dimensions::twoXY)).target), xy);
    EXPECT_EQ(dimmed(conversionMonitorLayout(*freshMonitor(Dimensions::oneZ)).target), z);
    EXPECT_EQ(dimmed(conversionMonitorLayout(*freshMonitor(Dimensions::threeXYZ)).target), std::vector<bool>(9, false));
}

TEST(ConversionMonitorLayout, PanTiltDistanceAndSourceComeAndGoWithTheirValues) {
    auto monitor = freshMonitor();
    // Both angles are exact in binary, so the float values print without a stray digit.
    monitor->setPanTilt(PanTilt{12.25f, -45.5f});
    monitor->setDistance(3.0);
    monitor->setSource(Pose{1, 2, 3, 10, 20, 30});
    auto layout = conversionMonitorLayout(*monitor);
    // Three fixed groups, then pan/tilt at index 3 and distance at index 4.
    ASSERT_EQ(layout.target.groups.size(), 5u);
    EXPECT_EQ(layout.target.groups[3], (std::vector<MonitorRow>{{"Pan", "12.250"}, {"Tilt", "-45.500"}}));
    EXPECT_EQ(layout.target.groups[4], (std::vector<MonitorRow>{{"Distance", "3.000"}}));
    ASSERT_TRUE(layout.source);
    EXPECT_EQ(layout.source->heading, "Source");
    EXPECT_EQ(layout.source->groups[1],
              (std::vector<MonitorRow>{{"Coord rX", "10.000"}, {"Coord rY", "20.000"}, {"Coord rZ", "30.000"}}));

    monitor->setPanTilt(std::nullopt);
    monitor->setSource(std::nullopt);
    layout = conversionMonitorLayout(*monitor);
    // Without pan/tilt the distance group moves up from index 4 to 3, so beyond the fixed three a
    // group has to be found by its labels and not by its index.
    ASSERT_EQ(layout.target.groups.size(), 4u);
    EXPECT_EQ(layout.target.groups[3][0].label, "Distance");
    EXPECT_FALSE(layout.source);
}

}  // namespace
}  // namespace pelomar
