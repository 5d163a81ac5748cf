/*
 * Checks the tool that changes the output values of the selected conversions, either by an offset
 * or to a new value. A test selects conversions, scripts the answer to the confirmation and passes
 * the typed text; the controller then writes corners or map points depending on the conversion
 * type, saves and closes the pane. Text that is no number or a cancelled confirmation ends the run
 * before anything is written. The scripted answer has to be in place before the update call, and
 * the main queue drained after a selection.
 */
#include "shell/conversion_editors/ModifyOutputViewController.h"

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "app/dispatch/Queue.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

// Keeps the latest labels and warning state. The warning is optional so that "not shown yet"
// differs from "shown as false".
class RecordingModifyOutputView final : public ModifyOutputView {
public:
    void showModeLabel(const std::string& text) override { mode = text; }
    void showSelectionLabel(const std::string& text) override { selection = text; }
    void showWarning(bool value) override { mixed = value; }
    std::string mode;
    std::string selection;
    std::optional<bool> mixed;
};

// Without points the map is left untouched, and outputs() must not be used on such a conversion
// unless points are set later, since it dereferences the map.
std::shared_ptr<Conversion> make(ConversionType type, bool integerOutput, std::vector<double> points = {}) {
    auto c = std::make_shared<Conversion>(false);
    c->setConversionType(type);
    c->setIntegerOutput(integerOutput);
    if (points.empty()) return c;
    MapPointList list;
    // Only the output matters to these tests, so the other three values stay at 0.
    for (double output : points) list.push_back(std::make_shared<MapPoint>(0, 0, 0, output));
    c->setMapPoints(list);
    return c;
}

std::vector<double> outputs(const Conversion& c) {
    std::vector<double> values;
    for (const auto& point : *c.mapPoints()) values.push_back(point->output());
    return values;
}

class ModifyOutputTest : public ::testing::Test {
protected:
    void select(std::vector<std::shared_ptr<Conversion>> conversions) {
        tool->conversionSelectionChanged(conversions);
        main.drain();
    }
    // Continue in the confirmation, with `text` typed.
    void update(const std::string& text) {
        // The answer is scripted first because the confirmation is asked for inside
        // updateConversions.
        alerts.answer("Continue");
        tool->updateConversions(text);
    }

    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    RecordingModifyOutputView view;
    test::ScriptedAlerts alerts;
    test::SaveCounter store;
    int paneCloses = 0;
    // Comes last because it is built from the view, alerts, store and queue declared above.
    std::shared_ptr<ModifyOutputViewController> tool =
        std::make_shared<ModifyOutputViewController>(ModifyOutputViewController::Services{
            .view = view, .alerts = alerts, .store = store, .main = main, .closeToolsPane = [this] { ++paneCloses; }});
};

