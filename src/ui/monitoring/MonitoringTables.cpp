/*
 * Keeps a single-row selection over a snapshot model and reports its changes through one callback.
 * User clicks and selectRow() reach the callback by the selection model's signal; reload()
 * silences that signal during the reset and then settles the outcome itself.
 */
#include "ui/monitoring/MonitoringTables.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace pelomar {

MonitoringTable::MonitoringTable(QStringList headers, std::function<void(std::optional<std::size_t>)> changed,
                                 QWidget* parent)
    : QTableView(parent), model_(std::move(headers)), changed_(std::move(changed)) {
    setModel(&model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(24);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    // Connected after setModel, which installs the selection model this listens to. `changed` is
    // called unchecked, so it must hold a function.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { changed_(selectedRow()); });
}

std::optional<std::size_t> MonitoringTable::selectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(rows.front().row());
}

void MonitoringTable::selectRow(std::optional<std::size_t> row) {
    if (!row || *row >= model_.rows().size()) {
        clearSelection();
        return;
    }
    selectionModel()->select(model_.index(static_cast<int>(*row), 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MonitoringTable::reload(std::vector<MonitoringRow> rows, bool keepSelection) {
    const std::optional<std::size_t> before = selectedRow();
    // Compares only the counts, not the contents, and must run before `rows` is moved away.
    const bool sameRows = !rows.empty() && rows.size() == model_.rows().size();
    {
        // A reset clears the selection without a signal; what follows says what it came to.
        const QSignalBlocker quiet(selectionModel());
        model_.reload(std::move(rows));
    }
    if (!before) return;
    // The model now holds the new rows. With row 2 selected, five new rows in place of three
    // select it again, while two leave nothing selected and report that.
    if (keepSelection && *before < model_.rows().size()) {
        if (!sameRows) selectRow(before);  // the same rows keep their selection
        return;
    }
    // Cleared quietly, so the callback below is the only report.
    if (sameRows) {
        const QSignalBlocker quiet(selectionModel());
        clearSelection();
    }
    changed_(std::nullopt);
}

}  // namespace pelomar
