/*
 * Serves a snapshot of text and icon cells to a Qt view as a flat, read-only table. Rows come in
 * through reload(), which tells the view either that cells changed or that the whole model was
 * reset. Cell lookups for data and flags go through one bounds-checked helper, so a missing cell
 * answers with an empty value and no flags.
 */
#include "shell/monitoring/MonitoringTableModel.h"

#include "shell/ports/OutlineCellRoles.h"

namespace pelomar {

MonitoringTableModel::MonitoringTableModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)) {}

void MonitoringTableModel::reload(std::vector<MonitoringRow> rows) {
    // As many rows as before (the messages at every tick): the cells change, the rows stay.
    if (!rows.empty() && rows.size() == rows_.size()) {
        rows_ = std::move(rows);
        // Unlike a reset, this lets the view keep its selection. Three rows under two headers
        // report (0, 0) to (2, 1); an empty table has no such corners and takes the reset.
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int MonitoringTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MonitoringTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

const MonitoringCell* MonitoringTableModel::cell(const QModelIndex& index) const {
    if (!index.isValid() || index.parent().isValid()) return nullptr;
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // A row may hold fewer cells than there are headers, so the column is checked against that
    // row's own length.
    if (row >= rows_.size() || column >= rows_[row].size()) return nullptr;
    return &rows_[row][column];
}

QVariant MonitoringTableModel::data(const QModelIndex& index, int role) const {
    const MonitoringCell* c = cell(index);
    if (!c) return {};
    // A non-empty image name makes the cell an icon cell; its text is then withheld, while the
    // tool tip works for both kinds.
    const bool icon = !c->image.empty();
    switch (role) {
        case Qt::DisplayRole: return icon ? QVariant() : QVariant(QString::fromStdString(c->text));
        case Qt::ToolTipRole: return c->toolTip.empty() ? QVariant() : QVariant(QString::fromStdString(c->toolTip));
        case kCellKindRole: return static_cast<int>(icon ? CellKind::typeState : CellKind::text);
        case kControlEnabledRole: return false;
        case kImageRole: return icon ? QVariant(QString::fromStdString(c->image)) : QVariant();
        case kStateColourRole: return icon ? QVariant(QString::fromStdString(c->stateColour)) : QVariant();
        default: return {};
    }
}

QVariant MonitoringTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers get no text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size()) return {};
    return headers_[section];
}

// Shown, never edited or selected as text.
Qt::ItemFlags MonitoringTableModel::flags(const QModelIndex& index) const {
    if (!cell(index)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace pelomar