// Each conversion keeps the limit of its own kind.
TEST_F(ModifyOutputTest, EveryOutputTakesTheValueWithinItsKindsLimit) {
    // The before value goes into corners and map points alike; after is what the place used by the
    // type should hold.
    struct Case {
        const char* name;
        bool offset;
        const char* text;
        ConversionType type;
        bool integerOutput;
        double before;
        double after;
    };
    // Intensities stay within 0 to 100: 10 - 20 gives 0 and 10 + 95 gives 100. Integer outputs are
    // rounded, 10.5 to 11 and 10.4 to 10, and held within 0 to 65535, while the plain map accepts
    // 70000. The sum 1.7e308 + 1e308 exceeds what a double can hold, so the old value stays
    // instead of becoming infinite.
    const Case cases[] = {
        {"offset -20 on intensity 10", true, "-20", ConversionType::arrayIntensity, false, 10, 0},
        {"offset 95 on intensity 10", true, "95", ConversionType::arrayIntensity, false, 10, 100},
        {"offset 0.5 on integer 10", true, "0.5", ConversionType::array, true, 10, 11},
        {"offset 0.4 on integer 10", true, "0.4", ConversionType::array, true, 10, 10},
        {"offset on plain", true, "-2.5", ConversionType::array, false, 10, 7.5},
        {"offset that overflows", true, "1e308", ConversionType::array, false, 1.7e308, 1.7e308},
        {"absolute 70000 on integer map", false, "70000", ConversionType::map, true, 5, 65535},
        {"absolute 70000 on plain map", false, "70000", ConversionType::map, false, 5, 70000},
        {"absolute 12.7 on map intensity", false, "12.7", ConversionType::mapIntensity, true, 5, 13},
        {"absolute on integer distance", false, "-4", ConversionType::sourceTargetDistance, true, 5, 0},
        {"absolute on distance intensity", false, "250", ConversionType::sourceTargetDistanceIntensity, false, 5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Corners and map points both start from the same value, so a write to the wrong one of
        // the two shows up.
        auto conversion = make(c.type, c.integerOutput, {c.before, c.before});
        for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
            conversion->setOutputCorner(corner, c.before);
        tool->setOffset(c.offset);
        select({conversion});
        // The store counts across all rows, so each row compares with its own starting count.
        const std::size_t saves = store.count();
        update(c.text);
        // The two array types keep their output in the corners, the other types here in the map
        // points; whichever is not in use must still hold the before value.
        const bool corners = c.type == ConversionType::array || c.type == ConversionType::arrayIntensity;
        for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner)
            EXPECT_EQ(conversion->outputCorner(corner), corners ? c.after : c.before) << corner;
        EXPECT_EQ(outputs(*conversion), corners ? std::vector<double>(2, c.before) : std::vector<double>(2, c.after));
        EXPECT_EQ(store.count(), saves + 1);
    }
    EXPECT_EQ(paneCloses, static_cast<int>(std::size(cases)));
}

TEST_F(ModifyOutputTest, AllCornersChangeInFieldOrderWithALineEach) {
    auto conversion = make(ConversionType::array, false);
    // One dimension is set, yet all 27 corners (3 x 3 x 3) are expected to change and to be
    // logged.
    conversion->setDimensions(Dimensions::oneX);
    select({conversion});
    update("++3");  // not a number: no "++" form here
    update("3");
    std::vector<std::string> keys;
    for (const std::string& message : log.messages()) {
        const std::string prefix = "[Settings] [Conversion] " + conversion->logContext() + " : ";
        // The key is the part between the conversion's prefix and the quoted value.
        if (message.rfind(prefix, 0) == 0)
            keys.push_back(message.substr(prefix.size(), message.find(" : \"") - prefix.size()));
    }
    ASSERT_EQ(keys.size(), 27u);
    // X runs fastest, then Z, then Y: index 1 is the next X step, index 9 the first step in Y
    // after 3 x 3 corners, and index 26 the maximum on all axes.
    EXPECT_EQ(keys.front(), "OutputMinXMinZMinY");
    EXPECT_EQ(keys[1], "Output50XMinZMinY");
    EXPECT_EQ(keys[9], "OutputMinXMinZ50Y");
    EXPECT_EQ(keys.back(), "OutputMaxXMaxZMaxY");
    // A result of 3 also shows that "++3" added nothing, as two offsets of 3 would have made 6.
    EXPECT_EQ(conversion->outputCorner(26), 3);
}

