#pragma once

#include <QDialog>

#include <memory>

#include "shell/main_window/LoadingSheet.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pelomar {

// The loading sheet: a window-modal dialog with a busy bar, one line of text and, for a
// transfer, a Close button. It cannot be dismissed (Escape, the window's close button)
// until its controller allows it. It deletes itself once closed.
class LoadingSheetDialog final : public QDialog, public LoadingSheetView {
public:
    LoadingSheetDialog(QWidget* parent, LoadingSheets& sheets, BackupLink& backup, dispatch::Queue& main,
                       std::optional<SheetType> type);
    ~LoadingSheetDialog() override;

    std::shared_ptr<LoadingSheetController> controller() const { return controller_; }

    void setText(const std::string& text) override;
    void setSpinning(bool spinning) override;
    void setButtonVisible(bool visible) override;
    void setButtonsEnabled(bool enabled) override;
    void closeWindow() override;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* spinner_;
    QLabel* text_;
    QPushButton* button_;
    bool closing_ = false;
    std::shared_ptr<LoadingSheetController> controller_;
};

}  // namespace pelomar
