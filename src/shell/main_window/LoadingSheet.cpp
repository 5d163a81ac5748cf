/*
 * Counts the loading sheets on screen and drives one sheet's text, spinner, button and closing.
 * The appear and disappear callbacks move the shared count, and its steps between 0 and 1 switch
 * the engine's flag. Requests to close by type are posted to the main queue with a weak pointer,
 * so a sheet that has ended is passed over. Transfer steps change the text until one of the three
 * end steps also stops the spinner.
 */
#include "shell/main_window/LoadingSheet.h"

#include "app/dispatch/Queue.h"

namespace pelomar {

void LoadingSheets::shown() {
    if (++shown_ == 1) network_.setLoadingVisible(true);
}

void LoadingSheets::hidden() {
    // An extra call at zero is ignored. A negative count would make the next shown() miss the step
    // from 0 to 1 and leave the flag off.
    if (shown_ == 0) return;
    if (--shown_ == 0) network_.setLoadingVisible(false);
}

LoadingSheetController::LoadingSheetController(Services services, std::optional<SheetType> type)
    : services_(services), sheetType_(type) {}

LoadingSheetController::~LoadingSheetController() {
    // A sheet torn down without being hidden first must not leave the document commands
    // blocked for the rest of the run.
    if (onScreen_) services_.sheets.hidden();
}

void LoadingSheetController::viewDidLoad() {
    services_.view.setSpinning(true);
    if (sheetType_) {
        switch (*sheetType_) {
        case SheetType::networking: services_.view.setText("Waiting for network..."); break;
        case SheetType::opening: services_.view.setText("Loading show..."); break;
        case SheetType::transferring: services_.view.setText("Preparing transfer..."); break;
        }
    }
    // An empty sheetType_ compares unequal to transferring, so a sheet without a type has no
    // button.
    services_.view.setButtonVisible(sheetType_ == SheetType::transferring);
    enableButtons(false);
}

void LoadingSheetController::viewWillAppear() {
    // A repeated appear counts once. onScreen_ pairs each count up with one count down, here, in
    // viewWillDisappear or in the destructor.
    if (onScreen_) return;
    onScreen_ = true;
    services_.sheets.shown();
}

void LoadingSheetController::viewWillDisappear() {
    if (!onScreen_) return;
    onScreen_ = false;
    services_.sheets.hidden();
}

bool LoadingSheetController::close() {
    if (!buttonsEnabled_) return false;
    services_.view.closeWindow();
    return true;
}

void LoadingSheetController::enableButtons(bool enabled) {
    buttonsEnabled_ = enabled;
    services_.view.setButtonsEnabled(enabled);
}

void LoadingSheetController::closeSheet(SheetType type) {
    std::weak_ptr<LoadingSheetController> weak = weak_from_this();
    // Posted even when the caller is already on the main queue, so the window never closes inside
    // this call. A sheet without a type matches no request.
    services_.main.async([weak, type] {
        auto self = weak.lock();
        if (self && self->sheetType_ == type) self->services_.view.closeWindow();
    });
}

std::string transferStatusText(FileTransferStatus status) {
    switch (status) {
    case FileTransferStatus::preparing: return "Preparing transfer...";
    case FileTransferStatus::couldNotConnect: return "Could not connect to backup";
    case FileTransferStatus::connected: return "Connected to backup...";
    case FileTransferStatus::authenticated: return "Authenticated with backup...";
    case FileTransferStatus::transferStarted: return "Transfer started...";
    case FileTransferStatus::transferComplete: return "Transfer complete";
    case FileTransferStatus::transferFailed: return "Transfer Failed";
    }
    return {};
}

void LoadingSheetController::showTransferStatus(FileTransferStatus status) {
    services_.view.setText(transferStatusText(status));
    switch (status) {
    case FileTransferStatus::couldNotConnect:
        // Returns before the running mode is read, so a backup too gets its buttons here and no
        // timed close.
        enableButtons(true);
        services_.view.setSpinning(false);
        return;
    case FileTransferStatus::transferComplete:
    case FileTransferStatus::transferFailed:
        break;
    case FileTransferStatus::preparing:
    case FileTransferStatus::connected:
    case FileTransferStatus::authenticated:
    case FileTransferStatus::transferStarted:
        return;
    }
    services_.view.setSpinning(false);
    if (services_.backup.runningMode() == RunningMode::backup) {
        // Nobody sits at a backup to dismiss it.
        std::weak_ptr<LoadingSheetController> weak = weak_from_this();
        services_.main.asyncAfter(kBackupCloseDelay, [weak] {
            if (auto self = weak.lock()) self->services_.view.closeWindow();
        });
        return;
    }
    enableButtons(true);
}

}  // namespace pelomar