TEST_F(ModifyOutputTest, ASummaryAndAWarningForMixedSelections) {
    tool->viewDidLoad();
    EXPECT_EQ(view.mode, "Offset by");
    EXPECT_EQ(view.selection, "Modify output (offset) for 0 selected conversions");
    EXPECT_EQ(view.mixed, false);

    auto panTilt = make(ConversionType::sourceTargetPanTilt, true);
    // The pan/tilt conversion counts neither towards the total nor towards the mix, so two arrays
    // of the same kind remain and no warning appears.
    select({make(ConversionType::array, true), make(ConversionType::array, true), panTilt});
    EXPECT_EQ(view.selection, "Modify output (offset) for 2 selected conversions");
    EXPECT_FALSE(tool->mixedType());
    select({make(ConversionType::map, false), panTilt});
    EXPECT_EQ(view.selection, "Modify output (offset) for 1 selected conversions");

    tool->setOffset(false);
    EXPECT_EQ(view.mode, "New value");
    // Either difference alone makes a selection mixed: another type with the same integer setting,
    // or the same type with another integer setting.
    const std::pair<std::shared_ptr<Conversion>, std::shared_ptr<Conversion>> mixes[] = {
        {make(ConversionType::map, true), make(ConversionType::array, true)},
        {make(ConversionType::array, true), make(ConversionType::array, false)},
    };
    for (const auto& [first, second] : mixes) {
        select({first, second});
        EXPECT_EQ(view.selection, "Modify output (absolute) for 2 selected conversions");
        EXPECT_EQ(view.mixed, true);
        EXPECT_TRUE(tool->mixedType());
    }
    // The last mix is still selected, so its first conversion takes the new value 1, while the
    // confirmation carries the extra sentence about limits.
    update("1");
    EXPECT_EQ(alerts.shown.back().text,
              "Are you sure you wish to modify these conversions?\n\nMixed types/outputs are selected, and the "
              "appropriate limits will be preserved.\n\nThis cannot be undone.");
    EXPECT_EQ(mixes[1].first->outputCorner(0), 1);

    // Pan/tilt conversions are neither counted nor changed.
    panTilt->setOutputCorner(0, 50);
    select({panTilt});
    EXPECT_EQ(view.selection, "Modify output (absolute) for 0 selected conversions");
    update("1");
    EXPECT_EQ(alerts.shown.back().text, "Are you sure you wish to modify these conversions?\n\nThis cannot be undone.");
    EXPECT_EQ(panTilt->outputCorner(0), 50);
}

TEST_F(ModifyOutputTest, TextThatIsNoNumberIsAnsweredAndChangesNothing) {
    auto conversion = make(ConversionType::array, false);
    conversion->setOutputCorner(0, 8);
    select({conversion});
    // Number parsers commonly accept "nan" and "inf", and 1e999 is well formed but beyond a
    // double; they are refused like plain words, as are a double sign and a leading space.
    for (const char* text : {"abc", "", "nan", "inf", "-inf", "1e999", "++5", " 5"}) {
        SCOPED_TRACE(text);
        // Clearing first makes the size check mean that this text raised exactly one alert, with
        // no confirmation after it.
        alerts.shown.clear();
        tool->updateConversions(text);
        ASSERT_EQ(alerts.shown.size(), 1u);
        EXPECT_EQ(alerts.shown[0].title, "Enter a number");
        EXPECT_EQ(alerts.shown[0].text, "You must enter a valid number.");
        EXPECT_EQ(alerts.shown[0].buttons, std::vector<std::string>{"OK"});
    }
    // Cancel in the confirmation changes nothing either; the pane stays open.
    alerts.answer("Cancel");
    tool->updateConversions("5");
    EXPECT_EQ(alerts.shown.back().title, "Modify conversions?");
    EXPECT_EQ(conversion->outputCorner(0), 8);
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(paneCloses, 0);
    const auto messages = log.messages();
    // The press is logged even when the text is refused or the question cancelled: eight bad texts
    // plus the cancelled "5" make 9.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Update Conversions"), 9);
}

TEST_F(ModifyOutputTest, AnEmptySelectionStillSavesAndCloses) {
    // With nothing selected the confirmation is still answered, and the run ends like any other,
    // with one save and one close.
    update("5");
    EXPECT_EQ(store.saves, (std::vector<bool>{true}));
    EXPECT_EQ(paneCloses, 1);
    tool->viewWillAppear();
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "[System] [Display] Modify Output"), messages.end());
}

}  // namespace
}  // namespace pelomar
