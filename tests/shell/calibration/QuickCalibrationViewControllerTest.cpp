/*
 * Drives the quick calibration controller on one thread, with a recording view, scripted alerts, a
 * fake engine and a counting store as its services. Tests hand it a list of conversions, call a
 * command and drain the calibration and main queues, then look at the points, progress, alerts,
 * saves and log lines left behind. Answers must be scripted before the command that asks, and an
 * alert without an answer counts as cancelled. Clearing, removing and cell or extent entries are
 * checked without draining, because their effects are expected as soon as the call returns.
 */
#include "shell/calibration/QuickCalibrationViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "support/LogFolderFixture.h"
#include "support/ShellFakes.h"
#include "CalibrationFakes.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Progress = test::RecordingQuickCalibrationView::Progress;

// An empty optional means that the point has no value on that axis, which is different from 0.
// Calls pass {} for the axes a conversion does not use.
std::shared_ptr<CalibrationPoint> point(std::optional<double> x, std::optional<double> y, std::optional<double> z,
                                        double output) {
    auto p = std::make_shared<CalibrationPoint>();
    p->inputX = x;
    p->inputY = y;
    p->inputZ = z;
    p->output = output;
    return p;
}

// Coordinate, universe, address and extents stay at their defaults. The tests rely on extents of 0
// to 1000 and on universe 1, address 1.
std::shared_ptr<Conversion> conversion(std::string label, Dimensions dimensions,
                                       ConversionType type = ConversionType::array) {
    auto c = std::make_shared<Conversion>(false);
    c->setLabel(std::move(label));
    c->setConversionType(type);
    c->setDimensions(dimensions);
    return c;
}

// Points on the 3 x 3 grid of an XY conversion's default extents, then more at its centre.
CalibrationPointList gridPoints(std::size_t count) {
    CalibrationPointList points;
    for (std::size_t i = 0; i < count; ++i) {
        // X advances fastest and both indexes wrap, so the first nine points cover the grid and
        // point 9 lands on (0, 0) again.
        const double x = static_cast<double>(i % 3) * 500;
        const double y = static_cast<double>(i / 3 % 3) * 500;
        // The outputs lie on one plane, so a linear fit meets them exactly and repeated positions
        // agree. Point 4 is at (500, 500) and gets 10 + 5 + 10 = 25, the value the update test
        // expects at the centre.
        points.push_back(point(x, y, {}, 10 + x / 100 + y / 50));
    }
    return points;
}

// The process-wide main queue points at this fixture's queue for the length of a test. Destruction
// first drains what is left, then clears the pointer, so late work still finds a queue and the
// next test does not inherit a dangling one.
class QuickCalibrationTest : public ::testing::Test {
protected:
    QuickCalibrationTest() { dispatch::setMainQueue(&main); }
    ~QuickCalibrationTest() override {
        run();
        dispatch::setMainQueue(nullptr);
    }

