#pragma once

#include <memory>

#include <QWidget>

#include "shell/settings/InputSystemsPane.h"

class QTableWidget;

namespace pelomar {

// The input-system tab: the systems table and the selected system's additional settings.
// Every edit is handed to the pane; the tables are rebuilt from the live systems after it.
class InputSystemsPage final : public QWidget {
public:
    explicit InputSystemsPage(InputSystemsPane& pane, QWidget* parent = nullptr);

    QTableWidget* systemsTable() const { return systems_; }
    QTableWidget* settingsTable() const { return settings_; }
    // Rebuilds both tables, keeping the selected system.
    void reload();
    // Opens the interface chooser of the row as a popup at the cell's right-hand edge.
    void openInterfaceChooser(int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadSettings();

    InputSystemsPane& pane_;
    QTableWidget* systems_;
    QTableWidget* settings_;
    std::unique_ptr<NetworkInterfaceChooser> chooser_;
    bool filling_ = false;  // item changes made while rebuilding are no edits
};

}  // namespace pelomar
