/*
 * Paints a text grid or a set of cards into a draw list and turns clicks into card indexes. Each
 * draw asks the delegate for the count and contents, resizes the frame when needed and remembers
 * the count. selectCell checks clicks against that remembered count, so a draw has to come first.
 * Drawing and hit testing share cardSize and cardsPerRow, which keeps a click on the card that was
 * painted there.
 */
#include "shell/monitoring/GridTextViewController.h"

#include <algorithm>
#include <cmath>

#include "shell/monitoring/PelomarUI.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

constexpr std::size_t kZonedTitleLength = 17;

// The first `count` characters of a UTF-8 text; a character is never cut in two.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the top bits 10 and are not counted. The cut falls at the
        // first byte of the character after the last one wanted: two characters of "aéb" end
        // before "b", at byte 3. The result points into the caller's text, which has to outlive
        // it.
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && characters++ == count) return text.substr(0, i);
    }
    return text;
}

void gridText(DrawList& list, const GridText& text, const RectF& rect, TextAlign align) {
    DrawPrimitive& p = list.emplace_back();
    p.kind = DrawPrimitive::Kind::text;
    p.rect = rect;
    p.color = text.color;
    p.font = TextFont::grid;
    p.align = align;
    p.textBox = false;
    p.text = text.text;
}

// Rounds up: 7 cards at 3 per row give (7 + 2) / 3 = 3 rows. perRow must not be 0, which
// cardsPerRow ensures.
std::size_t rowsOfCards(std::size_t count, std::size_t perRow) { return (count + perRow - 1) / perRow; }

}  // namespace

// A width of 0 marks the style without cards, for which cardsPerRow answers 1.
SizeF GridTextViewController::cardSize(Style style) {
    switch (style) {
        case Style::basicTextGrid: return {0, 0};
        case Style::positionRotation: return {204.0, 113.0};
        case Style::positionZoned: return {105.0, 132.0};
        case Style::positionRotationZoned: return {204.0, 132.0};
    }
    return {0, 0};
}

// With 700 left after the margin, 204-wide cards fit 3 times. A frame narrower than one card still
// gives 1, so callers can divide by the result.
std::size_t GridTextViewController::cardsPerRow(Style style, double width) {
    const double cardWidth = cardSize(style).width;
    if (cardWidth <= 0) return 1;
    const double fits = std::floor((width - kCardMargin) / cardWidth);
    return fits >= 1 ? static_cast<std::size_t>(fits) : 1;
}

// The helpers take the frame by reference and change it only when a resize is due; the caller has
// to adopt the returned size.
SizeF GridTextViewController::draw(DrawList& list, SizeF frame, SizeF content) {
    if (style_ == Style::basicTextGrid)
        drawBasicTextGrid(list, frame, content);
    else
        drawPositionCells(list, frame, content);
    return frame;
}

void GridTextViewController::drawBasicTextGrid(DrawList& list, SizeF& frame, SizeF content) {
    const std::size_t columns = delegate_ ? delegate_->numberOfColumns(*this) : 0;
    const std::size_t rows = delegate_ ? delegate_->numberOfRows(*this) : 0;
    // A new width alone does not resize the frame: either needsResize_ is set or the row count
    // differs from the last draw. The count is therefore stored only after this test.
    if (needsResize_ || rows != currentRowOrCellCount_) {
        frame = {content.width, std::max(content.height, static_cast<double>(rows) * kRowHeight)};
        needsResize_ = false;
    }
    // Comes before the text because the list is painted in order, and before the delegate test so
    // that a grid without a delegate still shows its stripes.
    drawRowBackgrounds(list, frame);
    currentRowOrCellCount_ = rows;
    if (!delegate_) return;

    const auto rowTop = [](std::size_t r) { return kCellPaddingVertical + kRowHeight * static_cast<double>(r); };
    if (rowHeaders_) {
        for (std::size_t r = 0; r < rows; ++r) {
            if (auto header = delegate_->headerForRow(r, *this))
                gridText(list, *header, {kCellPaddingHorizontal, rowTop(r), kRowHeaderWidth, kRowHeight}, TextAlign::left);
        }
    }
    // Row headers are already in the list at this point; without columns the width below would
    // divide by zero.
    if (columns == 0) return;
    const double headerWidth = rowHeaders_ ? kRowHeaderWidth : 0.0;
    // Columns share equally what the header and 4 units leave: without headers, a frame 404 wide
    // with 4 columns gives 100 each.
    const double cellWidth = (frame.width - headerWidth - 4.0) / static_cast<double>(columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (auto text = delegate_->textForCell(c, r, *this)) {
                const double x = headerWidth + kCellPaddingHorizontal + static_cast<double>(c) * cellWidth;
                gridText(list, *text, {x, rowTop(r), cellWidth, kRowHeight}, TextAlign::center);
            }
        }
    }
}

void GridTextViewController::drawRowBackgrounds(DrawList& list, SizeF frame) const {
    DrawPrimitive background;
    background.kind = DrawPrimitive::Kind::fill;
    background.rect = {0, 0, frame.width, frame.height};
    background.color = PaletteColor{nullptr, SystemColor::primaryRow};
    list.push_back(background);
    // Rounding up counts a partly covered last row. A frame 3.5 rows high gives 4, so stripes fall
    // on rows 1 and 3 over the full background.
    const auto stripes = static_cast<std::size_t>(std::max(0.0, std::ceil(frame.height / kRowHeight)));
    background.color = PaletteColor{nullptr, SystemColor::secondaryRow};
    for (std::size_t i = 1; i < stripes; i += 2) {
        background.rect = {0, kRowHeight * static_cast<double>(i), frame.width, kRowHeight};
        list.push_back(background);
    }
}

