#pragma once

#include <QWidget>

#include "shell/settings/SystemPane.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace pelomar {

// The system tab: this machine's name, role, backup partner, takeover speed, nudge steps,
// start-up flags and appearance, with the device-interface list and the factory reset.
// Every edit is handed to the pane; the controls are filled once, when the page is made.
class SystemPage final : public QWidget {
public:
    explicit SystemPage(SystemPane& pane, QWidget* parent = nullptr);
    ~SystemPage() override;

    QLineEdit* deviceNameField() const { return deviceName_; }
    QLineEdit* backupIPField() const { return backupIP_; }
    QLineEdit* nudgeCoarseField() const { return nudgeCoarse_; }
    QLineEdit* nudgeFineField() const { return nudgeFine_; }
    QComboBox* backupInterfacePopup() const { return backupInterface_; }
    QButtonGroup* runningModeButtons() const { return runningMode_; }
    QButtonGroup* networkTakeoverButtons() const { return takeover_; }
    QButtonGroup* appearanceButtons() const { return appearance_; }
    QCheckBox* check(SystemPane::Check which) const;
    QPushButton* deviceInterfacesButton() const { return deviceInterfaces_; }
    QPushButton* restoreButton() const { return restore_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillBackupInterfaces();

    SystemPane& pane_;
    QLineEdit* deviceName_;
    QLineEdit* backupIP_;
    QLineEdit* nudgeCoarse_;
    QLineEdit* nudgeFine_;
    QComboBox* backupInterface_;
    QButtonGroup* runningMode_;
    QButtonGroup* takeover_;
    QButtonGroup* appearance_;
    std::vector<QCheckBox*> checks_;  // in the order of SystemPane::Check
    QPushButton* deviceInterfaces_;
    QPushButton* restore_;
};

}  // namespace pelomar
