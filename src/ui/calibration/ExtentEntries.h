#pragma once

#include <array>

class QGridLayout;
class QLineEdit;
class QWidget;

namespace pelomar {

// The six extent entries of both calibration windows in a grid: a row per axis, minimum and
// maximum side by side, named "inputMinX" ... "inputMaxZ", in extent-field order.
std::array<QLineEdit*, 6> makeExtentEntries(QGridLayout& grid, QWidget* parent);

}  // namespace pelomar
