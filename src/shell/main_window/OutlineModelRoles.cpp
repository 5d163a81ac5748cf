/*
 * Translates the outline's cells, popup items and dragged identifiers into the values Qt's item
 * views and drag and drop work with. outlineCellData and outlineCellFlags read the same cell and
 * have to agree: a check cell gets its state from one and its user-checkable flag from the other.
 * An invalid QVariant stands for a value the cell does not have.
 */
#include "shell/main_window/OutlineModelRoles.h"

namespace pelomar {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

QVariant outlineCellData(const OutlineCell& cell, int role) {
    switch (role) {
        case Qt::DisplayRole:
            return cell.kind == CellKind::check || cell.kind == CellKind::typeState ? QVariant() : text(cell.text);
        case Qt::EditRole:
            if (cell.kind == CellKind::text) return text(cell.text);
            if (cell.kind == CellKind::popup && cell.selectedItem) return *cell.selectedItem;
            return {};
        case Qt::CheckStateRole:
            // A hidden check cell reports no state at all, since a view draws a box for a valid
            // state, even Unchecked.
            if (cell.kind != CellKind::check || cell.hidden) return {};
            return cell.checked ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole: return cell.toolTip.empty() ? QVariant() : text(cell.toolTip);
        case kCellKindRole: return static_cast<int>(cell.kind);
        case kTextColourRole: return static_cast<int>(cell.colour);
        case kControlEnabledRole: return cell.enabled;
        case kHiddenRole: return cell.hidden;
        case kStateColourRole: return cell.stateColour.empty() ? QVariant() : text(cell.stateColour);
        case kImageRole: return cell.image.empty() ? QVariant() : text(cell.image);
        case kSelectedItemRole: return cell.selectedItem ? QVariant(*cell.selectedItem) : QVariant();
        default: return {};
    }
}

QVariant popupItemsData(const std::vector<PopupItem>& items) {
    QVariantList list;
    // The index counts separators too and starts again at 0 in each submenu: in title, separator,
    // title the last entry carries index 2.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PopupItem& item = items[i];
        QVariantMap entry;
        entry["title"] = text(item.title);
        entry["separator"] = item.kind == PopupItem::Kind::separator;
        // The item's position, and the objects it stands for, resolved when it is chosen.
        QVariantMap value{{"index", static_cast<int>(i)}};
        if (!item.object.empty()) value["object"] = text(item.object);
        if (!item.channel.empty()) value["channel"] = text(item.channel);
        entry["value"] = value;
        if (item.kind == PopupItem::Kind::channel) entry["submenu"] = popupItemsData(item.submenu);
        list.push_back(entry);
    }
    return list;
}

Qt::ItemFlags outlineCellFlags(const OutlineCell& cell) {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A disabled or hidden cell stays enabled and selectable for Qt, so its row can still be
    // selected; it only loses editing and checking.
    if (!cell.enabled || cell.hidden) return flags;
    if (cell.kind == CellKind::text || cell.kind == CellKind::popup) flags |= Qt::ItemIsEditable;
    if (cell.kind == CellKind::check) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QMimeData* outlineIdentifiersMimeData(const QStringList& identifiers) {
    // The caller takes ownership. Identifiers a and b become a, a newline and b, with no newline
    // at the end.
    auto* data = new QMimeData;
    const QString joined = identifiers.join('\n');
    data->setText(joined);
    data->setData(kOutlineIdentifiersMimeType, joined.toUtf8());
    return data;
}

}  // namespace pelomar