    // Runs both queues as the program would, until neither has work.
    void run() {
        // One pass is not enough, since a task on either queue may post to the other. The sum is
        // zero only when neither had anything to run.
        while (calibration.drain() + main.drain() > 0) {
        }
    }
    // Replaces the listed conversions the way a selection change does, and drains so that the rows
    // and buttons are up to date on return.
    void list(std::vector<std::shared_ptr<Conversion>> conversions) {
        controller->conversionSelectionChanged(conversions);
        run();
    }
    std::vector<std::string> logMessages() const { return log.messages(); }
    // Matches a whole message, not a part of it, so the expected text must be complete.
    bool logged(const std::string& message) const {
        const auto messages = logMessages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue calibration{"calibration", clock};
    test::RecordingQuickCalibrationView view;
    test::ScriptedAlerts alerts;
    test::FakeCalibrationEngine engine;
    test::CountingShowStore store;
    // Declared last because it is handed the view, alerts, engine, store and queues above it. They
    // are constructed before it and outlive the fixture's hold on it.
    std::shared_ptr<QuickCalibrationViewController> controller =
        std::make_shared<QuickCalibrationViewController>(QuickCalibrationViewController::Services{
            .view = view, .alerts = alerts, .engine = engine, .store = store, .main = main, .calibrationQueue = calibration});
};

// Of the four types used here, array and arrayIntensity get a row while map and
// sourceTargetPanTilt are left out. An extent is shown as a number when the listed conversions
// agree on it, and as a dash when they differ or none is listed.
TEST_F(QuickCalibrationTest, ListsOnlyArrayConversionsWithTheirSharedExtents) {
    auto mapped = conversion("Map", Dimensions::oneX, ConversionType::map);
    list({mapped, conversion("Aim", Dimensions::threeXYZ, ConversionType::sourceTargetPanTilt)});
    EXPECT_EQ(controller->conversionRowCount(), 0u);
    EXPECT_EQ(view.buttons, QuickCalibrationButtons{}) << "all nine disabled";
    EXPECT_EQ(view.extents, (std::array<std::string, 6>{"-", "-", "-", "-", "-", "-"}));

    auto a = conversion("A", Dimensions::twoXY);
    auto b = conversion("B", Dimensions::oneX, ConversionType::arrayIntensity);
    b->setInputMaxX(750.5);
    a->setCalibrationPoints(gridPoints(8));
    list({a, mapped, b});
    EXPECT_EQ(controller->conversions(), (std::vector<std::shared_ptr<Conversion>>{a, b}));
    // The order is minimum then maximum for X, Y and Z. Maximum X is a dash because A has 1000 and
    // B has 750.5. B uses X alone, yet its Y and Z extents still count in the comparison.
    EXPECT_EQ(view.extents, (std::array<std::string, 6>{"0", "-", "0", "1000", "0", "1000"}));
    // Two dimensions need 3 x 3 = 9 points, so eight leave the row not good and keep the update
    // buttons off. One dimension needs three.
    EXPECT_EQ(controller->conversionRow(0), (ConversionRow{false, "A", "2D XY", "9", "8"}));
    EXPECT_EQ(controller->conversionRow(2), std::nullopt);
    QuickCalibrationButtons buttons;
    buttons.captureAll = buttons.recallFromAll = buttons.clearAll = true;
    EXPECT_EQ(view.buttons, buttons) << "nothing selected, nobody with enough points";

    controller->selectConversionRow(0);
    buttons.captureSelected = buttons.recallFromSelected = buttons.clearSelected = buttons.capturePointsOutput = true;
    EXPECT_EQ(view.buttons, buttons);
    EXPECT_EQ(controller->pointRowCount(), 8u);
    // Point 1 is at X 500, Y 0, so its output is 10 + 5 + 0 = 15. The missing Z shows as an empty
    // cell and its flag is false.
    EXPECT_EQ(controller->pointRow(1), (PointRow{{"500", "0", "", "15.0"}, {true, true, false, true}}));

    a->setCalibrationPoints(gridPoints(9));
    controller->selectConversionRow(0);
    EXPECT_TRUE(controller->conversionRow(0)->good) << "tinted green once it has nine";
    EXPECT_TRUE(view.buttons.updateAll && view.buttons.updateSelected);
}

// Three conversions cover an intensity on one axis, a coordinate that has no pose, and a plain
// 8-bit value on three axes. The one without a pose must be passed over without stopping the ones
// after it.
TEST_F(QuickCalibrationTest, CaptureAllAddsAPointWhereTheCoordinateIsKnown) {
    // Y only, 16-bit intensity at 2/10: coarse 128, fine 0.
    auto first = conversion("First", Dimensions::oneY, ConversionType::arrayIntensity);
    first->setCoordinateIdentifier(4);
    first->setOutputUniverse(2);
    first->setOutputAddress(10);
    first->setBit16(true);
    auto unmatched = conversion("Unmatched", Dimensions::oneX);
    unmatched->setCoordinateIdentifier(99);
    auto third = conversion("Third", Dimensions::threeXYZ);
    third->setCoordinateIdentifier(5);
    third->setOutputAddress(512);
    third->setBit16(false);
    // Levels are keyed by universe and address. The third conversion never sets a universe, so its
    // level is supplied on the default, 1.
    engine.levels = {{{2, 10}, 128}, {{2, 11}, 0}, {{1, 512}, 255}};
    engine.poses = std::vector<CalibrationPose>{{4, {1, 2, 3, 0, 0, 0}}, {5, {-1.5, 7, 8.25, 0, 0, 0}}};
    list({first, unmatched, third});

    controller->captureAll();
    run();
    ASSERT_EQ(first->calibrationPoints()->size(), 1u);
    EXPECT_EQ(*first->calibrationPoints()->front(), *point({}, 2, {}, 50)) << "32768 / 65535 x 100, rounded";
    EXPECT_THAT(*unmatched->calibrationPoints(), IsEmpty());
    ASSERT_EQ(third->calibrationPoints()->size(), 1u);
    EXPECT_EQ(*third->calibrationPoints()->front(), *point(-1.5, 7, 8.25, 255));
    // Three conversions give steps of 33. The first reports 33 and the third 99. No 66 appears,
    // because the unmatched conversion captured nothing. The closing entry hides the bar at 100.
    EXPECT_EQ(view.progress, (std::vector<Progress>{{ProgressBar::capture, false, 0},
                                                    {ProgressBar::capture, false, 33},
                                                    {ProgressBar::capture, false, 99},
                                                    {ProgressBar::capture, true, 100}}));
    EXPECT_EQ(view.jobRunning, (std::vector<bool>{true, false}));
    // One save covers the whole run, not one per captured point.
    EXPECT_EQ(store.saves, std::vector<bool>{true});
    EXPECT_TRUE(logged("[User] [Button] Capture All conversions"));
    EXPECT_TRUE(logged("[User] [Action] Capture point"));

    // A second capture adds to the points.
    controller->captureAll();
    run();
    EXPECT_EQ(third->calibrationPoints()->size(), 2u);
}

// The two cases end at different stages. Without a selected row the job never shows a bar. Without
// poses it has already started, so the bar must still be closed, and nothing is stored or saved.
TEST_F(QuickCalibrationTest, CaptureEndsQuietlyWithoutASelectionOrACoordinateCache) {
    auto c = conversion("C", Dimensions::oneX);
    list({c});
    controller->captureSelected();
    run();
    EXPECT_THAT(view.progress, IsEmpty()) << "no selected row: no progress at all";

    engine.poses.reset();
    controller->captureAll();
    run();
    EXPECT_THAT(*c->calibrationPoints(), IsEmpty());
    EXPECT_EQ(view.progress, (std::vector<Progress>{{ProgressBar::capture, false, 0}, {ProgressBar::capture, true, 100}}));
    EXPECT_THAT(store.saves, IsEmpty());
}

// Recall discards the existing points and makes one for each place on the 3 x 3 grid, with outputs
// taken from the conversion's own corner values.
TEST_F(QuickCalibrationTest, RecallRebuildsThePointsFromTheGrid) {
    auto xz = conversion("XZ", Dimensions::twoXZ);
    xz->setLinear(true);
    // The indexes run from 0 to 2 in the order X, Z, Y. The centre of this XZ grid is therefore
    // (1, 1, 0), while the XY centre in the update test is (1, 0, 1).
    xz->setOutputCorner(Conversion::cornerIndex(0, 0, 0), 0);
    xz->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100);
    xz->setOutputCorner(Conversion::cornerIndex(0, 2, 0), 200);
    xz->setOutputCorner(Conversion::cornerIndex(2, 2, 0), 300);
    // A linear conversion works from its four outer corners, so this 7 must not show up. The
    // recalled centre is their mean, (0 + 100 + 200 + 300) / 4 = 150.
    xz->setOutputCorner(Conversion::cornerIndex(1, 1, 0), 7);
    xz->setCalibrationPoints({point(1, {}, 1, 1)});
    list({xz});
    controller->selectConversionRow(0);

