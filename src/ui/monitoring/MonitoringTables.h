#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QTableView>

#include "shell/monitoring/MonitoringTableModel.h"

namespace pelomar {

// A read-only table of one monitoring window over its snapshot model: whole rows, one at a
// time, no editing. `changed` hears every selection change with the selected row.
class MonitoringTable : public QTableView {
public:
    MonitoringTable(QStringList headers, std::function<void(std::optional<std::size_t>)> changed,
                    QWidget* parent = nullptr);

    MonitoringTableModel& model() { return model_; }
    std::optional<std::size_t> selectedRow() const;
    // Select that row alone; a row outside the table clears the selection.
    void selectRow(std::optional<std::size_t> row);
    // New rows; with `keepSelection` the row index selected before is selected again, and a
    // row that is gone leaves nothing selected. The reset itself says nothing.
    void reload(std::vector<MonitoringRow> rows, bool keepSelection);

private:
    MonitoringTableModel model_;
    std::function<void(std::optional<std::size_t>)> changed_;
};

}  // namespace pelomar
