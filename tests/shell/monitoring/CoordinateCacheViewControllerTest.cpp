/*
 * Drives the coordinate monitoring controller without a window or threads: cards, redraws,
 * position capture into conversions, and zone creation. A recording view and real grid stand on
 * the display side, a show and device on the model side. Queues are manual, so nothing posted runs
 * until a test drains its queue, and the capture queue has to be drained before main because
 * capture posts its progress there. Delayed work also needs the manual clock to advance. Counters
 * in the fixture tell how often the controller asked for a save or a full refresh.
 */
#include "shell/monitoring/CoordinateCacheViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../spatial/SpatialFakes.h"
#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/Zone.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using GridStyle = GridTextViewController::Style;

// Keeps what the controller tells its view, in order of arrival. The flags hold the last value
// given, because a status may leave them out.
struct RecordingCoordinateView final : CoordinateCacheView {
    int redraws = 0;
    std::vector<std::string> statuses;
    std::vector<double> progress;
    std::string title;
    std::vector<std::int64_t> zoneColors;
    bool closable = true;
    bool progressVisible = false;

    void redrawGrid() override { ++redraws; }
    // Absent fields leave the view as it was, so "Pending" changes the text without touching the
    // progress bar or the close button. Progress carried by a status goes into the same list as
    // plain progress calls, which lets tests check the order across both.
    void showCaptureStatus(const CaptureStatusDisplay& status) override {
        statuses.emplace_back(status.text);
        if (status.closable) closable = *status.closable;
        if (status.progressVisible) progressVisible = *status.progressVisible;
        if (status.progress) progress.push_back(*status.progress);
    }
    void showProgress(double value) override { progress.push_back(value); }
    void showSelectedConversionsTitle(const std::string& text) override { title = text; }
    void showZoneColor(std::int64_t index) override { zoneColors.push_back(index); }
};

// A coordinate at a fixed position: its offsets are the cache's first pose. Bound axes give
// its dimensions.
std::shared_ptr<Coordinate> coordinate(std::int64_t number, std::string label, Pose at, bool x, bool y, bool z) {
    auto made = std::make_shared<Coordinate>();
    made->setIdentifier(number);
    made->setLabel(std::move(label));
    const std::pair<CoordinateAxis, bool> axes[] = {{CoordinateAxis::x, x}, {CoordinateAxis::y, y}, {CoordinateAxis::z, z}};
    // Axes left unbound get no system, and that alone keeps them out of the dimensions computed
    // next. Their offsets are still set below, so a test can prove that such a value is ignored.
    for (auto [axis, bound] : axes)
        if (bound) made->setAxisSystem(axis, 5);
    made->updateDimensions(false);
    made->setAxisOffset(CoordinateAxis::x, at.x);
    made->setAxisOffset(CoordinateAxis::y, at.y);
    made->setAxisOffset(CoordinateAxis::z, at.z);
    return made;
}

// The known limits make midpoints predictable: with a maximum X of 10, capturing 2.5 as the
// minimum puts the 50% point at 6.25.
std::shared_ptr<Conversion> coordinateConversion(ConversionType type, std::int64_t coordinate, Dimensions dimensions) {
    auto made = Conversion::make(type, false, 0);
    made->setCoordinateIdentifier(coordinate);
    made->setDimensions(dimensions);
    made->setInputMaxX(10.0);
    made->setInputMinY(0.0);
    return made;
}

// Members are destroyed in reverse order, so the controller goes first, then the grid and view it
// points to, and the queues and clock last. Keep that order when adding members.
struct CoordinateCacheViewControllerTest : ::testing::Test {
    test::LogFolderFixture log;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue capture{"capture", clock};
    dispatch::ManualQueue cacheQueue{"cache", clock};
    dispatch::ManualQueue fadeTick{"tick", clock};
    dispatch::ManualQueue fadeActions{"actions", clock};
    dispatch::ManualQueue fadeDelegate{"delegate", clock};
    test::FakeRuntime runtime{clock};
    FadeEngine fades{fadeTick, fadeActions, fadeDelegate, runtime};
    Settings show;
    Device device;
    int showSaves = 0;
    int deviceSaves = 0;
    int fullRefreshes = 0;
    std::shared_ptr<CoordinateCache> engineCache;
    RecordingCoordinateView view;
    GridTextViewController grid;
    std::shared_ptr<CoordinateCacheViewController> controller;

