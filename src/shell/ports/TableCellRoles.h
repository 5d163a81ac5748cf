#pragma once

#include <optional>

#include <QModelIndex>
#include <QVariant>

#include "shell/ports/TableCells.h"

namespace pelomar {

// The data roles of the editor tables whose cells hold a control; the cell delegate reads
// them. A text field has no kind.
enum TableCellRole : int {
    kTableCellKindRole = Qt::UserRole + 1,  // TableCellKind
    kTableCellEnabledRole,                  // bool: a text field or control that may be used
    kTableCellItemsRole,                    // a popup's items: maps of "title", "value", "enabled"
    kTableCellSelectedRole,                 // the chosen item's value; none when none is chosen
    kTableCellColorRole,                    // a swatch's named colour; empty: no colour
    kTableCellHiddenRole,                   // bool: the control is not shown
    kTableCellIdentifierRole,               // the control's identifier
    kTableCellTextColorRole,                // a text field's named text colour; empty: the label colour
    kTableCellPlaceholderRole,              // a text field's grey text while it is empty
};

// A control's value under a role, its items' values being their tags; none for the roles it
// has no value under.
QVariant tableCellData(const CellControl& control, int role);
// The kind of control a cell holds; none for a text field.
std::optional<TableCellKind> tableCellKind(const QModelIndex& index);

}  // namespace pelomar
