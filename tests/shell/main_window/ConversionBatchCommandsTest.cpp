/*
 * Checks two batch commands on selected conversions: switching a flag and adding map points. Both
 * ask through an alert first, change the conversions only after the confirming button, and call
 * save when something changed. The tests queue the answer before the call, then compare the alert
 * texts, the resulting values, the log lines and the number of saves.
 */
#include "shell/main_window/ConversionBatchCommands.h"

#include <gtest/gtest.h>

#include "model/Conversion.h"
#include "model/MapPoint.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

// The points are default ones; only their number matters to the tests that ask for them.
std::shared_ptr<Conversion> made(ConversionType type, OutputSystemType output = OutputSystemType::sAcn,
                                 std::size_t points = 0) {
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setConversionType(type);
    conversion->setOutputSystemType(output);
    MapPointList list;
    for (std::size_t i = 0; i < points; ++i) list.push_back(std::make_shared<MapPoint>());
    conversion->setMapPoints(std::move(list));
    return conversion;
}

class ConversionBatchCommandsTest : public ::testing::Test {
protected:
    // Keeps only changes to conversions and user actions, so other log messages cannot upset a
    // comparison. Lines written by setters while a test builds its conversions pass the filter
    // too.
    std::vector<std::string> changeLines() const {
        std::vector<std::string> lines;
        for (const std::string& message : log.messages())
            if (message.starts_with("[Settings] [Conversion] ") || message.starts_with("[User] ")) lines.push_back(message);
        return lines;
    }
    std::string line(const Conversion& c, const std::string& key, const std::string& value) const {
        return "[Settings] [Conversion] " + c.logContext() + " : " + key + " : \"" + value + "\"";
    }

    test::LogFolderFixture log;
    test::ScriptedAlerts alerts;
    int saves = 0;
    std::function<void()> save = [this] { ++saves; };
};

TEST_F(ConversionBatchCommandsTest, LinearOnAPairChangesBothHalvesPrimaryFirst) {
    auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 0, {});
    const ConversionList all{primary, shadow};
    alerts.answer("Enable");
    // The tag 1 asks for on. Only the primary is selected; its shadow is found through the full
    // list, which is why that is passed as well.
    modifyFlag(BulkFlag::linear, 1, {primary}, all, alerts, save);

    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Enable linear?");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string>{"Enable", "Cancel"}));
    EXPECT_TRUE(primary->linear());
    EXPECT_TRUE(shadow->linear());
    // The user's action comes first, then the halves. The button line is written only after the
    // alert is answered.
    EXPECT_EQ(changeLines(), (std::vector<std::string>{"[User] [Button] Modify Linear true",
                                                       line(*primary, "Linear", "true"),
                                                       line(*shadow, "Linear", "true")}));
    EXPECT_EQ(saves, 1);
}

TEST_F(ConversionBatchCommandsTest, IntegerOutputLeavesSacnOutAndAnyOtherTagSwitchesOff) {
    auto sacn = made(ConversionType::array), osc = made(ConversionType::array, OutputSystemType::osc);
    // sACN conversions are taken out before the question is asked. Nothing is left here, so there
    // is neither an alert nor a save.
    modifyFlag(BulkFlag::integerOutput, 1, {sacn}, {sacn, osc}, alerts, save);
    EXPECT_TRUE(alerts.shown.empty()) << "only sACN: no alert";

    alerts.answer("Disable");
    // No tag counts as off, just as any value other than 1 would. The sACN conversion is selected
    // too but keeps its integer output.
    modifyFlag(BulkFlag::integerOutput, std::nullopt, {sacn, osc}, {sacn, osc}, alerts, save);
    ASSERT_EQ(alerts.titles(), (std::vector<std::string>{"Disable integer output?"}));
    EXPECT_TRUE(sacn->integerOutput());
    EXPECT_FALSE(osc->integerOutput());

    // Cancel changes and logs nothing.
    modifyFlag(BulkFlag::integerOutput, 1, {osc}, {osc}, alerts, save);
    EXPECT_FALSE(osc->integerOutput());
    EXPECT_EQ(saves, 1);
    const std::vector<std::string> lines = changeLines();
    // Comparing the tail leaves out lines from building the conversions. It also proves the
    // cancelled call silent, since any line from it would come last.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"[User] [Button] Modify Integer Output false",
                                        line(*osc, "IntegerOutput", "false")}));
}