    void SetUp() override {
        // Callbacks read the fixture at call time. The engine's cache is therefore null until a
        // test assigns one, even after the controller exists.
        controller = CoordinateCacheViewController::make({
            .device = device,
            .main = main,
            .captureQueue = capture,
            .show = [this]() -> Settings& { return show; },
            .saveShow = [this](bool changed) { showSaves += changed ? 1 : 0; },
            .engineCoordinateCache = [this] { return engineCache; },
            .requestFullRefresh = [this] { ++fullRefreshes; },
            .saveDevice = [this] { ++deviceSaves; },
        });
        controller->setCacheView(&view);
        controller->setGrid(&grid);
        grid.setDelegate(controller.get());
    }
    // The controller is destroyed before the grid, so the grid's plain pointer to it is cleared
    // first.
    void TearDown() override { grid.setDelegate(nullptr); }

    // Builds the cache the viewer shows. It is separate from the engine's cache, which a test has
    // to set itself.
    std::shared_ptr<CoordinateCache> giveCache(const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
        auto cache = CoordinateCache::make({cacheQueue, main, show, runtime, fades}, coordinates);
        controller->setInternalCoordinateCache(cache);
        return cache;
    }

    void select(std::vector<std::shared_ptr<Conversion>> conversions) {
        controller->conversionSelectionChanged(conversions);
        main.drain();
    }

    // The capture run and what it posts at once; the pending status waits on the clock.
    void runCapture(CaptureControl control) {
        // The order matters: the capture run posts its progress and statuses to main, so draining
        // main first would leave them waiting.
        controller->capturePosition(control);
        capture.drain();
        main.drain();
    }

    // A click on the first card, as laid out in a wide view.
    void clickFirstCard() {
        // The click is tested against the zoned card layout at the same width of 1000 as the draw.
        // Five units past the margin on both axes lies inside card 0.
        grid.setStyle(GridStyle::positionZoned);
        DrawList list;
        grid.draw(list, {1000, 1000}, {1000, 1000});
        grid.selectCell({GridTextViewController::kCardMargin + 5, GridTextViewController::kCardMargin + 5}, 1000, {});
    }

    // Counts lines containing the text, so a line that holds it twice counts once.
    std::size_t logged(const std::string& text) const {
        std::size_t count = 0;
        for (const std::string& line : log.messages()) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
};

TEST_F(CoordinateCacheViewControllerTest, CardShowsTheCoordinatesAxesAndInnermostZone) {
    auto performer = coordinate(12, "Performer Left", {1200.0, 0.5, -3.25}, true, true, false);
    giveCache({performer});
    const auto item = controller->itemAt(0, grid);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "[12] Performer Left");
    EXPECT_EQ(item->posTitle, "Position");
    EXPECT_EQ(item->xPos, "1200");
    EXPECT_EQ(item->yPos, "0.500");
    // Z has an offset of -3.25 but is not bound, so its field stays empty.
    EXPECT_EQ(item->zPos, "");
    EXPECT_EQ(item->xRot + item->yRot + item->zRot, "");
    // No zone was created inside the root, so the root itself is the innermost one.
    EXPECT_EQ(item->zone, performer->rootZone());
    EXPECT_FALSE(controller->itemAt(1, grid));
    EXPECT_EQ(controller->numberOfItems(grid), 1u);
}

