/*
 * Exercises the grid view in its two forms, a striped text table and flowing cards, by reading
 * back the primitives it draws and the selection its clicks produce. A fake delegate supplies
 * counts and texts, and the view asks it for them while drawing. Drawing returns the frame, and
 * each click is tested against that frame's width, so a test draws before it clicks. Selection
 * lives in the view, and the delegate is told of some changes but not of others.
 */
#include "shell/monitoring/GridTextViewController.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/monitoring/PelomarUI.h"
#include "spatial/Zone.h"

namespace pelomar {
namespace {

using Style = GridTextViewController::Style;
using Kind = DrawPrimitive::Kind;

// Each text encodes its own position, such as "1,2" for column 1 of row 2, so a test can find one
// cell or card among the drawn primitives.
struct FakeDelegate : GridTextViewDelegate {
    std::size_t rows = 0, columns = 0, items = 0;
    bool selectable = true;
    int selectionChanges = 0;
    std::vector<std::string> titles;  // item i's title; "card i" when not given
    std::shared_ptr<Zone> zone;

    std::optional<GridText> headerForRow(std::size_t row, GridTextViewController&) override {
        return GridText{"h" + std::to_string(row), PaletteColor{nullptr, SystemColor::label}};
    }
    std::optional<GridText> textForCell(std::size_t column, std::size_t row, GridTextViewController&) override {
        return GridText{std::to_string(column) + "," + std::to_string(row), PaletteColor{nullptr, SystemColor::label}};
    }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController&) override {
        GridTextViewItem item;
        item.title = index < titles.size() ? titles[index] : "card " + std::to_string(index);
        item.zone = zone;
        return item;
    }
    std::size_t numberOfRows(GridTextViewController&) override { return rows; }
    std::size_t numberOfColumns(GridTextViewController&) override { return columns; }
    std::size_t numberOfItems(GridTextViewController&) override { return items; }
    bool canSelectCell(std::size_t, GridTextViewController&) override { return selectable; }
    void selectionDidChange(GridTextViewController&) override { ++selectionChanges; }
};

struct GridTextViewFixture : ::testing::Test {
    FakeDelegate delegate;
    GridTextViewController view;
    DrawList list;
    SizeF frame;

    // The view keeps a plain pointer to the delegate, which is declared before it and so outlives
    // it.
    GridTextViewFixture() { view.setDelegate(&delegate); }

    // Passes the previous frame back in, because the view may decide to keep it. Clearing the list
    // leaves only the latest pass to inspect.
    void drawIn(SizeF content) {
        list.clear();
        frame = view.draw(list, frame, content);
    }
    const DrawPrimitive* textPrimitive(std::string_view text) const {
        // Returns the first match, or null. The pointer leads into the list and is no longer valid
        // after the next draw.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const DrawPrimitive& p) { return p.kind == Kind::text && p.text == text; });
        return it == list.end() ? nullptr : &*it;
    }
    // A card's origin, read back from its title box at (x + 5, y + 1).
    PointF cardOrigin(std::size_t index) const {
        // Works only for cards with their default title. A card that was not drawn gives (-1, -1),
        // which matches no expected origin.
        const DrawPrimitive* title = textPrimitive("card " + std::to_string(index));
        if (!title) return {-1, -1};
        return {title->rect.x - 5, title->rect.y - 1};
    }
    // 3 cards in the first row, 2 in the second.
    void drawFiveZonedCards() {
        view.setStyle(Style::positionZoned);
        delegate.items = 5;
        drawIn({330, 200});
    }
    bool click(double x, double y, SelectionModifiers modifiers = {}) {
        return view.selectCell({x, y}, frame.width, modifiers);
    }
};

TEST_F(GridTextViewFixture, TextGridPlacesHeadersAndCells) {
    delegate.rows = 16;
    delegate.columns = 32;
    drawIn({1000, 200});
    // The row header takes 65 and the margins 2 on each side, leaving 931 for 32 columns. The
    // quotient is exact in binary, so plain equality holds.
    const double width = (1000.0 - 65.0 - 4.0) / 32;
    EXPECT_EQ(width, 29.09375);
    const DrawPrimitive* cell = textPrimitive("1,2");
    ASSERT_NE(cell, nullptr);
    // Column 1 starts at 2 + 65 + 29.09375 = 96.09375, and row 2 at 1 + 2 * 15 = 31.
    EXPECT_EQ(cell->rect, (RectF{96.09375, 31.0, width, 15.0}));
    EXPECT_EQ(cell->align, TextAlign::center);
    EXPECT_FALSE(cell->textBox);
    const DrawPrimitive* header = textPrimitive("h2");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->rect, (RectF{2.0, 31.0, 65.0, 15.0}));
    EXPECT_EQ(header->align, TextAlign::left);

    view.setRowHeaders(false);
    drawIn({1000, 200});
    EXPECT_EQ(textPrimitive("h2"), nullptr);
    // Without headers the cells start at the margin and share the 65 units gained.
    EXPECT_EQ(textPrimitive("0,0")->rect, (RectF{2.0, 1.0, (1000.0 - 4.0) / 32, 15.0}));
}

