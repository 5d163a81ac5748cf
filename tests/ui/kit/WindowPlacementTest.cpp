/*
 * Tests placement at two levels. The first tests pass plain rectangles to fitInside and
 * frameBeside and compare the results with worked values; the fixture's tests then show real
 * widgets and check that they lie within the primary screen's available area. Frames kept between
 * windows go to a temporary user data folder.
 */
#include "ui/kit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/System.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

// Starts the application itself, because there is no primary screen without one and the fixture
// calls this while its members are being initialised.
QRect screenArea() {
    test::qtApplication();
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(FitInside, MovesAndShrinksAFrameIntoTheArea) {
    const QRect area(0, 0, 1600, 1000);
    struct Case {
        const char* name;
        QRect frame;
        QRect fitted;
    };
    // A frame is moved first and shrunk where moving is not enough: 1000 - 300 puts the low one at
    // y = 700, 1600 - 400 puts the far one at x = 1200, and the one 1400 high is cut to 1000 from
    // the top.
    const Case cases[] = {
        {"inside stays", {100, 100, 400, 300}, {100, 100, 400, 300}},
        {"below the bottom edge", {100, 900, 400, 300}, {100, 700, 400, 300}},
        {"far to the right", {5000, 50, 400, 300}, {1200, 50, 400, 300}},
        {"above and left", {-300, -102, 400, 300}, {0, 0, 400, 300}},
        {"taller than the screen", {10, 10, 400, 1400}, {10, 0, 400, 1000}},
    };
    for (const Case& c : cases) EXPECT_EQ(fitInside(c.frame, area), c.fitted) << c.name;
}

// A 1920 x 1080 screen with a 30-pixel panel at the top; the window asked for is 1240 x 780
// and cannot be lower than 450. The owner's status line starts 30 pixels above its bottom.
TEST(FrameBeside, BesideTheOwnerWhereItFitsElseOverItClearOfItsStatusLine) {
    const QRect area(0, 30, 1920, 1050);
    const QSize size(1240, 780), minimum(600, 450);
    struct Case {
        const char* name;
        QRect owner;
        QRect frame;
    };
    // The area ends at x = 1920 and y = 1080. Right of the narrow owner, 600 + 1240 = 1840 fits;
    // left of the other, 1320 - 1240 = 80. A 1280 wide owner leaves no room beside it, so the
    // frame goes over it and ends at the status line: 760 - 30 = 730 high. For the low owner that
    // would be 1050 - 780 = 270, under the minimum, so it gets 450 and moves up to 1080 - 450 =
    // 630.
    const Case cases[] = {
        {"narrow owner at the left: on its right", {0, 30, 600, 800}, {600, 30, 1240, 780}},
        {"narrow owner at the right: on its left", {1320, 30, 600, 800}, {80, 30, 1240, 780}},
        {"owner low on the screen: beside, still on screen", {0, 700, 600, 380}, {600, 300, 1240, 780}},
        {"wide owner at the top: over it, above its status line", {0, 30, 1280, 760}, {0, 30, 1240, 730}},
        {"maximised owner: over it at its full height", {0, 30, 1920, 1050}, {0, 30, 1240, 780}},
        {"wide owner at the bottom left: over it, above its status line", {0, 430, 1280, 650}, {0, 430, 1240, 620}},
        {"low owner: never lower than the least height", {0, 780, 1280, 300}, {0, 630, 1240, 450}},
    };
    for (const Case& c : cases) {
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge
        // below it.
        const int statusLine = c.owner.bottom() + 1 - 30;
        EXPECT_EQ(frameBeside(c.owner, statusLine, size, minimum, area), c.frame) << c.name;
    }
    // A screen smaller than the window: all of it, over the owner and above its status line.
    EXPECT_EQ(frameBeside({0, 0, 1280, 720}, 690, size, minimum, {0, 0, 1280, 720}), QRect(0, 0, 1240, 690));
}

class WindowPlacementTest : public ::testing::Test {
protected:
    // Keeps stored frames out of the real user data. The destructor clears the folder setting
    // before the temporary folder itself is destroyed.
    WindowPlacementTest() { System::setUserDataFolder(data.path()); }
    ~WindowPlacementTest() override { System::setUserDataFolder(std::nullopt); }
    test::TemporaryFolder data;
    const QRect area = screenArea();
};

TEST_F(WindowPlacementTest, AStoredFrameOffEveryScreenOpensOnScreen) {
    {
        QWidget window;
        // The name is the key to the stored frame. The three windows share it, and each earlier
        // one is destroyed at the end of its block, so the frame can pass between them only
        // through the store.
        keepFrame(window, "PlacementWindow");
        window.show();
        window.setGeometry(area.left() + 20, area.top() + 30, 300, 200);
        window.hide();  // stores the frame
    }
    {
        QWidget window;
        keepFrame(window, "PlacementWindow");
        window.show();
        EXPECT_EQ(window.size(), QSize(300, 200)) << "the frame came back";
        // A monitor unplugged since: the stored frame lies at x = 5000.
        window.move(5000, area.top() + 30);
        window.hide();
    }
    QWidget window;
    keepFrame(window, "PlacementWindow");
    window.show();
    // frameGeometry() includes the title bar and borders, so those must be on screen too.
    EXPECT_TRUE(area.contains(window.frameGeometry())) << "opened at " << window.x() << "," << window.y();
}

TEST_F(WindowPlacementTest, AWindowLargerThanTheScreenIsShrunkAndAMinimisedOneComesBack) {
    QWidget window;
    window.resize(area.width() + 400, area.height() + 300);
    presentWindow(window);
    EXPECT_TRUE(area.contains(window.frameGeometry()));
    window.showMinimized();
    presentWindow(window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowPlacementTest, APopupAtTheTopOrBottomRowStaysOnScreen) {
    // Two pixels from either edge, a popup 204 high centred on the row would stick out by 100
    // pixels: it reaches 102 above the row at the top, and as far below it at the bottom.
    for (const int y : {area.top() + 2, area.bottom() - 2}) {
        SCOPED_TRACE(y);
        QWidget popup(nullptr, Qt::Popup);
        popup.resize(240, 204);
        const QPoint anchor(area.left() + 100, y);
        // Centred on the row, as the live monitor asks.
        placePopup(popup, QPoint(anchor.x(), anchor.y() - popup.height() / 2), anchor);
        EXPECT_TRUE(area.contains(QRect(popup.pos(), popup.size())));
    }
}

}  // namespace
}  // namespace pelomar
