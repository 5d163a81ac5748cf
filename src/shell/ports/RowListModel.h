#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QStringList>

#include "app/base/Uuid.h"

namespace pelomar {

// The private type of a row drag of the editor tables: one identifier per line. A view takes
// drops of it from itself only.
inline constexpr const char* kRowIdentifiersMimeType = "application/x-pelomar-row-identifiers";

// The lines a drag carries under the private type; none without it.
inline std::vector<std::string> draggedRowTexts(const QMimeData* data) {
    std::vector<std::string> texts;
    if (!data || !data->hasFormat(kRowIdentifiersMimeType)) return texts;
    for (const QByteArray& line : data->data(kRowIdentifiersMimeType).split('\n'))
        if (!line.isEmpty()) texts.push_back(line.toStdString());
    return texts;
}

// The selected rows of a table, ascending.
inline std::vector<std::size_t> selectedTableRows(const QItemSelectionModel& selection) {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : selection.selectedRows()) rows.push_back(static_cast<std::size_t>(index.row()));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Exactly these rows selected; rows past the end are skipped.
inline void selectTableRows(QItemSelectionModel& selection, const std::vector<std::size_t>& rows) {
    const QAbstractItemModel& model = *selection.model();
    QItemSelection chosen;
    for (std::size_t row : rows) {
        if (row >= static_cast<std::size_t>(model.rowCount())) continue;
        const QModelIndex index = model.index(static_cast<int>(row), 0);
        chosen.select(index, index);
    }
    selection.select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// A table whose rows are a list of shared model objects, as the editor last handed them in:
// reading it never changes the show. Structural changes go between the model's signals; a
// drop hands the dragged texts and the drop row to the editor, which does the whole move.
template <typename Object>
class RowListModel : public QAbstractTableModel {
public:
    using Item = std::shared_ptr<Object>;
    using Drop = std::function<bool(const std::vector<std::string>& texts, std::size_t row)>;

    explicit RowListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setDrop(Drop drop) { drop_ = std::move(drop); }

    const std::vector<Item>& rows() const { return rows_; }
    Item at(std::size_t row) const { return row < rows_.size() ? rows_[row] : nullptr; }
    // The identifiers of these rows, in their order; rows past the end are skipped.
    std::vector<Uuid> identifiersAt(const std::vector<std::size_t>& rows) const {
        std::vector<Uuid> identifiers;
        for (std::size_t row : rows)
            if (const Item item = at(row)) identifiers.push_back(identifierOf(*item));
        return identifiers;
    }
    std::optional<std::size_t> rowOf(const Object& object) const {
        for (std::size_t row = 0; row < rows_.size(); ++row)
            if (rows_[row].get() == &object) return row;
        return std::nullopt;
    }

    void resetRows(std::vector<Item> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    // Appended past the end.
    void insertAt(std::size_t index, std::vector<Item> items) {
        if (items.empty()) return;
        index = std::min(index, rows_.size());
        beginInsertRows({}, static_cast<int>(index), static_cast<int>(index + items.size() - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), items.begin(), items.end());
        endInsertRows();
    }
    // Ascending rows; rows past the end are skipped.
    void removeAt(const std::vector<std::size_t>& rows) {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (*row >= rows_.size()) continue;
            beginRemoveRows({}, static_cast<int>(*row), static_cast<int>(*row));
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*row));
            endRemoveRows();
        }
    }
    void rowChanged(std::size_t row) {
        if (row < rows_.size())
            Q_EMIT dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), columnCount() - 1));
    }
    void cellChanged(std::size_t row, int column) {
        if (row < rows_.size() && column >= 0 && column < columnCount())
            Q_EMIT dataChanged(index(static_cast<int>(row), column), index(static_cast<int>(row), column));
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QStringList mimeTypes() const override { return {kRowIdentifiersMimeType}; }
    // One identifier per dragged row, under the private type and as plain text.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        std::vector<int> seen;
        QStringList lines;
        for (const QModelIndex& index : indexes) {
            const Item item = index.isValid() ? at(static_cast<std::size_t>(index.row())) : nullptr;
            if (!item || std::find(seen.begin(), seen.end(), index.row()) != seen.end()) continue;
            seen.push_back(index.row());
            lines << QString::fromStdString(identifierOf(*item).toString());
        }
        auto* data = new QMimeData;
        const QString joined = lines.join('\n');
        data->setText(joined);
        data->setData(kRowIdentifiersMimeType, joined.toUtf8());
        return data;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex&) const override {
        return action == Qt::MoveAction && data && data->hasFormat(kRowIdentifiersMimeType) && drop_;
    }
    // On a row or between rows alike; below the last row, at the end.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override {
        if (!canDropMimeData(data, action, row, column, parent)) return false;
        if (row < 0) row = parent.isValid() ? parent.row() : rowCount();
        return drop_(draggedRowTexts(data), static_cast<std::size_t>(row));
    }

protected:
    virtual Uuid identifierOf(const Object& object) const = 0;
    // Rows drag and take drops.
    static Qt::ItemFlags rowFlags() {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }

private:
    std::vector<Item> rows_;
    Drop drop_;
};

}  // namespace pelomar
