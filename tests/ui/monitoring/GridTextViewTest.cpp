/*
 * Shows a grid of cards inside a scroll view and checks its size, selection, scrolling and striped
 * style. A delegate supplies twelve made-up cards, the view lays them out during repeated paint
 * and event passes, and synthetic mouse and wheel events then go straight to the widgets. Expected
 * positions follow from the card geometry: a margin of 4, then cards 204 wide and 113 high.
 */
#include "ui/monitoring/GridTextView.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace pelomar {
namespace {

// Answers for the card style alone: it offers items but no rows, columns or cell texts, so a text
// grid fed by it has no content of its own.
struct CardsDelegate : GridTextViewDelegate {
    std::size_t items = 12;
    int selectionChanges = 0;
    std::optional<GridText> headerForRow(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridText> textForCell(std::size_t, std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController&) override {
        GridTextViewItem item;
        item.title = "Tracker " + std::to_string(index + 1);
        item.posTitle = "Position (m)";
        item.rotTitle = "Rotation";
        item.xPos = std::to_string(index);
        item.yPos = "2.500";
        item.zPos = "0";
        item.xRot = item.yRot = item.zRot = "0";
        return item;
    }
    std::size_t numberOfRows(GridTextViewController&) override { return 0; }
    std::size_t numberOfColumns(GridTextViewController&) override { return 0; }
    std::size_t numberOfItems(GridTextViewController&) override { return items; }
    bool canSelectCell(std::size_t, GridTextViewController&) override { return true; }
    void selectionDidChange(GridTextViewController&) override { ++selectionChanges; }
};

class GridTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = new GridTextView;
        view->controller().setStyle(GridTextViewController::Style::positionRotation);
        view->controller().setDelegate(&delegate);
        scroll.setWidget(view);
        scroll.resize(640, 300);
        scroll.show();
        settle();
    }
    // Detaches the delegate while both it and the view are still alive.
    void TearDown() override { view->controller().setDelegate(nullptr); }
    // Several passes are needed because a size change made in one pass has to be delivered as
    // events and painted again in a later one.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            view->repaint();
            QCoreApplication::processEvents();
        }
    }
    void press(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(view, &event);
    }
    // An angle delta of 120 is one notch of an ordinary wheel, so -240 scrolls down by two. The
    // event goes to the viewport, where a scroll area receives its wheel input.
    void wheel() {
        const QPoint at(100, 100);
        QWheelEvent event(at, scroll.viewport()->mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroll.viewport(), &event);
    }

    QApplication& application = test::qtApplication();  // before any widget
    CardsDelegate delegate;
    GridTextViewScrollView scroll;
    GridTextView* view = nullptr;
};

TEST_F(GridTextViewTest, TakesTheFrameOfItsCardsAndSelectsOnClick) {
    const int contentWidth = scroll.viewport()->width();
    const auto perRow = GridTextViewController::cardsPerRow(GridTextViewController::Style::positionRotation, contentWidth);
    // Rounds up so that a part-filled row counts: with 3 cards per row, (12 + 2) / 3 gives 4 rows
    // and a height of 4 + 4 * 113 = 456.
    const auto rows = (delegate.items + perRow - 1) / perRow;
    EXPECT_EQ(view->width(), contentWidth);
    EXPECT_EQ(view->height(), static_cast<int>(4 + rows * 113));

    press({4 + 204 + 10, 4 + 10});
    // The first click lands on index 1, the second card of the top row; this one lands on the
    // first card of the second row, whose index is perRow. Shift selects the whole range, so 3
    // cards per row would give 1, 2, 3.
    press({4 + 10, 4 + 113 + 10}, Qt::ShiftModifier);
    std::vector<std::size_t> expected;
    for (std::size_t i = 1; i <= perRow; ++i) expected.push_back(i);
    EXPECT_EQ(view->controller().selectedCells(), expected);
    EXPECT_EQ(delegate.selectionChanges, 2);

    const QString path = QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath("grid_text_view_cards.png");
    EXPECT_TRUE(view->grab().save(path));
}

TEST_F(GridTextViewTest, WheelScrollsOnlyWhenScrollable) {
    // Without room to scroll, the bar staying at 0 would prove nothing about the scrollable
    // setting.
    ASSERT_GT(scroll.verticalScrollBar()->maximum(), 0);
    wheel();
    EXPECT_EQ(scroll.verticalScrollBar()->value(), 0);
    scroll.setScrollable(true);
    wheel();
    EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
}

TEST_F(GridTextViewTest, StripedTextGridFillsTheViewport) {
    view->controller().setStyle(GridTextViewController::Style::basicTextGrid);
    view->controller().setNeedsResize(true);
    settle();
    EXPECT_EQ(view->size(), scroll.viewport()->size());
    const QImage image = view->grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 5), view->palette().color(QPalette::Base));
    // The delegate reports no rows, so these stripes are the view's own filling: y 5 lies in a
    // base stripe and y 20 in an alternate one.
    EXPECT_EQ(image.pixelColor(10, 20), view->palette().color(QPalette::AlternateBase));
}

}  // namespace
}  // namespace pelomar