// The column count comes from the content width, which also becomes the frame width, so drawing
// afterwards arrives at the same number of rows.
SizeF GridTextViewController::resizeForPositionCells(std::size_t count, SizeF content) const {
    const SizeF card = cardSize(style_);
    const std::size_t rows = rowsOfCards(count, cardsPerRow(style_, content.width));
    return {content.width, std::max(content.height, kCardMargin + static_cast<double>(rows) * card.height)};
}

void GridTextViewController::drawPositionCells(DrawList& list, SizeF& frame, SizeF content) {
    const std::size_t count = delegate_ ? delegate_->numberOfItems(*this) : 0;
    // Selected cells are plain positions, so after a change of count they could mean other cards;
    // they are dropped here, on a forced resize too.
    if (needsResize_ || count != currentRowOrCellCount_) {
        frame = resizeForPositionCells(count, content);
        needsResize_ = false;
        selectedCells_.clear();  // silently: the delegate is not told
    }
    currentRowOrCellCount_ = count;
    if (!delegate_) return;

    const SizeF card = cardSize(style_);
    const std::size_t perRow = cardsPerRow(style_, frame.width);
    for (std::size_t i = 0; i < count; ++i) {
        // Cards run left to right, then down: with 3 per row, card 7 stands in column 1 of row 2,
        // both counted from 0. A card without an item is skipped below but its slot stays empty,
        // so later cards do not move up.
        const RectF cardFrame{kCardMargin + static_cast<double>(i % perRow) * card.width,
                              kCardMargin + static_cast<double>(i / perRow) * card.height, card.width, card.height};
        const std::optional<GridTextViewItem> item = delegate_->itemAt(i, *this);
        if (!item) continue;
        const bool isSelected = std::find(selectedCells_.begin(), selectedCells_.end(), i) != selectedCells_.end();
        if (style_ == Style::positionRotation) {
            const PointCellTexts texts{item->title, item->xPos, item->yPos,     item->zPos,    item->xRot,
                                       item->yRot,  item->zRot, item->posTitle, item->rotTitle};
            (isSelected ? PelomarUI::drawPointCellSelected : PelomarUI::drawPointCell)(list, cardFrame, texts);
            continue;
        }
        // Declared outside the if so that the label's text lives until the draw call. Without a
        // zone the label stays empty and the colour index 0.
        std::string zoneLabel;
        double zoneColorIndex = 0;
        if (item->zone) {
            zoneLabel = item->zone->label();
            zoneColorIndex = static_cast<double>(item->zone->colorIndex());
        }
        const CoordinateCellTexts texts{firstCharacters(item->title, kZonedTitleLength),
                                        item->xPos, item->yPos, item->zPos, item->xRot, item->yRot, item->zRot,
                                        zoneColorIndex, zoneLabel};
        if (style_ == Style::positionZoned)
            (isSelected ? PelomarUI::drawCoordinateCellSelected : PelomarUI::drawCoordinateCell)(list, cardFrame, texts);
        else
            (isSelected ? PelomarUI::drawCoordinateFullCellSelected : PelomarUI::drawCoordinateFullCell)(list, cardFrame,
                                                                                                         texts);
    }
}

void GridTextViewController::clearSelection(bool tellDelegate) {
    selectedCells_.clear();
    if (tellDelegate && delegate_) delegate_->selectionDidChange(*this);
}

// False means only that there is no delegate or it refused the card, and the selection is then
// unchanged. The width has to be the one last drawn with, or the column count differs from the
// picture. Clicks outside the card columns clear silently, while one past the last card also tells
// the delegate.
bool GridTextViewController::selectCell(PointF point, double width, SelectionModifiers modifiers) {
    if (style_ == Style::basicTextGrid) {
        clearSelection(false);
        return true;
    }
    const SizeF card = cardSize(style_);
    const std::size_t perRow = cardsPerRow(style_, width);
    if (point.x < kCardMargin || point.x > kCardMargin + static_cast<double>(perRow) * card.width ||
        point.y < kCardMargin) {
        clearSelection(false);
        return true;
    }
    // A click on the right edge of the last column belongs to that column, not to the
    // first card of the next row.
    const auto column = std::min(static_cast<std::size_t>((point.x - kCardMargin) / card.width), perRow - 1);
    const auto row = static_cast<std::size_t>((point.y - kCardMargin) / card.height);
    // The reverse of the placement in drawPositionCells: column 1 and row 2 with 3 per row give 1
    // + 3 * 2 = 7.
    const std::size_t index = column + perRow * row;
    if (index >= currentRowOrCellCount_) {
        clearSelection(true);
        return true;
    }
    if (!delegate_ || !delegate_->canSelectCell(index, *this)) return false;

    const auto found = std::find(selectedCells_.begin(), selectedCells_.end(), index);
    // Command toggles the one card and wins when shift is held as well.
    if (modifiers.command) {
        if (found != selectedCells_.end())
            selectedCells_.erase(found);
        else
            selectedCells_.push_back(index);
    } else if (modifiers.shift) {
        // Shift extends upwards from the largest selected index: with 2 selected, a click on 5
        // gives 2, 3, 4, 5. A click at or below the largest, or with nothing selected, selects
        // that card alone. The delegate was asked about the clicked card only, not about those
        // filled in between.
        const auto largest = std::max_element(selectedCells_.begin(), selectedCells_.end());
        if (largest == selectedCells_.end() || *largest >= index) {
            selectedCells_.assign({index});
        } else {
            for (std::size_t i = *largest + 1; i <= index; ++i) selectedCells_.push_back(i);
        }
    } else {
        selectedCells_.assign({index});
    }
    // Reached only with a delegate, tested above, and sent even when the click leaves the
    // selection as it was.
    delegate_->selectionDidChange(*this);
    return true;
}

}  // namespace pelomar
