/*
 * Makes the six labelled line edits and returns them by position, so a caller can tie each one to
 * its extent field; the widgets belong to `parent`, not to the array.
 */
#include "ui/calibration/ExtentEntries.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace pelomar {

std::array<QLineEdit*, 6> makeExtentEntries(QGridLayout& grid, QWidget* parent) {
    static const char* const kAxes[] = {"X", "Y", "Z"};
    static const char* const kNames[] = {"inputMinX", "inputMaxX", "inputMinY", "inputMaxY", "inputMinZ", "inputMaxZ"};
    grid.addWidget(new QLabel("Min", parent), 0, 1);
    grid.addWidget(new QLabel("Max", parent), 0, 2);
    std::array<QLineEdit*, 6> entries{};
    for (int i = 0; i < 6; ++i) {
        // An even index is a minimum and opens its axis's row with a label: i = 3 lands in row 2,
        // column 2, the maximum of Y.
        if (i % 2 == 0) grid.addWidget(new QLabel(kAxes[i / 2], parent), 1 + i / 2, 0);
        auto* entry = new QLineEdit(parent);
        entry->setObjectName(kNames[i]);
        entries[static_cast<std::size_t>(i)] = entry;
        grid.addWidget(entry, 1 + i / 2, 1 + i % 2);
    }
    return entries;
}

}  // namespace pelomar
