#pragma once

#include <memory>

#include <QWidget>

#include "shell/settings/OutputSystemsPane.h"

class QTableWidget;
class QTableWidgetItem;

namespace pelomar {

// The output-system tab: the OSC, UDP and sACN rows above, the selected system's additional
// settings below. Every edit is handed to the pane; the cells are refilled from the live
// systems after it.
class OutputSystemsPage final : public QWidget {
public:
    explicit OutputSystemsPage(OutputSystemsPane& pane, QWidget* parent = nullptr);

    QTableWidget* systemsTable() const { return systems_; }
    QTableWidget* settingsTable() const { return settings_; }
    // The table column of a pane column.
    static int columnOf(OutputColumn column);
    // Rebuilds both tables, keeping the selected system.
    void reload();
    // Opens the interface chooser of the row as a popup at the cell's right-hand edge.
    void openInterfaceChooser(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void commitSystemsItem(QTableWidgetItem* item);
    // The port and rate columns, wide enough for their widest values.
    void fitNumberColumns();
    void commitSettingsItem(QTableWidgetItem* item);
    // Rebuilds the additional settings, selecting the same settings row again when it is
    // still there.
    void reloadSettings();

    OutputSystemsPane& pane_;
    QTableWidget* systems_;
    QTableWidget* settings_;
    std::unique_ptr<NetworkInterfaceChooser> chooser_;
    bool filling_ = false;  // item changes made while filling are no edits
};

}  // namespace pelomar
