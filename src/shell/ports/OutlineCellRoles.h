#pragma once

#include <string_view>

#include <Qt>

namespace pelomar {

// The data roles of the outline and monitoring item models beyond Qt's own; the cell
// delegate reads them.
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

enum class CellKind { none, typeState, groupType, text, check, popup, button };
enum class CellTextColour { label, secondary, tertiary };

// The named colour of a conversion's type icon: "PMGreen" active while converting, "PMGold"
// active while not, "PMRed" when not active.
inline std::string_view typeStateColour(bool active, bool converting) {
    return !active ? "PMRed" : converting ? "PMGreen" : "PMGold";
}

}  // namespace pelomar
