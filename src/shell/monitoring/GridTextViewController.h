#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/monitoring/DrawList.h"

namespace pelomar {

class Zone;
class GridTextViewController;

// One card, with texts already formatted by the delegate.
struct GridTextViewItem {
    std::string title;
    std::string posTitle;
    std::string rotTitle;
    std::string xPos, yPos, zPos;
    std::string xRot, yRot, zRot;
    std::shared_ptr<Zone> zone;
};

struct GridText {
    std::string text;
    PaletteColor color;
};

// The source of everything the view shows; asked afresh at every draw. Each call gets the
// asking view last. Main thread only.
struct GridTextViewDelegate {
    virtual ~GridTextViewDelegate() = default;
    virtual std::optional<GridText> headerForRow(std::size_t row, GridTextViewController& view) = 0;
    virtual std::optional<GridText> textForCell(std::size_t column, std::size_t row, GridTextViewController& view) = 0;
    virtual std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController& view) = 0;
    virtual std::size_t numberOfRows(GridTextViewController& view) = 0;
    virtual std::size_t numberOfColumns(GridTextViewController& view) = 0;
    virtual std::size_t numberOfItems(GridTextViewController& view) = 0;
    virtual bool canSelectCell(std::size_t index, GridTextViewController& view) = 0;
    virtual void selectionDidChange(GridTextViewController& view) = 0;
};

struct SelectionModifiers {
    bool command = false;  // the platform's Command key; Control on this platform
    bool shift = false;
};

// The grid text view without its window: a striped text grid or a flow of position cards,
// laid out in flipped coordinates, with the card selection. Main thread only.
class GridTextViewController {
public:
    enum class Style { basicTextGrid, positionRotation, positionZoned, positionRotationZoned };

    static constexpr double kRowHeight = 15.0;
    static constexpr double kCellPaddingHorizontal = 2.0;
    static constexpr double kCellPaddingVertical = 1.0;
    static constexpr double kRowHeaderWidth = 65.0;
    static constexpr double kCardMargin = 4.0;

    static SizeF cardSize(Style style);  // zero for the text grid
    // Cards in one row of a view that wide; at least one, so a view narrower than a card
    // still shows every card, one per row.
    static std::size_t cardsPerRow(Style style, double width);

    Style style() const { return style_; }
    void setStyle(Style style) { style_ = style; }
    // Not owned; the owner clears it before it goes. Without one every count reads 0.
    void setDelegate(GridTextViewDelegate* delegate) { delegate_ = delegate; }
    void setNeedsResize(bool needsResize) { needsResize_ = needsResize; }
    bool needsResize() const { return needsResize_; }
    void setRowHeaders(bool rowHeaders) { rowHeaders_ = rowHeaders; }
    const std::vector<std::size_t>& selectedCells() const { return selectedCells_; }
    // Silently: the delegate is not told.
    void emptySelection() { selectedCells_.clear(); }
    std::size_t currentRowOrCellCount() const { return currentRowOrCellCount_; }

    // One draw pass. `frame` is the view's size and `content` the content size of the scroll
    // view around it. Recomputes the frame when it must (a changed count or a set
    // needsResize), appends the drawing for the resulting frame and returns that frame.
    SizeF draw(DrawList& list, SizeF frame, SizeF content);
    // The frame that holds `count` cards in a scroll view of that content size.
    SizeF resizeForPositionCells(std::size_t count, SizeF content) const;
    // A mouse-down at `point` in a view `width` wide. Returns whether the view must redraw.
    bool selectCell(PointF point, double width, SelectionModifiers modifiers);

private:
    void drawBasicTextGrid(DrawList& list, SizeF& frame, SizeF content);
    void drawPositionCells(DrawList& list, SizeF& frame, SizeF content);
    void drawRowBackgrounds(DrawList& list, SizeF frame) const;
    void clearSelection(bool tellDelegate);

    Style style_ = Style::basicTextGrid;
    std::size_t currentRowOrCellCount_ = 0;
    bool rowHeaders_ = true;
    std::vector<std::size_t> selectedCells_;
    bool needsResize_ = true;
    GridTextViewDelegate* delegate_ = nullptr;
};

}  // namespace pelomar
