/*
 * Drives a coordinate cache window over a cache of three coordinates, with lambdas standing in for
 * the engine and for saving. Queues are run by hand on a shared manual clock, so a click or a
 * notice takes full effect once the test has drained the queues it passes through. The first test
 * is one continuous session from opening to closing, and its steps depend on each other: the
 * colour picked early is the one the zone receives at the end. The other two check the window
 * during a capture and its count of selected conversions.
 */
#include "ui/monitoring/CoordinateCacheWindow.h"

#include <QCoreApplication>
#include <QImage>
#include <QToolButton>

#include <gtest/gtest.h>

#include "../../spatial/SpatialFakes.h"
#include "app/Display.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/ConversionSelection.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/Zone.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TemporaryFolder.h"
#include "ui/kit/ZoneColorPicker.h"

namespace pelomar {
namespace {

// Of the pose's rotations only rZ is passed on, so setting another one in a test has no effect. A
// pose written with three numbers leaves rZ at its default.
std::shared_ptr<Coordinate> coordinate(std::int64_t number, std::string label, Pose at, bool rotation) {
    auto made = std::make_shared<Coordinate>();
    made->setIdentifier(number);
    made->setLabel(std::move(label));
    made->setAxisOffset(CoordinateAxis::x, at.x);
    made->setAxisOffset(CoordinateAxis::y, at.y);
    made->setAxisOffset(CoordinateAxis::z, at.z);
    made->setRotOffset(CoordinateAxis::z, at.rZ);
    made->setUsesRotation(rotation);
    return made;
}

class CoordinateCacheWindowTest : public ::testing::Test {
protected:
    // The folder is a member, so it exists before this body runs and still exists when the
    // destructor body clears the setting, which would otherwise carry over into the next test.
    CoordinateCacheWindowTest() { System::setUserDataFolder(data.path()); }
    ~CoordinateCacheWindowTest() override { System::setUserDataFolder(std::nullopt); }

    // The hooks capture the fixture, so the window must be gone before the fixture is; a local
    // unique_ptr in the test body sees to that.
    std::unique_ptr<CoordinateCacheWindow> make() {
        auto controller = CoordinateCacheViewController::make({
            .device = device,
            .main = main,
            .captureQueue = capture,
            .show = [this]() -> Settings& { return show; },
            .saveShow = [this](bool) { ++saves; },
            .engineCoordinateCache = [] { return std::shared_ptr<CoordinateCache>(); },
            .requestFullRefresh = [] {},
            .saveDevice = [] {},
        });
        // The engine hook above returns a null cache, so the window works on this one, which the
        // tests can also inspect directly.
        controller->setInternalCoordinateCache(cache);
        return std::make_unique<CoordinateCacheWindow>(controller, display, selection);
    }