    // No answer is scripted, so the question counts as cancelled and the single old point has to
    // survive.
    controller->recallFromSelected();  // cancelled
    run();
    EXPECT_EQ(xz->calibrationPoints()->size(), 1u);

    alerts.answer("Continue");
    controller->recallFromSelected();
    run();
    EXPECT_EQ(alerts.shown.back().title, "Recall points from existing Input/Output data?");
    const auto points = xz->calibrationPoints();
    ASSERT_EQ(points->size(), 9u);
    const auto centre = std::find_if(points->begin(), points->end(), [](const auto& p) {
        return p->inputX == 500.0 && p->inputZ == 500.0;
    });
    ASSERT_NE(centre, points->end());
    EXPECT_EQ((*centre)->output, 150);
    // The conversion uses X and Z, so the recalled points must leave Y without a value and not
    // fill in 0.
    EXPECT_TRUE(std::none_of(points->begin(), points->end(), [](const auto& p) { return p->inputY.has_value(); }));
    EXPECT_EQ(view.progress.back(), (Progress{ProgressBar::recall, true, 100}));
    EXPECT_TRUE(logged("[User] [Action] Recall from conversions"));
    const std::string emptied = "[Settings] [Conversion] " + xz->logContext() + " : CalibrationPoints : \"[]\"";
    EXPECT_TRUE(logged(emptied)) << "the emptying is logged before the new list";
    EXPECT_EQ(controller->pointRowCount(), 9u) << "the finishing reload shows them";
}

