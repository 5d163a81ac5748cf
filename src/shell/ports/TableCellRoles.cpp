/*
 * Translates a cell's control record into Qt item data and reads the kind back from a model index.
 * The kind travels as the enumerator's integer value, so both functions have to agree on that
 * form. An invalid QVariant is the answer for a role that has no value for the control.
 */
#include "shell/ports/TableCellRoles.h"

#include <QVariantList>
#include <QVariantMap>

namespace pelomar {

std::optional<TableCellKind> tableCellKind(const QModelIndex& index) {
    const QVariant kind = index.data(kTableCellKindRole);
    // Tested before toInt(), which turns an invalid variant into 0, the value of
    // TableCellKind::button.
    if (!kind.isValid()) return std::nullopt;
    return static_cast<TableCellKind>(kind.toInt());
}

QVariant tableCellData(const CellControl& control, int role) {
    switch (role) {
        case kTableCellKindRole: return static_cast<int>(control.kind);
        case kTableCellEnabledRole: return control.enabled;
        case kTableCellIdentifierRole: return QString::fromStdString(control.identifier);
        case kTableCellColorRole: return QString::fromStdString(control.color);
        case kTableCellItemsRole: {
            QVariantList items;
            for (const CellPopupItem& item : control.items)
                items.push_back(QVariantMap{{"title", QString::fromStdString(item.title)},
                                            {"value", QVariant::fromValue<qlonglong>(item.tag)},
                                            {"enabled", item.enabled}});
            return items;
        }
        // The tag is looked up among the items: with tags 0 and 3, a selectedTag of 7 gives an
        // invalid variant.
        case kTableCellSelectedRole:
            for (const CellPopupItem& item : control.items)
                if (item.tag == control.selectedTag) return QVariant::fromValue<qlonglong>(item.tag);
            return {};
        case Qt::DisplayRole:
            if (control.kind == TableCellKind::popup) {
                for (const CellPopupItem& item : control.items)
                    if (item.tag == control.selectedTag) return QString::fromStdString(item.title);
                return QString();
            }
            if (control.kind == TableCellKind::button) return QString::fromStdString(control.title);
            return {};
        case Qt::CheckStateRole:
            if (control.kind == TableCellKind::check) return control.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        // The hidden, text-colour and placeholder roles end here, so a model that uses them
        // answers them itself.
        default: return {};
    }
}

}  // namespace pelomar
