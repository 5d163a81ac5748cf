#pragma once

#include <QMimeData>
#include <QVariant>

#include "shell/main_window/OutlineCells.h"

namespace pelomar {

// The private type of an outline drag; only our own views accept it.
inline constexpr const char* kOutlineIdentifiersMimeType = "application/x-pelomar-outline-identifiers";

// A cell's value under a role; no value for roles the cell does not have.
QVariant outlineCellData(const OutlineCell& cell, int role);
QVariant popupItemsData(const std::vector<PopupItem>& items);
Qt::ItemFlags outlineCellFlags(const OutlineCell& cell);
// One identifier per line, as plain text and under the private type.
QMimeData* outlineIdentifiersMimeData(const QStringList& identifiers);

}  // namespace pelomar