// Re-reads the output for chosen points and keeps their positions. The conversion is 8-bit, so the
// level 200 is stored as it is and each point costs exactly one level read.
TEST_F(QuickCalibrationTest, CaptureOfTheOutputChangesOnlyTheSelectedPoints) {
    auto c = conversion("C", Dimensions::oneX);
    c->setBit16(false);
    CalibrationPointList points;
    for (int i = 0; i < 6; ++i) points.push_back(point(i * 100.0, {}, {}, i));
    c->setCalibrationPoints(points);
    engine.levels = {{{1, 1}, 200}};
    list({c});
    controller->selectConversionRow(0);
    // Given out of order on purpose: the result must not depend on the order in which the rows
    // were picked.
    controller->selectPointRows({5, 2});

    controller->captureOutputForSelectedPoints();
    run();
    const auto after = c->calibrationPoints();
    ASSERT_EQ(after->size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ((*after)[static_cast<std::size_t>(i)]->inputX, i * 100.0);
        EXPECT_EQ((*after)[static_cast<std::size_t>(i)]->output, i == 2 || i == 5 ? 200 : i) << i;
    }
    // The local list shares its point objects with the conversion's original list. Its entry 2
    // still holding 2 shows that the capture stored a new point, so anyone still holding the
    // earlier list sees no change.
    EXPECT_EQ(points[2]->output, 2) << "the stored point objects are never changed in place";
    EXPECT_EQ(engine.levelReads, 2) << "a fresh read per point";
    EXPECT_EQ(view.progress, (std::vector<Progress>{{ProgressBar::capture, false, 0},
                                                    {ProgressBar::capture, false, 50},
                                                    {ProgressBar::capture, false, 100},
                                                    {ProgressBar::capture, true, 100}}));
}

