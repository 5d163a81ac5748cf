/*
 * Passes a Qt view's questions about rows, cells and edits on to callbacks, while the columns come
 * from a header list set at construction. An edit goes through flags(), which lets the cell open,
 * then setData(), which hands the text over and has views read the cell again. The callbacks must
 * stay callable for as long as a view uses the model.
 */
#pragma once

#include <functional>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

namespace pelomar {

// A table model that reads its rows from a controller: it holds no data of its own, and
// changes only through reload() and reloadRow(), which the controller asks for.
class CalibrationTableModel final : public QAbstractTableModel {
public:
    struct Source {
        // Called without a check, as is data, so both must be set: an empty std::function throws
        // when called.
        std::function<int()> rowCount;
        std::function<QVariant(int row, int column, int role)> data;
        std::function<bool(int row, int column)> editable;
        std::function<bool(int row, int column, const QString& text)> commit;  // may be empty
    };

    CalibrationTableModel(QStringList headers, Source source, QObject* parent = nullptr)
        : QAbstractTableModel(parent), headers_(std::move(headers)), source_(std::move(source)) {}

    void reload() {
        beginResetModel();
        endResetModel();
    }
    // With three headers, row 2 is announced as cells (2, 0) to (2, 2); unlike a reset, this
    // leaves the view's selection alone.
    void reloadRow(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : source_.rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(headers_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        return index.isValid() ? source_.data(index.row(), index.column(), role) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers_.size()) return headers_[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractTableModel::flags(index);
        if (index.isValid() && source_.editable && source_.editable(index.row(), index.column()))
            flags |= Qt::ItemIsEditable;
        return flags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole || !source_.commit) return false;
        const bool ended = source_.commit(index.row(), index.column(), value.toString());
        // Sent even when commit returns false, so that views read the cell from the source again.
        emit dataChanged(index, index);
        return ended;
    }

private:
    QStringList headers_;
    Source source_;
};

}  // namespace pelomar