TEST_F(CoordinateCacheViewControllerTest, StyleFollowsRotationsAtFullRefresh) {
    EXPECT_EQ(controller->gridStyleForCoordinates(), GridStyle::positionZoned);  // no cache
    auto c = coordinate(1, "A", {}, true, true, true);
    auto cache = giveCache({c});
    EXPECT_EQ(controller->gridStyleForCoordinates(), GridStyle::positionZoned);
    c->setUsesRotation(true);
    controller->displayRefresh(false, false);  // the cache is new: dirty, but no full refresh
    main.drain();
    EXPECT_NE(grid.style(), GridStyle::positionRotationZoned);
    controller->displayRefresh(true, false);
    main.drain();
    EXPECT_EQ(grid.style(), GridStyle::positionRotationZoned);
    // One redraw came from the new cache being dirty, the other from the full refresh.
    EXPECT_EQ(view.redraws, 2);
}

TEST_F(CoordinateCacheViewControllerTest, RedrawsOnlyWhenTheCacheChangedOrOnFullRefresh) {
    auto cache = giveCache({coordinate(1, "A", {}, true, false, false)});
    controller->displayRefresh(false, false);
    main.drain();
    EXPECT_EQ(view.redraws, 1);
    controller->displayRefresh(false, false);
    main.drain();
    EXPECT_EQ(view.redraws, 1);
    cache->setDirtyDisplay(true);  // a pose landing after the last take
    // Both refreshes are queued before the drain. The first redraws because of the dirty mark and
    // clears it; the second redraws only because it is a full one.
    controller->displayRefresh(false, false);
    controller->displayRefresh(true, false);
    main.drain();
    EXPECT_EQ(view.redraws, 3);
    EXPECT_FALSE(cache->dirtyDisplay());
}

TEST_F(CoordinateCacheViewControllerTest, AppearingLogsInputMonitoringUnderItsOwnWindowTitle) {
    controller->viewDidAppear();
    EXPECT_EQ(log.messages().back(), "[System] [Display] Input Monitoring");
    EXPECT_EQ(controller->identity().title, "Coordinate Monitoring");
}

TEST_F(CoordinateCacheViewControllerTest, SelectionKeepsArrayConversionsAndCountsThem) {
    select({coordinateConversion(ConversionType::map, 1, Dimensions::oneX),
            coordinateConversion(ConversionType::array, 1, Dimensions::oneX),
            coordinateConversion(ConversionType::arrayIntensity, 1, Dimensions::oneX)});
    // The map conversion is dropped; the array and array intensity kinds stay, which leaves 2 of
    // 3.
    EXPECT_EQ(controller->conversions().size(), 2u);
    EXPECT_EQ(view.title, "Capture 2 selected conversions only");
    EXPECT_EQ(view.statuses.back(), "Pending");
    select({coordinateConversion(ConversionType::array, 1, Dimensions::oneX)});
    EXPECT_EQ(view.title, "Capture 1 selected conversions only");
}

TEST_F(CoordinateCacheViewControllerTest, CaptureWritesEachTargetWithProgressThenCompleteThenPendingAfterASecond) {
    giveCache({coordinate(5, "Five", {2.5, 1, 1}, true, true, true)});
    device.setCaptureSelectedConversions(true);
    auto a = coordinateConversion(ConversionType::array, 5, Dimensions::twoXY);
    auto b = coordinateConversion(ConversionType::array, 5, Dimensions::oneX);
    auto c = coordinateConversion(ConversionType::arrayIntensity, 5, Dimensions::threeXYZ);
    select({a, b, c});
    view.statuses.clear();
    runCapture(CaptureControl::minX);
    for (const auto& k : {a, b, c}) {
        // X is captured for all three, since each has that axis. The maximum stays 10, so the
        // midpoint is (2.5 + 10) / 2 = 6.25.
        EXPECT_DOUBLE_EQ(k->inputMinX(), 2.5);
        EXPECT_DOUBLE_EQ(k->input50X(), 6.25);
    }
    // The step is a whole number, 100 / 3 = 33, so three targets reach 99 and not 100. The leading
    // 0 comes with the "Capturing" status and the closing 100 with "Complete".
    EXPECT_EQ(view.progress, (std::vector<double>{0.0, 33.0, 66.0, 99.0, 100.0}));
    EXPECT_EQ(view.statuses, (std::vector<std::string>{"Capturing", "Complete"}));
    EXPECT_TRUE(view.closable);
    EXPECT_FALSE(view.progressVisible);
    // The show is stored once per capture run, not once per target.
    EXPECT_EQ(showSaves, 1);
    EXPECT_EQ(logged("[Button] Capture Coordinate Position"), 1u);
    EXPECT_EQ(logged("InputMinX"), 3u);

    // Running to 999 ms and then one more pins the delay to exactly one second.
    dispatch::runFor(clock, {&main}, std::chrono::milliseconds(999));
    EXPECT_EQ(view.statuses.back(), "Complete");
    dispatch::runFor(clock, {&main}, std::chrono::milliseconds(1));
    EXPECT_EQ(view.statuses.back(), "Pending");
}