// Of the three conversions two have enough points. The operator is asked twice, first whether to
// update at all and then whether to go on without the one that lacks points.
TEST_F(QuickCalibrationTest, UpdateAllAsksWhenSomeConversionsLackPoints) {
    auto nine = conversion("Nine", Dimensions::twoXY);
    auto five = conversion("Five", Dimensions::twoXY);
    auto twelve = conversion("Twelve", Dimensions::twoXY);
    nine->setCalibrationPoints(gridPoints(9));
    five->setCalibrationPoints(gridPoints(5));
    twelve->setCalibrationPoints(gridPoints(12));
    list({nine, five, twelve});
    const int centre = Conversion::cornerIndex(1, 0, 1);

    // Cancelling the second question must stop the whole update, including for the conversions
    // that do have enough points.
    alerts.answer("Update");
    alerts.answer("Cancel");
    controller->updateAll();
    run();
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Perform updates?", "Mixed status"}));
    EXPECT_EQ(nine->outputCorner(centre), 0);
    EXPECT_THAT(store.saves, IsEmpty());

    alerts.answer("Update");
    alerts.answer("Continue");
    controller->updateAll();
    run();
    // The points lie on the plane 10 + x / 100 + y / 50, which gives 25 at (500, 500). Five points
    // are too few, so that conversion keeps its 0.
    EXPECT_FLOAT_EQ(nine->outputCorner(centre), 25);
    EXPECT_FLOAT_EQ(twelve->outputCorner(centre), 25);
    EXPECT_EQ(five->outputCorner(centre), 0);
    EXPECT_EQ(alerts.shown.size(), 4u) << "every fit worked: no failure alert";
    // Progress counts the two conversions that are updated, not the three listed, hence steps of
    // 50.
    EXPECT_EQ(view.progress, (std::vector<Progress>{{ProgressBar::update, false, 0},
                                                    {ProgressBar::update, false, 50},
                                                    {ProgressBar::update, false, 100},
                                                    {ProgressBar::update, true, 100}}));
    EXPECT_EQ(store.saves, std::vector<bool>{true});
}

TEST_F(QuickCalibrationTest, UpdateSelectedReportsAFailedFitAndNeedsASelectionWhenConfirmed) {
    auto lacking = conversion("Lacking", Dimensions::twoXY);
    CalibrationPointList points = gridPoints(9);
    // Nine points are still present, so the count passes and the update goes ahead. It is the
    // missing Y that makes the fit itself fail.
    points[4] = point(500, {}, {}, 1);  // no Y
    lacking->setCalibrationPoints(points);
    list({lacking});

    // The selection is looked at after the confirmation, so the question appears even with nothing
    // selected, and the update then ends without a progress bar.
    alerts.answer("Update");
    controller->updateSelected();
    run();
    EXPECT_THAT(view.progress, IsEmpty()) << "nothing selected as the operator confirmed";

    controller->selectConversionRow(0);
    alerts.answer("Update");
    controller->updateSelected();
    run();
    // Two confirmations and one failure report. The report names the conversion by its label,
    // followed by the reason.
    ASSERT_EQ(alerts.shown.size(), 3u);
    EXPECT_EQ(alerts.shown.back().title, "Failed to interpolate points for some conversions");
    EXPECT_EQ(alerts.shown.back().text, "Details\n\nLacking: Points do not contain correct data");
    EXPECT_EQ(view.progress.back(), (Progress{ProgressBar::update, true, 100})) << "hidden before the alert";
}

TEST_F(QuickCalibrationTest, ClearAllEmptiesEveryListedConversion) {
    auto a = conversion("A", Dimensions::oneX);
    auto b = conversion("B", Dimensions::oneX);
    a->setCalibrationPoints({point(1, {}, {}, 1), point(2, {}, {}, 2), point(3, {}, {}, 3)});
    b->setCalibrationPoints({point(1, {}, {}, 1)});
    list({a, b});
    // Unanswered, so it counts as cancelled. Clearing does not go through the calibration queue,
    // which is why the result is checked without run().
    controller->clearAll();  // cancelled
    EXPECT_EQ(a->calibrationPoints()->size(), 3u);

    alerts.answer("Clear All");
    controller->clearAll();
    // Both rows stay listed with 0 of the 3 points a single axis needs.
    EXPECT_EQ(controller->conversionRow(0), (ConversionRow{false, "A", "1D X", "3", "0"}));
    EXPECT_EQ(controller->conversionRow(1), (ConversionRow{false, "B", "1D X", "3", "0"}));
    for (const auto& c : {a, b})
        EXPECT_TRUE(logged("[Settings] [Conversion] " + c->logContext() + " : CalibrationPoints : \"[]\""));
    EXPECT_FALSE(view.buttons.clearAll);
    EXPECT_EQ(store.saves, std::vector<bool>{true});
}

