#pragma once

#include <array>
#include <functional>
#include <memory>

#include <QWidget>

#include "shell/calibration/ModifyInputExtentsViewController.h"

class QLabel;
class QLineEdit;

namespace pelomar {

// The input extents page of the tools pane: six entries, the info line, Modify and Modify
// and Extrapolate, and a close button that asks the main window to close the pane.
class ModifyInputExtentsPage final : public QWidget, public ModifyInputExtentsView {
public:
    ModifyInputExtentsPage(AlertPanel& alerts, ShowStore& store, dispatch::Queue& main,
                           std::function<void()> closeToolsPane, QWidget* parent = nullptr);
    ~ModifyInputExtentsPage() override;

    ModifyInputExtentsViewController& controller() { return *controller_; }
    const std::shared_ptr<ModifyInputExtentsViewController>& sharedController() const { return controller_; }

    void showEntry(ExtentField field, const std::string& text) override;
    void showEntryState(ExtentField field, EntryState state) override;
    void showInfo(const std::string& text) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<ModifyInputExtentsViewController> controller_;
    std::array<QLineEdit*, 6> entries_{};
    QLabel* info_;
    bool filling_ = false;  // refills are not typing
};

}  // namespace pelomar
