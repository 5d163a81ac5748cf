/*
 * Shows the progress of a load as a sheet and leaves the decision to close it to its controller.
 * Clicks, Return, Enter and Escape go to the controller, which draws through the setters and ends
 * the sheet with closeWindow. The flag closing_ marks a close that is agreed, and lets closeEvent
 * and reject through to Qt.
 */
#include "ui/main_window/LoadingSheetDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace pelomar {

LoadingSheetDialog::LoadingSheetDialog(QWidget* parent, LoadingSheets& sheets, BackupLink& backup,
                                       dispatch::Queue& main, std::optional<SheetType> type)
    : QDialog(parent, Qt::Sheet),
      spinner_(new QProgressBar),
      text_(new QLabel),
      button_(new QPushButton("Close")),
      controller_(std::make_shared<LoadingSheetController>(
          LoadingSheetController::Services{*this, sheets, backup, main}, type)) {
    setObjectName("loadingSheet");
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    spinner_->setObjectName("loading");
    text_->setObjectName("loadingText");
    text_->setAlignment(Qt::AlignCenter);
    button_->setObjectName("loadingButton");
    button_->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spinner_);
    layout->addWidget(text_);
    layout->addWidget(button_, 0, Qt::AlignRight);
    setFixedSize(360, 130);
    connect(button_, &QPushButton::clicked, this, [this] { controller_->close(); });
    // The controller was given this dialog while it was still being built, so it is told to start
    // only now that every widget it draws on is in place.
    controller_->viewDidLoad();
}

LoadingSheetDialog::~LoadingSheetDialog() {
    // The controller keeps the engine's flag honest; it must not outlive the widgets it draws on.
    controller_->viewWillDisappear();
}

void LoadingSheetDialog::setText(const std::string& text) { text_->setText(QString::fromStdString(text)); }

void LoadingSheetDialog::setSpinning(bool spinning) {
    // A bar without a range is Qt's busy indicator.
    spinner_->setRange(0, spinning ? 0 : 1);
    // Stopped, the value stands at 1 in a range of 0 to 1, which shows a full bar.
    spinner_->setValue(spinning ? 0 : 1);
}

void LoadingSheetDialog::setButtonVisible(bool visible) { button_->setVisible(visible); }
void LoadingSheetDialog::setButtonsEnabled(bool enabled) { button_->setEnabled(enabled); }

void LoadingSheetDialog::closeWindow() {
    closing_ = true;
    close();
}

void LoadingSheetDialog::reject() {
    // Escape: only once the controller allows the operator to dismiss the sheet.
    if (closing_) {
        QDialog::reject();
        return;
    }
    controller_->close();
}

// Spontaneous events (the parent minimised and restored) do not take the sheet away.
void LoadingSheetDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) controller_->viewWillAppear();
    QDialog::showEvent(event);
}

void LoadingSheetDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) controller_->viewWillDisappear();
}

void LoadingSheetDialog::closeEvent(QCloseEvent* event) {
    if (!closing_ && !controller_->closable()) {
        event->ignore();
        return;
    }
    // Set before the base call, since QDialog::closeEvent calls reject() on a visible dialog. With
    // the flag still false, reject would go back to the controller and the sheet would stay open.
    closing_ = true;
    QDialog::closeEvent(event);
}

void LoadingSheetDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        controller_->close();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

}  // namespace pelomar