TEST_F(CoordinateCacheViewControllerTest, CaptureAcceptsAReversedRangeAndSkipsAMissingAxis) {
    giveCache({coordinate(5, "Five", {1, -4.0, 7}, true, true, true)});
    device.setCaptureSelectedConversions(true);
    auto xy = coordinateConversion(ConversionType::array, 5, Dimensions::twoXY);
    auto x = coordinateConversion(ConversionType::array, 5, Dimensions::oneX);
    select({xy, x});
    runCapture(CaptureControl::maxY);
    // -4 is written as the maximum although the minimum is 0: the range is neither swapped nor
    // clamped, and its midpoint becomes -2.
    EXPECT_DOUBLE_EQ(xy->inputMaxY(), -4.0);
    EXPECT_DOUBLE_EQ(xy->input50Y(), -2.0);
    EXPECT_DOUBLE_EQ(xy->inputMinY(), 0.0);

    const double before[] = {x->inputMinZ(), x->inputMaxZ(), x->input50Z()};
    const std::size_t linesBefore = logged("InputMinZ");
    view.progress.clear();
    // Neither target covers Z, so no value may change. Each still takes its step of 100 / 2 = 50,
    // and "Complete" adds the last 100.
    runCapture(CaptureControl::minZ);
    EXPECT_DOUBLE_EQ(x->inputMinZ(), before[0]);
    EXPECT_DOUBLE_EQ(x->inputMaxZ(), before[1]);
    EXPECT_DOUBLE_EQ(x->input50Z(), before[2]);
    EXPECT_EQ(logged("InputMinZ"), linesBefore);  // nothing written for the conversion lacking Z
    // Both steps still show, the missing axis included.
    EXPECT_EQ(view.progress, (std::vector<double>{0.0, 50.0, 100.0, 100.0}));
}

TEST_F(CoordinateCacheViewControllerTest, CaptureWithoutSelectionOptionTakesShowArraysAndSelectedCards) {
    giveCache({coordinate(1, "One", {3, 0, 0}, true, false, false), coordinate(2, "Two", {8, 0, 0}, true, false, false)});
    auto onOne = coordinateConversion(ConversionType::array, 1, Dimensions::oneX);
    auto onTwo = coordinateConversion(ConversionType::array, 2, Dimensions::oneX);
    auto map = coordinateConversion(ConversionType::map, 2, Dimensions::oneX);
    // The device option is off here, so targets come from the show's array conversions, narrowed
    // to the coordinates whose cards are selected.
    show.setConversions({onOne, onTwo, map});
    const double mapMin = map->inputMinX();

    runCapture(CaptureControl::minX);  // no card selected: nothing changes
    EXPECT_DOUBLE_EQ(onOne->inputMinX(), 0.0);
    EXPECT_DOUBLE_EQ(onTwo->inputMinX(), 0.0);
    EXPECT_EQ(view.statuses.back(), "Complete");

    clickFirstCard();  // coordinate 1
    EXPECT_EQ(grid.selectedCells(), (std::vector<std::size_t>{0}));
    // The status changes within the click itself, as main has not been drained since.
    EXPECT_EQ(view.statuses.back(), "Pending");
    runCapture(CaptureControl::minX);
    EXPECT_DOUBLE_EQ(onOne->inputMinX(), 3.0);
    // Coordinate 2 has no selected card, so its conversion keeps its minimum.
    EXPECT_DOUBLE_EQ(onTwo->inputMinX(), 0.0);
    EXPECT_DOUBLE_EQ(map->inputMinX(), mapMin);
    // The capture that changed nothing also stored the show, hence two.
    EXPECT_EQ(showSaves, 2);
}