TEST_F(QuickCalibrationTest, DeleteRemovesTheChosenPoints) {
    auto c = conversion("C", Dimensions::oneX);
    CalibrationPointList points;
    for (int i = 0; i < 5; ++i) points.push_back(point(i, {}, {}, i));
    c->setCalibrationPoints(points);
    list({c});
    controller->selectConversionRow(0);

    // With neither a selected nor a clicked row there is nothing to remove. The button press is
    // logged all the same, but no question is asked.
    controller->removeSelectedPoints();
    EXPECT_THAT(alerts.shown, IsEmpty()) << "no row selected, none clicked";
    EXPECT_TRUE(logged("[User] [Button] Clear calibration point(s)"));

    controller->selectPointRows({1, 3});
    alerts.answer("Remove");
    controller->removeSelectedPoints();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Remove calibration points?"});
    // Removing rows 1 and 3 from 0 to 4 leaves 0, 2 and 4. The selection moves to row 0, just
    // before the first removed row, so a later removal starts from there.
    EXPECT_EQ(*c->calibrationPoints(), (CalibrationPointList{points[0], points[2], points[4]}));
    EXPECT_EQ(controller->selectedPointRows(), std::vector<std::size_t>{0}) << "the row before the first removed";
    EXPECT_EQ(view.removedPointRows, (std::vector<std::vector<std::size_t>>{{1, 3}}));
    EXPECT_EQ(view.reloadedConversionRows, std::vector<std::size_t>{0});
    EXPECT_TRUE(logged(
        "[User] [Action] Clear calibration point indexes [number of indexes: 2 (in 2 ranges), indexes: (1 3)]"));

    // A clicked row outside the selection acts alone.
    controller->setClickedPointRow(2);
    alerts.answer("Remove");
    controller->removeSelectedPoints();
    EXPECT_EQ(alerts.shown.back().title, "Remove calibration point?");
    EXPECT_EQ(*c->calibrationPoints(), (CalibrationPointList{points[0], points[2]}));
    EXPECT_EQ(store.saves, (std::vector<bool>{true, true}));
}

// An entry applies to the whole list. A leading ++ adds to each conversion's own value instead of
// setting one common value, so conversions with different extents stay different.
TEST_F(QuickCalibrationTest, ExtentEntriesApplyToEveryListedConversion) {
    controller->conversionSelectionChanged({});
    run();
    EXPECT_FALSE(controller->commitExtent(ExtentField::minX, "5")) << "refused with nothing listed";

    auto a = conversion("A", Dimensions::oneX);
    auto b = conversion("B", Dimensions::oneX);
    b->setInputMinX(100);
    b->setInputMaxX(300);
    list({a, b});
    // Text that is not a finite number is refused before any question is asked, and the view is
    // told which field to mark.
    EXPECT_FALSE(controller->commitExtent(ExtentField::minX, "nan"));
    EXPECT_EQ(view.invalidExtents, std::vector<ExtentField>{ExtentField::minX});
    EXPECT_THAT(alerts.shown, IsEmpty());

    alerts.answer("Update");
    // A's minimum goes from 0 to 10 and B's from 100 to 110. The midpoints follow: (10 + 1000) / 2
    // = 505 and (110 + 300) / 2 = 205.
    EXPECT_TRUE(controller->commitExtent(ExtentField::minX, "++10"));
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Update all?"});
    EXPECT_EQ(a->inputMinX(), 10);
    EXPECT_EQ(a->input50X(), 505);
    EXPECT_EQ(b->inputMinX(), 110);
    EXPECT_EQ(b->input50X(), 205);
    EXPECT_TRUE(logged("[User] [Text] Input Min/Max Entered: ++10"));

    // The return value is true although the operator cancelled: the text was valid, the change was
    // just not made. The maxima stay 1000 and 300, so the field returns to a dash.
    EXPECT_TRUE(controller->commitExtent(ExtentField::maxX, "2000"));  // cancelled
    EXPECT_EQ(a->inputMaxX(), 1000);
    EXPECT_EQ(view.extents[1], "-") << "the cancelled entry is replaced";
    EXPECT_EQ(store.saves, (std::vector<bool>{true, true}));
}