    QApplication& application = test::qtApplication();
    test::TemporaryFolder data;
    // Declaration order matters from here on: the queues take the clock, and the cache is built
    // from several of the members above it, so it has to come after them.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue capture{"capture", clock};
    dispatch::ManualQueue cacheQueue{"cache", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"displayDelegate", clock};
    dispatch::ManualQueue selectionQueue{"selection", clock};
    dispatch::ManualQueue fadeTick{"tick", clock};
    dispatch::ManualQueue fadeActions{"actions", clock};
    dispatch::ManualQueue fadeDelegate{"fadeDelegate", clock};
    test::FakeRuntime runtime{clock};
    FadeEngine fades{fadeTick, fadeActions, fadeDelegate, runtime};
    Display display{displayQueue, displayDelegate};
    ConversionSelection selection{selectionQueue};
    Settings show;
    Device device;
    int saves = 0;
    std::shared_ptr<CoordinateCache> cache = CoordinateCache::make(
        {cacheQueue, main, show, runtime, fades},
        {coordinate(1, "Performer Left", {1200, 0.5, -3.25}, false),
         coordinate(2, "Performer Right", {-4.125, 2, 0}, true), coordinate(12, "Truss", {0, 0, 6.5}, false)});
    test::QtWarnings warnings;
};

TEST_F(CoordinateCacheWindowTest, OpensWithTheCaptureHiddenAndShowsTheRunsStatus) {
    auto window = make();
    window->present(MonitoringOpening::command);
    EXPECT_EQ(device.monitoringDisplays(), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(window->capturePanel().isHidden());
    EXPECT_EQ(window->grid().controller().style(), GridTextViewController::Style::positionRotationZoned);
    EXPECT_EQ(window->statusLabel().text(), "Pending");
    EXPECT_EQ(window->selectedConversions().text(), "Capture 0 selected conversions only");

    window->captureToggle().click();
    EXPECT_FALSE(window->capturePanel().isHidden());
    EXPECT_EQ(window->captureToggle().arrowType(), Qt::UpArrow);
    window->zoneColor().click();
    ZoneColorPicker* picker = nullptr;  // not a meta-object class of its own: found by its C++ type
    for (QObject* child : window->children())
        if (auto* each = dynamic_cast<ZoneColorPicker*>(child)) picker = each;
    ASSERT_NE(picker, nullptr);
    picker->button(4)->click();
    EXPECT_EQ(window->controller().zoneColorIdentifier(), "4");
    EXPECT_FALSE(picker->isVisible()) << "a choice closes the picker";

    auto conversion = Conversion::make(ConversionType::array, false, 0);
    // Coordinate 12 is the one with a z offset of 6.5, and the conversion is set to the single
    // axis z, so the capture below must give it a maximum z input of 6.5.
    conversion->setCoordinateIdentifier(12);
    conversion->setDimensions(Dimensions::oneZ);
    selection.notify({conversion});
    // The selection queue goes first because its work passes the change on to main; the other way
    // round, main would run before the change had reached it.
    selectionQueue.drain();
    main.drain();
    window->selectedConversions().click();
    EXPECT_TRUE(device.captureSelectedConversions());
    window->captureButton(CaptureControl::maxZ).click();
    // The click only queues the capture: this queue does the work, then main brings the result
    // back to the window.
    capture.drain();
    main.drain();
    EXPECT_DOUBLE_EQ(conversion->inputMaxZ(), 6.5);
    EXPECT_EQ(window->statusLabel().text(), "Complete");
    EXPECT_TRUE(window->progressBar().isHidden());
    EXPECT_EQ(window->progressBar().value(), 100);
    EXPECT_EQ(saves, 1);

    window->grab().save(QString(PELOMAR_BINARY_DIR) + "/coordinate_cache_window.png");
    // The return to "Pending" is delayed work on main, so moving the manual clock on by one second
    // triggers it without real waiting.
    dispatch::runFor(clock, {&main}, std::chrono::seconds(1));
    EXPECT_EQ(window->statusLabel().text(), "Pending");

    window->zoneLabel().setText("Entry");
    window->createZone().click();
    // Index 2 is the third coordinate given to the cache, number 12. The zone's colour index 4
    // comes from the picker button pressed before the capture, and this save follows the one the
    // capture made.
    EXPECT_EQ(cache->coordinateInputs()[2].coordinate->rootZone()->zones().at(0)->colorIndex(), 4);
    EXPECT_EQ(saves, 2);
    window->close();
    EXPECT_TRUE(device.monitoringDisplays().empty());
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(CoordinateCacheWindowTest, WhileCapturingTheWindowCanNeitherCloseNorResize) {
    auto window = make();
    window->present(MonitoringOpening::command);
    window->showCaptureStatus(captureStatusDisplay(CaptureStatus::capturing));
    EXPECT_EQ(window->statusLabel().text(), "Capturing");
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // Changing a widget's flags through setWindowFlags hides it in Qt, so a window that loses or
    // regains its close button must be shown again; this check and its twin below would catch a
    // missing show.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->progressBar().isHidden());
    window->showCaptureStatus(captureStatusDisplay(CaptureStatus::complete));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->isVisible());
    window->showCaptureStatus(captureStatusDisplay(CaptureStatus::pending));
    EXPECT_EQ(window->progressBar().value(), 100);  // pending leaves the bar alone
    EXPECT_TRUE(window->progressBar().isHidden());
    for (const std::string& message : warnings.messages()) ADD_FAILURE() << message;
}

TEST_F(CoordinateCacheWindowTest, SelectionFromTheMainWindowRetitlesTheOption) {
    auto window = make();
    auto array = Conversion::make(ConversionType::array, false, 0);
    auto map = Conversion::make(ConversionType::map, false, 0);
    // Three conversions are sent but two are counted, since the arrayIntensity one does not
    // qualify. The window is not presented here, so the text has to follow the selection even off
    // screen.
    selection.notify({array, map, Conversion::make(ConversionType::arrayIntensity, false, 0)});
    selectionQueue.drain();
    main.drain();
    EXPECT_EQ(window->selectedConversions().text(), "Capture 2 selected conversions only");
}

}  // namespace
}  // namespace pelomar
