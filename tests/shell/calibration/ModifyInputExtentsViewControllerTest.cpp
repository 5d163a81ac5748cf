/*
 * Drives the controller for modifying input extents through its public calls and checks the
 * conversions, the view, the alerts, the saves and the log. A test lists conversions, types into
 * entries, scripts the answer to the confirmation alert and then runs a command. The order
 * matters: listing again discards typed entries, and a command run without a scripted answer
 * counts as cancelled. Extents are changed directly on the shared conversion objects, so the tests
 * read the results from their own pointers.
 */
#include "shell/calibration/ModifyInputExtentsViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"
#include "CalibrationFakes.h"

namespace pelomar {
namespace {

using ::testing::IsEmpty;

// Leaves the input extents at the defaults of Conversion, which the tests below rely on: a minimum
// of 0 and a maximum of 1000 on each axis.
std::shared_ptr<Conversion> extentsConversion(std::string label, Dimensions dimensions,
                                              ConversionType type = ConversionType::array) {
    auto c = std::make_shared<Conversion>(false);
    c->setLabel(std::move(label));
    c->setConversionType(type);
    c->setDimensions(dimensions);
    c->setIntegerOutput(false);
    return c;
}

class ModifyInputExtentsTest : public ::testing::Test {
protected:
    // Draining the manual queue runs work posted to main before the test looks at the view.
    void list(std::vector<std::shared_ptr<Conversion>> conversions) {
        controller->conversionSelectionChanged(conversions);
        main.drain();
    }
    // Compares complete messages, so a log line that merely contains the text does not count.
    bool logged(const std::string& message) const {
        const auto messages = log.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    test::RecordingModifyInputExtentsView view;
    test::ScriptedAlerts alerts;
    test::CountingShowStore store;
    int paneCloses = 0;
    // Declared last because it is built from references to the members above and must be destroyed
    // before them. The lambda captures the fixture, whose counter has to outlive the controller
    // too.
    std::shared_ptr<ModifyInputExtentsViewController> controller =
        std::make_shared<ModifyInputExtentsViewController>(ModifyInputExtentsViewController::Services{
            .view = view, .alerts = alerts, .store = store, .main = main, .closeToolsPane = [this] { ++paneCloses; }});
};

TEST_F(ModifyInputExtentsTest, ShowsTheSharedExtentsOfTheArrayConversions) {
    // A map conversion is selected but not counted, which leaves no extents to show and a dash in
    // every entry.
    list({extentsConversion("Map", Dimensions::oneX, ConversionType::map)});
    EXPECT_EQ(view.info, "Modify input extents for 0 selected array conversions");
    EXPECT_EQ(view.entries, (std::array<std::string, 6>{"-", "-", "-", "-", "-", "-"}));

    auto a = extentsConversion("A", Dimensions::oneX);
    auto b = extentsConversion("B", Dimensions::twoXY, ConversionType::arrayIntensity);
    b->setInputMinX(-2.5);
    // The X minimums are 0 and -2.5, so that entry shows a dash, while the five extents on which
    // both agree show their value. The arrayIntensity type counts as an array conversion.
    list({a, b});
    controller->viewWillAppear();
    EXPECT_EQ(view.info, "Modify input extents for 2 selected array conversions");
    EXPECT_EQ(view.entries, (std::array<std::string, 6>{"-", "1000", "0", "1000", "0", "1000"}));
    EXPECT_TRUE(logged("[System] [Display] Modify Input Extents"));
}

TEST_F(ModifyInputExtentsTest, ARelativeEntryShiftsEachConversionAgainOnEveryPress) {
    auto a = extentsConversion("A", Dimensions::oneX);
    auto b = extentsConversion("B", Dimensions::oneX);
    b->setInputMinX(100);
    list({a, b});
    // A doubled sign means an offset from each conversion's own value. Two presses take A from 0
    // to 20 and B from 100 to 120, and the midpoint follows: (20 + 1000) / 2 = 510 and (120 +
    // 1000) / 2 = 560.
    controller->entryChanged(ExtentField::minX, "++10");
    EXPECT_EQ(view.states[0], EntryState::editedValid);
    // The answer has to be in place before the command runs, and each press uses up one.
    alerts.answer("Continue");
    controller->modify();
    alerts.answer("Continue");
    controller->modify();
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Modify input extents?", "Modify input extents?"}));
    EXPECT_EQ(a->inputMinX(), 20);
    EXPECT_EQ(a->input50X(), 510);
    EXPECT_EQ(b->inputMinX(), 120);
    EXPECT_EQ(b->input50X(), 560);
    EXPECT_EQ(a->inputMaxX(), 1000) << "an entry not typed into is left alone";
    EXPECT_EQ(store.saves, (std::vector<bool>{true, true}));
    EXPECT_TRUE(logged("[User] [Button] Modify Input Extents"));
    EXPECT_TRUE(logged("[Settings] [Conversion] " + a->logContext() + " : InputMinX : \"20.0\""));

    controller->entryChanged(ExtentField::minX, "--5");
    // A single minus sign is an absolute negative number, so the maximum becomes -5 and not 995.
    // With the minimum at 20 - 5 = 15, the midpoint is (15 - 5) / 2 = 5.
    controller->entryChanged(ExtentField::maxX, "-5");
    alerts.answer("Continue");
    controller->modify();
    EXPECT_EQ(a->inputMinX(), 15);
    EXPECT_EQ(a->inputMaxX(), -5) << "a minimum above the maximum is taken as entered";
    EXPECT_EQ(a->input50X(), 5);

    controller->modify();  // cancelled
    EXPECT_EQ(a->inputMinX(), 15);
    // Three confirmed commands gave three saves; the cancelled one added none.
    EXPECT_EQ(store.saves.size(), 3u);
}

TEST_F(ModifyInputExtentsTest, AnInvalidEntryBlocksBothCommands) {
    auto a = extentsConversion("A", Dimensions::oneX);
    list({a});
    // These texts lack a number, are not a number, or overflow a double as 1e999 does. The lone
    // dash is what the view shows for differing values, yet typing it is invalid.
    for (const char* text : {"++", "--", "", "-", "nan", "1e999"}) {
        SCOPED_TRACE(text);
        controller->entryChanged(ExtentField::maxY, text);
        EXPECT_EQ(view.states[3], EntryState::editedInvalid);
        // Both commands stop before the confirmation, so no alert appears and no answer is needed.
        // The one bad entry is enough, although the other five are unedited.
        controller->modify();
        controller->modifyAndExtrapolate();
    }
    EXPECT_THAT(alerts.shown, IsEmpty());
    EXPECT_THAT(store.saves, IsEmpty());
    EXPECT_EQ(a->inputMaxY(), 1000);

    list({a});  // a refill makes every entry unedited again
    EXPECT_EQ(controller->entryState(ExtentField::maxY), EntryState::unedited);
    alerts.answer("Continue");
    controller->modify();
    EXPECT_EQ(store.saves, std::vector<bool>{true}) << "nothing edited: nothing changes, the show is still saved";
}

TEST_F(ModifyInputExtentsTest, ExtrapolateRefitsTheGridsAndListsTheDegenerateOnes) {
    // A carries a parabola: 10, 20 and 40 at 0, 500 and 1000.
    auto a = extentsConversion("A", Dimensions::oneX);
    a->setOutputCorner(Conversion::cornerIndex(0, 0, 0), 10);
    a->setOutputCorner(Conversion::cornerIndex(1, 0, 0), 20);
    a->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 40);
    // B's old X extents coincide: its three points lie on one another.
    auto b = extentsConversion("B", Dimensions::oneX);
    b->setInputMaxX(0);
    b->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 77);
    list({a, b});

