#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

namespace pelomar {

// One cell of a monitoring table: a text, or a type icon (its named image, the named colour
// that tints it and its tool tip).
struct MonitoringCell {
    std::string text;
    std::string image;
    std::string stateColour;
    std::string toolTip;
    friend bool operator==(const MonitoringCell&, const MonitoringCell&) = default;
};
using MonitoringRow = std::vector<MonitoringCell>;

inline MonitoringCell textCell(std::string text) { return MonitoringCell{std::move(text), {}, {}, {}}; }

// A read-only snapshot table: the rows the window's controller handed to the last reload,
// replaced whole (a model reset, or a change of every cell when the row count stays), so the
// engine changing between two reloads never changes the rows under the view. Icon cells answer the outline's cell-kind, image and colour roles,
// so the outline's cell delegate draws them.
class MonitoringTableModel final : public QAbstractTableModel {
public:
    explicit MonitoringTableModel(QStringList headers, QObject* parent = nullptr);

    void reload(std::vector<MonitoringRow> rows);
    const std::vector<MonitoringRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const MonitoringCell* cell(const QModelIndex& index) const;

    QStringList headers_;
    std::vector<MonitoringRow> rows_;
};

}  // namespace pelomar