TEST_F(QuickCalibrationTest, APointCellCommitChangesTheEditedRowsPoint) {
    auto c = conversion("C", Dimensions::twoXZ);
    c->setIntegerOutput(true);
    c->setCalibrationPoints({point(1, {}, 2, 3), point(4, {}, 5, 6), point(7, {}, 8, 9)});
    list({c});
    controller->selectConversionRow(0);
    controller->selectPointRows({0});

    // The relative entry adds 0.5 to the 7 in the row being edited. The commit follows the row it
    // is given, so a selection elsewhere does not redirect it.
    EXPECT_EQ(controller->commitPointCell(2, PointColumn::inputX, "++0.5"), "7.5") << "row 2, not the selected row 0";
    EXPECT_EQ((*c->calibrationPoints())[2]->inputX, 7.5);
    EXPECT_EQ((*c->calibrationPoints())[0]->inputX, 1);
    EXPECT_EQ(controller->commitPointCell(1, PointColumn::inputY, "12"), "") << "no Y value stays none";
    EXPECT_EQ((*c->calibrationPoints())[1]->inputY, std::nullopt);

    // Each case edits a point whose output is 6. Plain outputs are capped at 65535 and, with
    // integer output on, rounded, so 2.5 becomes 3. Intensities are capped at 100 and keep their
    // fraction even then. Text that is no finite number leaves the 6 alone.
    struct Case {
        ConversionType type;
        bool integerOutput;
        const char* text;
        double stored;
        const char* shown;
    };
    const Case cases[] = {
        {ConversionType::array, true, "70000", 65535, "65535.0"},
        {ConversionType::array, true, "2.5", 3, "3.0"},
        {ConversionType::array, false, "2.5", 2.5, "2.5"},
        {ConversionType::arrayIntensity, true, "12.5", 12.5, "12.5"},
        {ConversionType::arrayIntensity, true, "150", 100, "100.0"},
        {ConversionType::array, true, "inf", 6, "6.0"},
        {ConversionType::array, true, "loud", 6, "6.0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c->setConversionType(k.type);
        c->setIntegerOutput(k.integerOutput);
        c->setCalibrationPoints({point(1, {}, 2, 3), point(4, {}, 5, 6)});
        controller->selectConversionRow(0);
        EXPECT_EQ(controller->commitPointCell(1, PointColumn::output, k.text), k.shown);
        EXPECT_EQ((*c->calibrationPoints())[1]->output, k.stored);
    }
}

// A refresh request passes through the display's delegate queue, is delivered on a tick and
// reaches the window on the main queue, so each step below drains in that order. A full refresh
// reloads the rows and keeps the window open, while an opened show closes it.
TEST_F(QuickCalibrationTest, OpeningAnotherShowClosesTheWindow) {
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
    dispatch::ManualQueue selectionQueue{"selection", clock};
    ConversionSelection selection{selectionQueue};
    controller->viewDidLoad(display, selection);
    controller->viewDidAppear();
    EXPECT_TRUE(logged("[System] [Display] Quick Calibration"));

    auto c = conversion("C", Dimensions::oneX);
    // The notification travels on the selection's own queue first and only then reaches the
    // controller's queues, so both have to be drained before the row exists.
    selection.notify({c});
    selectionQueue.drain();
    run();
    EXPECT_EQ(controller->conversionRowCount(), 1u);

    const int reloads = view.conversionReloads;
    display.requestFullRefresh();
    displayDelegates.drain();
    display.tick();
    run();
    EXPECT_EQ(view.conversionReloads, reloads + 1);
    EXPECT_EQ(view.closes, 0);
    display.requestOpenedShowRefresh();
    displayDelegates.drain();
    display.tick();
    run();
    EXPECT_EQ(view.closes, 1);
}

}  // namespace
}  // namespace pelomar
