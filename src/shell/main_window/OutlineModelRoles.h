#pragma once

#include <QMimeData>
#include <QVariant>

#include "shell/main_window/OutlineCells.h"

namespace pelomar {

// The data roles of the outline models beyond Qt's own; the delegates read them.
enum OutlineRole : int {
    kIdentifierRole = Qt::UserRole,  // the row's group or conversion identifier, as text
    kCellKindRole,                   // CellKind
    kTextColourRole,                 // CellTextColour
    kControlEnabledRole,             // bool
    kHiddenRole,                     // bool
    kStateColourRole,                // the named colour of the type/state icon
    kImageRole,                      // the named image of the type/state icon
    kSelectedItemRole,               // the chosen pop-up item; none when nothing is chosen
    // A pop-up cell's menu, filled when asked: a list of maps with "title", "separator",
    // "submenu" (a list of the same) and "value" (what choosing the item commits: a map of
    // "index", and "object" and "channel" naming what the item stands for).
    kPopupItemsRole,
};

// The private type of an outline drag; only our own views accept it.
inline constexpr const char* kOutlineIdentifiersMimeType = "application/x-pelomar-outline-identifiers";

// A cell's value under a role; no value for roles the cell does not have.
QVariant outlineCellData(const OutlineCell& cell, int role);
QVariant popupItemsData(const std::vector<PopupItem>& items);
Qt::ItemFlags outlineCellFlags(const OutlineCell& cell);
// One identifier per line, as plain text and under the private type.
QMimeData* outlineIdentifiersMimeData(const QStringList& identifiers);

}  // namespace pelomar