TEST_F(CoordinateCacheViewControllerTest, CaptureWithoutTargetsOrCacheEndsAtOnce) {
    device.setCaptureSelectedConversions(true);
    select({});
    runCapture(CaptureControl::minX);  // no targets
    EXPECT_EQ(view.statuses.back(), "Complete");
    device.setCaptureSelectedConversions(false);
    show.setConversions({coordinateConversion(ConversionType::array, 1, Dimensions::oneX)});
    view.progress.clear();
    runCapture(CaptureControl::maxX);  // no cache
    // Without a cache there is no position to take, so progress jumps from the starting 0 straight
    // to 100.
    EXPECT_EQ(view.progress, (std::vector<double>{0.0, 100.0}));
    // Both empty runs still store the show.
    EXPECT_EQ(showSaves, 2);
}

TEST_F(CoordinateCacheViewControllerTest, CapturesRunOneAfterTheOtherInClickOrder) {
    giveCache({coordinate(5, "Five", {4, 0, 0}, true, false, false)});
    device.setCaptureSelectedConversions(true);
    auto k = coordinateConversion(ConversionType::array, 5, Dimensions::oneX);
    select({k});
    controller->capturePosition(CaptureControl::minX);
    controller->capturePosition(CaptureControl::maxX);
    // A click only queues a run; neither has started yet.
    EXPECT_EQ(capture.pendingCount(), 2u);
    capture.drain();
    // Values are written and the show is stored on the capture queue itself, so no drain of main
    // is needed before these checks.
    EXPECT_DOUBLE_EQ(k->inputMinX(), 4.0);
    EXPECT_DOUBLE_EQ(k->inputMaxX(), 4.0);
    EXPECT_EQ(showSaves, 2);
}

TEST_F(CoordinateCacheViewControllerTest, ZonesAroundEachPositionSortedRefreshedAndStoredOnce) {
    auto xy = coordinate(1, "XY", {1.0, 2.0, 9.0}, true, true, false);
    auto xyz = coordinate(2, "XYZ", {0, 0, 0}, true, true, true);
    // A root that already holds beta and Alpha.
    for (const char* label : {"beta", "Alpha"}) Zone::make(xy->rootZone(), 0, true, xy->dimensions())->setLabel(label);
    giveCache({xy, xyz});
    // A second cache over the same coordinates plays the engine's part. Both see the new zones
    // through the shared coordinates, but this one has its own zone results to bring up to date.
    engineCache = CoordinateCache::make({cacheQueue, main, show, runtime, fades}, {xy, xyz});
    controller->zoneColorSelected(3);
    EXPECT_EQ(view.zoneColors, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(controller->zoneColorIdentifier(), "3");

    // False asks for a zone on every card and not just the selected ones, so both coordinates get
    // one.
    controller->createZone("alpha2", false);
    std::vector<std::string> labels;
    for (const auto& zone : xy->rootZone()->zones()) labels.push_back(zone->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"Alpha", "alpha2", "beta"}));
    // The new zone was sorted in between the two existing labels, so it sits at index 1.
    const auto made = xy->rootZone()->zones()[1];
    EXPECT_EQ(made->colorIndex(), 3);
    // The zone reaches 0.1 to each side of the position: x = 1.0 gives 0.9 to 1.1. The tolerance
    // is needed because 0.1 has no exact binary form.
    EXPECT_NEAR(made->minX(), 0.9, 1e-12);
    EXPECT_NEAR(made->maxX(), 1.1, 1e-12);
    EXPECT_NEAR(made->minY(), 1.9, 1e-12);
    EXPECT_NEAR(made->maxY(), 2.1, 1e-12);
    EXPECT_EQ(made->minZ(), 0.0);  // an axis the coordinate lacks keeps its first value
    EXPECT_EQ(made->maxZ(), 0.0);
    ASSERT_EQ(xyz->rootZone()->zones().size(), 1u);
    EXPECT_NEAR(xyz->rootZone()->zones()[0]->maxZ(), 0.1, 1e-12);
    // One refresh and one store per call, although two zones were made.
    EXPECT_EQ(fullRefreshes, 1);
    EXPECT_EQ(showSaves, 1);
    EXPECT_EQ(logged("[Button] Create Coordinate Zone"), 1u);

    // The engine's cache ran the zone pass of each coordinate.
    cacheQueue.drain();
    // Zone results are worked out on the cache's own queue, so they can be read only after it has
    // been drained.
    EXPECT_EQ(engineCache->coordinateInputs()[0].zones.size(), 2u);
}

