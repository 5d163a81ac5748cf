/*
 * Keeps a flat list of the active conversions and serves it to Qt views as a table. The list
 * changes only in reload, which filters the show's conversions and turns the difference from the
 * present rows into the smallest row changes it can: removals first, then insertions, or a reset
 * when the order differs. Between reloads the cells are still read live from the conversions, and
 * cellsChanged tells the views which of them to draw again. Every lookup by index goes through
 * conversion, which answers null for an index that does not fit.
 */
#include "shell/main_window/ActiveConversionsModel.h"

#include <algorithm>
#include <vector>

#include "model/Conversion.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {

ConversionList activeConversions(const ConversionList& conversions) {
    ConversionList active;
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (!conversion->shadow() && conversion->isActive()) active.push_back(conversion);
    return active;
}

ActiveConversionsModel::ActiveConversionsModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// Membership by address in a sorted list: a large show's rows are looked up without a node each.
class ConversionSet {
public:
    // Sorted once here because contains uses a binary search, which needs the order. The pointers
    // own nothing and are only compared.
    explicit ConversionSet(const ConversionList& conversions) {
        members_.reserve(conversions.size());
        for (const std::shared_ptr<Conversion>& conversion : conversions) members_.push_back(conversion.get());
        std::sort(members_.begin(), members_.end());
    }
    bool contains(const Conversion* conversion) const {
        return std::binary_search(members_.begin(), members_.end(), conversion);
    }

private:
    std::vector<const Conversion*> members_;
};

}  // namespace

void ActiveConversionsModel::reload(const ConversionList& conversions) {
    ConversionList active = activeConversions(conversions);
    // Nothing came or went and the order holds: no change to announce.
    if (active == rows_) return;
    // Rows that left go, then rows that came are put in, each run in one change, so the views
    // keep their selection and scroll place; a change of order is a reset.
    const ConversionSet staying(active);
    // Runs from the back so that erasing a run leaves the positions still to be visited unchanged.
    // With rows A B C D and only A and D staying, D is passed, then begin goes back to 1 and rows
    // 1 to 2 leave in one change.
    for (std::size_t end = rows_.size(); end > 0;) {
        if (staying.contains(rows_[end - 1].get())) {
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && !staying.contains(rows_[begin - 1].get())) --begin;
        // Qt takes the last row inclusively, while the erase below takes an exclusive end; hence
        // the minus one.
        beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end) - 1);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(begin), rows_.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        end = begin;
    }
    // Made after the removals, so it holds just the conversions that are in both the old and the
    // new list.
    const ConversionSet kept(rows_);
    ConversionList keptInNewOrder;
    for (const std::shared_ptr<Conversion>& conversion : active)
        if (kept.contains(conversion.get())) keptInNewOrder.push_back(conversion);
    // Both lists now have the same members, so a difference can only be one of order.
    if (keptInNewOrder != rows_) {
        beginResetModel();
        rows_ = std::move(active);
        endResetModel();
        return;
    }
    // Below `at` the rows and the new list agree, and the kept rows are in the same order, so a
    // mismatch means a run of new conversions starts here. With rows A D and the new list A B C D,
    // `at` stops at 1, `end` reaches 3, B and C go in as rows 1 to 2, and D then matches at 3.
    for (std::size_t at = 0; at < active.size();) {
        if (at < rows_.size() && rows_[at] == active[at]) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < active.size() && !kept.contains(active[end].get())) ++end;
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(end) - 1);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), active.begin() + static_cast<std::ptrdiff_t>(at),
                     active.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        at = end;
    }
}

void ActiveConversionsModel::cellsChanged(const ConversionList& conversions, const std::vector<OutlineColumn>& columns) {
    if (columns.empty()) return;
    // One signal covers the whole span from the lowest to the highest column, so columns 2 and 5
    // also redraw 3 and 4.
    const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        const QModelIndex row = indexOf(conversion->identifier());
        if (row.isValid())
            emit dataChanged(row.siblingAtColumn(static_cast<int>(*low)), row.siblingAtColumn(static_cast<int>(*high)));
    }
}

// Null for an invalid index, one of another model, or one past the present rows or columns; cell,
// data and flags rely on this check before they use a row.
std::shared_ptr<Conversion> ActiveConversionsModel::conversion(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.row() >= static_cast<int>(rows_.size()) ||
        index.column() >= static_cast<int>(kOutlineColumnCount))
        return nullptr;
    return rows_[static_cast<std::size_t>(index.row())];
}

// Searches the rows in order and gives the index in the first column, or an invalid one when the
// conversion has no row, which cellsChanged uses to skip it.
QModelIndex ActiveConversionsModel::indexOf(const Uuid& identifier) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->identifier() == identifier) return index(static_cast<int>(i), 0);
    return {};
}

// A row has no children, so below a valid parent the count is zero.
int ActiveConversionsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ActiveConversionsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kOutlineColumnCount);
}

OutlineCell ActiveConversionsModel::cell(const QModelIndex& index) const {
    const std::shared_ptr<Conversion> row = conversion(index);
    if (!row) return {};
    return outlineCell(Outline::active, static_cast<OutlineColumn>(index.column()), nullptr, row.get(), context_);
}

QVariant ActiveConversionsModel::data(const QModelIndex& index, int role) const {
    const std::shared_ptr<Conversion> row = conversion(index);
    if (!row) return {};
    // Answered the same for every column, before a cell is built.
    if (role == kIdentifierRole) return QString::fromStdString(row->identifier().toString());
    return outlineCellData(cell(index), role);
}

QVariant ActiveConversionsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return outlineHeaderData(section, orientation, role);
}

Qt::ItemFlags ActiveConversionsModel::flags(const QModelIndex& index) const {
    if (!conversion(index)) return Qt::NoItemFlags;
    return outlineCellFlags(cell(index)) | Qt::ItemNeverHasChildren;
}

}  // namespace pelomar
