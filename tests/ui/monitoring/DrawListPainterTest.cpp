#include "ui/monitoring/DrawListPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "shell/monitoring/PelomarUI.h"
#include "shell/ports/NamedColors.h"
#include "support/QtTestApplication.h"
#include "ui/kit/ColorAssets.h"

namespace pelomar {
namespace {

constexpr QRgb kBackground = qRgb(0, 0, 0);

class DrawListPainterTest : public ::testing::Test {
protected:
    QImage paint(const DrawList& list, QSize size = {220, 150}) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(kBackground);
        QPainter painter(&image);
        painter_.paint(painter, list, palette_);
        return image;
    }
    // Whether any pixel of the rectangle differs from the background.
    static bool inked(const QImage& image, QRect rect) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixel(x, y) != kBackground) return true;
        return false;
    }

    QApplication& application_ = test::qtApplication();  // before the fonts and the palette
    QPalette palette_ = [] {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::WindowText, Qt::white);  // texts show on the black image
        return palette;
    }();
    DrawListPainter painter_;
};

const PointCellTexts kPoint{"Tracker 1", "1.250", "2", "3", "4", "5", "6", "Position (m)", "Rotation"};

TEST_F(DrawListPainterTest, PointCardFillsItsHeaderStrokesItsBoxesAndLeavesThemOpen) {
    DrawList list;
    PelomarUI::drawPointCell(list, {0, 0, 0, 0}, kPoint);
    const QImage image = paint(list);
    EXPECT_EQ(image.pixel(150, 4), assetColor(gridItemHeaderColor()).rgb());  // header, right of the title
    EXPECT_EQ(image.pixel(1, 70), assetColor(gridItemColor()).rgb());        // left box outline
    EXPECT_EQ(image.pixel(60, 100), kBackground);                             // inside a box, beside the text
    EXPECT_TRUE(inked(image, {6, 39, 89, 23}));                               // the x position text
    EXPECT_FALSE(inked(image, {0, 112, 220, 38}));                            // nothing below the card
    EXPECT_FALSE(inked(image, {203, 0, 17, 150}));                            // nor right of it
}

TEST_F(DrawListPainterTest, SelectedCardUsesTheAccentColour) {
    DrawList list;
    PelomarUI::drawPointCellSelected(list, {0, 0, 0, 0}, kPoint);
    const QImage image = paint(list);
    EXPECT_EQ(image.pixel(150, 4), palette_.color(QPalette::Highlight).rgb());
    EXPECT_EQ(image.pixel(1, 70), palette_.color(QPalette::Highlight).rgb());
}

TEST_F(DrawListPainterTest, ZoneStripTakesTheZoneColour) {
    DrawList list;
    PelomarUI::drawCoordinateCell(list, {0, 0, 0, 0}, {"Actor", "1", "2", "3", "", "", "", 1, ""});
    const QImage image = paint(list);
    EXPECT_EQ(image.pixel(50, 118), assetColor(namedColor("PMZoneRed")).rgb());
}

TEST_F(DrawListPainterTest, LongTextWrapsButStaysInsideItsBox) {
    DrawPrimitive text;
    text.kind = DrawPrimitive::Kind::text;
    text.rect = {20, 40, 89, 23};
    text.color = PelomarUI::valuesColor();
    text.text = "a text far too long for one value box, over several lines";
    const QImage image = paint({text});
    EXPECT_TRUE(inked(image, {20, 40, 89, 23}));
    EXPECT_FALSE(inked(image, {0, 0, 220, 40}));
    EXPECT_FALSE(inked(image, {0, 63, 220, 87}));
}

// A view in a scroll area paints the band it can show: cards well above or below it are
// skipped, one reaching into it is painted whole.
TEST_F(DrawListPainterTest, VisibleBandSkipsWhatLiesOutsideIt) {
    DrawList list;
    for (int row = 0; row < 4; ++row) PelomarUI::drawPointCell(list, {4, 4.0 + 113.0 * row, 204, 113}, kPoint);
    QImage image(220, 4 + 4 * 113, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    painter_.paint(painter, list, palette_, std::pair<double, double>(200.0, 300.0));
    painter.end();
    EXPECT_FALSE(inked(image, {0, 0, 220, 60})) << "the first card lies above the band";
    EXPECT_TRUE(inked(image, {0, 117, 220, 113})) << "the second reaches into it";
    EXPECT_TRUE(inked(image, {0, 230, 220, 113}));
    EXPECT_FALSE(inked(image, {0, 400, 220, 56})) << "the fourth lies below it";
}

}  // namespace
}  // namespace pelomar