TEST_F(ConversionBatchCommandsTest, MapPointsFillUpOrAppendAndAreSaved) {
    struct Case {
        bool append;
        std::int64_t count;
        std::size_t one, six;  // points afterwards of the conversions that had 1 and 6
    };
    // Without append the count is a target: 4 lifts 1 to 4 and leaves 6 alone. With append it is
    // added to each: 1 + 4 = 5 and 6 + 4 = 10. Appending 0 changes nothing.
    for (const Case& c : {Case{false, 4, 4, 6}, Case{true, 4, 5, 10}, Case{true, 0, 1, 6}}) {
        auto one = made(ConversionType::map, OutputSystemType::sAcn, 1);
        auto six = made(ConversionType::sourceTargetDistanceIntensity, OutputSystemType::sAcn, 6);
        auto array = made(ConversionType::array);
        saves = 0;
        alerts.answer("Continue");
        addMapPoints(c.count, c.append, {one, array, six}, alerts, save);
        EXPECT_EQ(one->mapPoints()->size(), c.one) << c.append << c.count;
        EXPECT_EQ(six->mapPoints()->size(), c.six) << c.append << c.count;
        EXPECT_TRUE(array->mapPoints()->empty());
        // The two start with 1 + 6 = 7 points, so a larger sum means that some were added: 10 and
        // 15 save once, 7 does not save.
        EXPECT_EQ(saves, c.one + c.six > 7 ? 1 : 0) << "saved when points were added";
    }
    // Three conversions were passed, but the text counts 2, because the array one holds no map
    // points. It says "up to" because filling may add fewer than the count.
    EXPECT_EQ(alerts.shown[0].text,
              "Are you sure you wish to create up to 4 additional map/distance points for the 2 selected "
              "map/distance conversions?");

    auto lone = made(ConversionType::mapIntensity);
    addMapPoints(1, true, {lone}, alerts, save);
    // With a count of 1 both nouns turn singular, and append has its own wording.
    EXPECT_EQ(alerts.shown.back().text, "Are you sure you wish to append 1 additional point to the 1 selected "
                                        "map/distance conversion?");
    EXPECT_TRUE(lone->mapPoints()->empty()) << "cancelled";

    // With nothing suitable selected the alert only informs: it has a single button and there is
    // nothing to confirm.
    addMapPoints(3, false, {made(ConversionType::array)}, alerts, save);
    EXPECT_EQ(alerts.shown.back().title, "No map or distance conversions selected.");
    EXPECT_EQ(alerts.shown.back().buttons, (std::vector<std::string>{"Ok"}));
}

// The editors' rule: a blank point in a one-dimensional map lands after the points at 0 or
// below, so the list stays in order; a two-dimensional map keeps it at the end.
TEST_F(ConversionBatchCommandsTest, AddedPointsTakeTheEditorsPlace) {
    for (Dimensions dimensions : {Dimensions::oneY, Dimensions::twoXY}) {
        auto map = made(ConversionType::map);
        map->setDimensions(dimensions);
        // The points go in out of order, 5 before -5, so the two kinds of map can be told apart
        // afterwards.
        map->setMapPoints({std::make_shared<MapPoint>(0, 5, 0, 0), std::make_shared<MapPoint>(0, -5, 0, 0)});
        alerts.answer("Continue");
        addMapPoints(1, true, {map}, alerts, save);
        std::vector<double> inputs;
        for (const auto& point : *map->mapPoints()) inputs.push_back(point->inputY());
        // The blank point has input 0. In one dimension it reads back between -5 and 5; in two
        // dimensions the given order stays and the new point is last.
        EXPECT_EQ(inputs, dimensions == Dimensions::oneY ? (std::vector<double>{-5, 0, 5})
                                                         : (std::vector<double>{5, -5, 0}));
    }
}

}  // namespace
}  // namespace pelomar