TEST_F(CoordinateCacheViewControllerTest, ZonesOnlyForSelectedCardsAndColourZeroWithoutANumber) {
    auto a = coordinate(1, "A", {}, true, false, false);
    auto b = coordinate(2, "B", {}, true, false, false);
    giveCache({a, b});
    controller->createZone("Entry", true);  // nothing selected: no zone, still refresh and store
    EXPECT_TRUE(a->rootZone()->zones().empty());
    EXPECT_TRUE(b->rootZone()->zones().empty());
    EXPECT_EQ(fullRefreshes, 1);
    EXPECT_EQ(showSaves, 1);

    clickFirstCard();
    // Text that is not a number counts as colour 0 and does not prevent the zone from being
    // created.
    controller->setZoneColorIdentifier("blue");
    controller->createZone("Entry", true);
    ASSERT_EQ(a->rootZone()->zones().size(), 1u);
    EXPECT_TRUE(b->rootZone()->zones().empty());
    EXPECT_EQ(a->rootZone()->zones()[0]->colorIndex(), 0);
    EXPECT_EQ(a->rootZone()->zones()[0]->label(), "Entry");
}

TEST_F(CoordinateCacheViewControllerTest, ZoneCreationWithoutACacheDoesNothing) {
    // Unlike a call with nothing selected, a call without a cache returns before the refresh and
    // the store.
    controller->createZone("Entry", false);
    EXPECT_EQ(fullRefreshes, 0);
    EXPECT_EQ(showSaves, 0);
}

TEST_F(CoordinateCacheViewControllerTest, SelectionOptionIsStoredLoggedAndShowsPending) {
    // The option belongs to the device, so it is the device that gets saved, not the show.
    controller->selectionOption(true);
    EXPECT_TRUE(device.captureSelectedConversions());
    EXPECT_EQ(deviceSaves, 1);
    EXPECT_EQ(logged("CaptureSelectedConversions"), 1u);
    EXPECT_EQ(view.statuses.back(), "Pending");
}

// After text and colour come progress visibility, progress and closability. Empty means leave as
// is: going back to "Pending" a second after "Complete" must not undo the closable state. While
// capturing, the view may not be closed.
TEST(CaptureStatusDisplay, Table) {
    EXPECT_EQ(captureStatusDisplay(CaptureStatus::pending),
              (CaptureStatusDisplay{"Pending", "PMRed", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(captureStatusDisplay(CaptureStatus::capturing), (CaptureStatusDisplay{"Capturing", "PMRed", true, 0.0, false}));
    EXPECT_EQ(captureStatusDisplay(CaptureStatus::complete), (CaptureStatusDisplay{"Complete", "PMGreen", false, 100.0, true}));
}

}  // namespace
}  // namespace pelomar