TEST_F(GridTextViewFixture, TextGridIsStripedOverItsWholeHeight) {
    delegate.rows = 16;
    delegate.columns = 32;
    drawIn({700, 300});
    std::vector<double> stripes;
    for (const DrawPrimitive& p : list) {
        if (p.kind == Kind::fill && p.color.system == SystemColor::secondaryRow) stripes.push_back(p.rect.y / 15.0);
    }
    // The 16 rows need only 240 of the 300 units, yet the stripes go on down to row 19. Odd rows
    // get the second colour.
    EXPECT_EQ(stripes, (std::vector<double>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    // The base colour fills the whole frame first; drawn later, it would cover the stripes.
    EXPECT_EQ(list.front().rect, (RectF{0, 0, 700, 300}));
    EXPECT_EQ(list.front().color.system, SystemColor::primaryRow);
}

TEST_F(GridTextViewFixture, TextGridFrameIsTheContentOrTheRowsWhicheverIsTaller) {
    delegate.rows = 16;
    drawIn({700, 200});
    // 16 rows of 15 need 240, more than the 200 offered.
    EXPECT_EQ(frame, (SizeF{700, 240}));
    // The row count is unchanged, so the larger content is taken up only on this request.
    view.setNeedsResize(true);
    drawIn({700, 400});
    EXPECT_EQ(frame, (SizeF{700, 400}));
    // Neither a changed count nor needsResize: the frame stays.
    drawIn({500, 100});
    EXPECT_EQ(frame, (SizeF{700, 400}));
}

TEST_F(GridTextViewFixture, CardsFlowLeftToRightAndWrap) {
    drawFiveZonedCards();
    // Cards repeat every 105 across and 132 down from a margin of 4. A fourth column would start
    // at 319, leaving too little of the 330 for a card.
    const std::vector<PointF> expected{{4, 4}, {109, 4}, {214, 4}, {4, 136}, {109, 136}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cardOrigin(i), expected[i]) << "card " << i;
}

TEST_F(GridTextViewFixture, CardFrameHoldsTheLastRow) {
    view.setStyle(Style::positionRotation);
    delegate.items = 4;
    drawIn({410, 200});
    // At this width each rotation card has a row to itself: 4 + 4 * 113 = 456.
    EXPECT_EQ(frame, (SizeF{410, 456}));
    EXPECT_EQ(cardOrigin(3).y + 113, 456);
}

// A view narrower than one card still lays out every card, one per row, and the hit test
// agrees with that layout.
TEST_F(GridTextViewFixture, ViewNarrowerThanACardShowsOneCardPerRow) {
    view.setStyle(Style::positionRotation);
    delegate.items = 3;
    drawIn({150, 100});
    EXPECT_EQ(GridTextViewController::cardsPerRow(Style::positionRotation, 150), 1u);
    // The count is held at one or more even for width 0, so a row has room for at least one card.
    EXPECT_EQ(GridTextViewController::cardsPerRow(Style::positionZoned, 0), 1u);
    EXPECT_EQ(frame, (SizeF{150, 4 + 3 * 113}));
    EXPECT_EQ(cardOrigin(0), (PointF{4, 4}));
    EXPECT_EQ(cardOrigin(2), (PointF{4, 230}));
    // Height 150 falls in the second row, as (150 - 4) / 113 is between 1 and 2.
    EXPECT_TRUE(click(50, 150));
    EXPECT_EQ(view.selectedCells(), (std::vector<std::size_t>{1}));
}

TEST_F(GridTextViewFixture, ZonedCardsCutTheTitleTo17CharactersAndShowTheZone) {
    const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    delegate.titles = {twenty, "\xC3\xA9" + twenty};  // a two-byte character counts once
    delegate.items = 2;
    delegate.zone = std::make_shared<Zone>();
    delegate.zone->setLabel("Stage left");
    delegate.zone->setColorIndex(5);

    view.setStyle(Style::positionRotation);
    drawIn({1000, 200});
    // A style without zones shows the full twenty characters.
    EXPECT_NE(textPrimitive(twenty), nullptr);

    for (Style style : {Style::positionZoned, Style::positionRotationZoned}) {
        view.setStyle(style);
        view.setNeedsResize(true);
        drawIn({1000, 200});
        EXPECT_NE(textPrimitive(twenty.substr(0, 17)), nullptr);
        // The accented letter and 16 more make 17 characters but 18 bytes, so a cut by bytes would
        // lose one letter.
        EXPECT_NE(textPrimitive("\xC3\xA9" + twenty.substr(0, 16)), nullptr);
        const DrawPrimitive* label = textPrimitive("Stage left");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->color, PelomarUI::zoneColorText());
        EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                                [](const DrawPrimitive& p) { return p.color == PelomarUI::zoneGreen(); }));
    }
}

