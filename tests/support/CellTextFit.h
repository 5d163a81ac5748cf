#pragma once

#include <QString>
#include <QStyle>
#include <QTableView>

namespace pelomar::test {

// Whether `text` shows whole, not cut with "…", in a cell of `column`: the column is as wide
// as the text, the margins the style draws an item's text within and the grid line.
inline bool showsWhole(const QTableView& table, int column, const QString& text) {
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    const int grid = table.showGrid() ? 1 : 0;
    return table.columnWidth(column) >= table.fontMetrics().horizontalAdvance(text) + 2 * margin + grid;
}

}  // namespace pelomar::test
