#pragma once

#include <memory>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "shell/settings/InputSystemsPane.h"

class QPushButton;
class QTableWidget;

namespace pelomar {

class VariablesTable;

// The input-system tab: the systems table, the selected system's additional settings and its
// input variables. Every edit is handed to the pane; the tables are rebuilt from the live
// systems after it.
class InputSystemsPage final : public QWidget {
public:
    explicit InputSystemsPage(InputSystemsPane& pane, QWidget* parent = nullptr);

    QTableWidget* systemsTable() const { return systems_; }
    QTableWidget* settingsTable() const { return settings_; }
    QTableWidget* variablesTable() const;
    QPushButton* addVariableButton() const { return addVariable_; }
    // Rebuilds the tables, keeping the selected system.
    void reload();
    // Rebuilds the variables table from the pane's rows and selection.
    void reloadVariables();
    // The edit commands, acting on the given table of this page (none: nothing).
    void copyFrom(QTableWidget* table);
    void pasteInto(QTableWidget* table);
    void removeFrom(QTableWidget* table);
    // A drop of identifier texts onto a row of the variables table.
    bool dropVariables(const QStringList& items, int row);
    // Opens the interface chooser of the row as a popup at the cell's right-hand edge.
    void openInterfaceChooser(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadSettings();
    std::optional<InputPaneTable> tableOf(QTableWidget* table) const;
    QTableWidget* focusedTable() const;
    void showVariablesMenu(const QPoint& position);

    InputSystemsPane& pane_;
    QTableWidget* systems_;
    QTableWidget* settings_;
    VariablesTable* variables_;
    QPushButton* addVariable_;
    std::unique_ptr<NetworkInterfaceChooser> chooser_;
    bool filling_ = false;  // item changes made while rebuilding are no edits
};

}  // namespace pelomar