TEST_F(GridTextViewFixture, ClicksBuildTheSelection) {
    view.setStyle(Style::positionZoned);
    delegate.items = 12;
    drawIn({330, 200});  // 3 cards per row
    // Card 4 is in column 1 of row 1, so its click lands at (4 + 105 + 50, 4 + 132 + 60) = (159,
    // 196).
    const auto centre = [](std::size_t i) { return PointF{4 + 105.0 * (i % 3) + 50, 4 + 132.0 * (i / 3) + 60}; };
    const auto clickCard = [&](std::size_t i, SelectionModifiers m = {}) { return click(centre(i).x, centre(i).y, m); };
    struct Step { std::size_t card; SelectionModifiers modifiers; std::vector<std::size_t> selection; };
    // The steps build on one another. Shift extends from the selected card 4 up to 7, but on card
    // 2, which lies before the selection, it selects that card alone. Command adds a card or takes
    // it away again.
    const Step steps[] = {
        {4, {}, {4}},
        {7, {.shift = true}, {4, 5, 6, 7}},
        {2, {.shift = true}, {2}},
        {5, {.command = true}, {2, 5}},
        {5, {.command = true}, {2}},
        {8, {.command = true, .shift = true}, {2, 8}},  // Command is tested before Shift
    };
    int changes = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.card);
        EXPECT_TRUE(clickCard(step.card, step.modifiers));
        EXPECT_EQ(view.selectedCells(), step.selection);
        EXPECT_EQ(delegate.selectionChanges, ++changes);
    }
    // A copy is needed because the next draw clears the list.
    const DrawList before = list;
    drawIn({330, 200});
    EXPECT_NE(list, before);  // the selected cards are drawn in their selected form
}

TEST_F(GridTextViewFixture, HitTestTable) {
    drawFiveZonedCards();
    // The last field says whether the delegate hears of the click. Outside the columns or in a
    // margin the selection is emptied silently; on a free place within the columns it is emptied
    // and reported.
    struct Case { const char* name; PointF point; std::vector<std::size_t> selection; bool told; };
    const Case cases[] = {
        {"third card near its right edge", {318, 10}, {2}, true},
        {"the right edge itself", {319, 10}, {2}, true},
        {"right of the last column", {319.5, 10}, {}, false},
        {"left margin", {3.9, 10}, {}, false},
        {"top margin", {50, 3.9}, {}, false},
        {"empty part of the last row", {250, 200}, {}, true},
        {"below the last row", {50, 400}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with card 0 selected makes an emptied selection visible as a change.
        click(50, 10);  // card 0 selected first
        const int told = delegate.selectionChanges;
        // The result is true even where no card was hit; false is kept for a card the delegate
        // refuses. At x = 319, exactly 4 + 3 * 105, the click still belongs to the third column.
        EXPECT_TRUE(click(c.point.x, c.point.y));
        EXPECT_EQ(view.selectedCells(), c.selection);
        EXPECT_EQ(delegate.selectionChanges - told, c.told ? 1 : 0);
    }
}

TEST_F(GridTextViewFixture, RefusedCardChangesNothing) {
    drawFiveZonedCards();
    click(50, 10);
    delegate.selectable = false;
    // A refusal keeps the old selection, whereas a click beside the cards empties it.
    EXPECT_FALSE(click(160, 10));
    EXPECT_EQ(view.selectedCells(), (std::vector<std::size_t>{0}));
    EXPECT_EQ(delegate.selectionChanges, 1);
}

TEST_F(GridTextViewFixture, ClickInTheTextGridEmptiesTheSelectionSilently) {
    drawFiveZonedCards();
    click(50, 10);
    view.setStyle(Style::basicTextGrid);
    EXPECT_TRUE(click(50, 10));
    EXPECT_TRUE(view.selectedCells().empty());
    // Still 1 from the first click: the table form has no cards to select, and emptying the
    // selection goes unreported.
    EXPECT_EQ(delegate.selectionChanges, 1);
}

TEST_F(GridTextViewFixture, ChangedItemCountEmptiesTheSelectionAtTheNextDraw) {
    drawFiveZonedCards();
    click(50, 10);
    drawIn({330, 200});
    // Drawing again with the same count keeps the selection.
    EXPECT_EQ(view.selectedCells(), (std::vector<std::size_t>{0}));
    delegate.items = 6;
    drawIn({330, 200});
    // Selected cards are held by index, which may mean another card once the count changes, so the
    // selection is dropped. The delegate is not told.
    EXPECT_TRUE(view.selectedCells().empty());
    EXPECT_EQ(delegate.selectionChanges, 1);
}

TEST_F(GridTextViewFixture, WithoutADelegateTheViewIsEmpty) {
    drawFiveZonedCards();
    view.setDelegate(nullptr);
    drawIn({330, 200});
    EXPECT_EQ(view.currentRowOrCellCount(), 0u);
    EXPECT_TRUE(list.empty());
    // A click with no delegate to ask must neither select anything nor use the missing pointer.
    click(50, 10);
    EXPECT_TRUE(view.selectedCells().empty());
}

}  // namespace
}  // namespace pelomar