    // Moving the maximum to 2000 moves the midpoint to 1000. The fit uses the old positions,
    // giving 10 + 0.01x + 0.00002x², so the new corners at 0, 1000 and 2000 become 10, 40 and 10 +
    // 20 + 80 = 110.
    controller->entryChanged(ExtentField::maxX, "2000");
    alerts.answer("Continue");
    controller->modifyAndExtrapolate();
    // The second alert reports the failures after the work is done, and its text names B but not
    // A.
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Modify input extents and extrapolate output?",
                                                         "Failed to interpolate points for some conversions"}));
    EXPECT_EQ(alerts.shown.back().text, "Details\n\nB: Ambiguous or bad points");
    EXPECT_FLOAT_EQ(a->outputCorner(Conversion::cornerIndex(0, 0, 0)), 10);
    EXPECT_FLOAT_EQ(a->outputCorner(Conversion::cornerIndex(1, 0, 0)), 40);
    EXPECT_FLOAT_EQ(a->outputCorner(Conversion::cornerIndex(2, 0, 0)), 110);
    EXPECT_EQ(b->inputMaxX(), 2000) << "the failed one keeps its new extents";
    EXPECT_EQ(b->outputCorner(Conversion::cornerIndex(2, 0, 0)), 77) << "and its old grid";
    EXPECT_THAT(*a->calibrationPoints(), IsEmpty()) << "the conversion's own points are not used";
    // The command saves once for the whole selection, even though one conversion could not be
    // refitted.
    EXPECT_EQ(store.saves, std::vector<bool>{true});
    EXPECT_TRUE(logged("[User] [Button] Modify Input Extents and Extrapolate Ouput"));

    // Closing goes through the closeToolsPane callback given to the controller, which the fixture
    // counts.
    controller->closePopup();
    EXPECT_EQ(paneCloses, 1);
}

}  // namespace
}  // namespace pelomar
