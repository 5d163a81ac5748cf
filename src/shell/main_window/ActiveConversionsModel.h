#pragma once

#include <QAbstractTableModel>

#include "shell/main_window/ConversionTreeModel.h"

namespace pelomar {

// The conversions in effect now, in show order: enabled and, when desk-controlled, desk
// enabled; shadow halves never.
ConversionList activeConversions(const ConversionList& conversions);

// The Active outline: a flat snapshot of the active conversions, brought up to date by
// `reload` (rows removed and inserted; a reset only when their order changed), so the engine
// changing a conversion between two reloads never changes the rows under the view. Nothing
// of a conversion is changed from it.
class ActiveConversionsModel final : public QAbstractTableModel {
public:
    explicit ActiveConversionsModel(QObject* parent = nullptr);

    void reload(const ConversionList& conversions);
    void setContext(CellContext context) { context_ = std::move(context); }
    // Redraws these conversions' cells in these columns; conversions without a row add nothing.
    void cellsChanged(const ConversionList& conversions, const std::vector<OutlineColumn>& columns);

    const ConversionList& conversions() const { return rows_; }
    std::shared_ptr<Conversion> conversion(const QModelIndex& index) const;
    QModelIndex indexOf(const Uuid& identifier) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    OutlineCell cell(const QModelIndex& index) const;

    ConversionList rows_;
    CellContext context_;
};

}  // namespace pelomar
