#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shell/NetworkControl.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

enum class SheetType { networking, opening, transferring };

// How the main window drives the sheet it presented last (held weakly). Main queue.
class LoadingSheetDelegate {
public:
    virtual ~LoadingSheetDelegate() = default;
    // Closes the sheet when its form is `type`; any other form stays up.
    virtual void closeSheet(SheetType type) = 0;
    virtual void showTransferStatus(FileTransferStatus status) = 0;
};

// What the sheet's controller may ask of the sheet's widgets.
class LoadingSheetView {
public:
    virtual ~LoadingSheetView() = default;
    virtual void setText(const std::string& text) = 0;
    virtual void setSpinning(bool spinning) = 0;
    virtual void setButtonVisible(bool visible) = 0;
    // The visible button and the Return key.
    virtual void setButtonsEnabled(bool enabled) = 0;
    // Takes the sheet off the screen; the widget then ends its controller.
    virtual void closeWindow() = 0;
};

// Keeps the engine's loading-visible flag true exactly while at least one sheet is on
// screen: a sheet that closes while the next one is already up leaves the flag set.
class LoadingSheets {
public:
    explicit LoadingSheets(NetworkControl& network) : network_(network) {}
    LoadingSheets(const LoadingSheets&) = delete;
    LoadingSheets& operator=(const LoadingSheets&) = delete;

    void shown();
    void hidden();
    int count() const { return shown_; }

private:
    NetworkControl& network_;
    int shown_ = 0;
};

// The loading sheet without widgets: its text, spinner and buttons by form and transfer
// step. Main queue only.
class LoadingSheetController final : public LoadingSheetDelegate,
                                     public std::enable_shared_from_this<LoadingSheetController> {
public:
    static constexpr std::chrono::seconds kBackupCloseDelay{3};

    struct Services {
        LoadingSheetView& view;
        LoadingSheets& sheets;
        BackupLink& backup;
        dispatch::Queue& main;
    };

    LoadingSheetController(Services services, std::optional<SheetType> type);
    ~LoadingSheetController() override;

    std::optional<SheetType> sheetType() const { return sheetType_; }

    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    // The button, the Return key, Escape and the window's close button: each closes the
    // sheet only once the buttons are enabled (a transfer that has ended on a primary);
    // the networking and opening sheets go only through closeSheet. True when it closed.
    bool close();
    bool closable() const { return buttonsEnabled_; }

    void closeSheet(SheetType type) override;
    void showTransferStatus(FileTransferStatus status) override;

private:
    void enableButtons(bool enabled);

    Services services_;
    std::optional<SheetType> sheetType_;
    bool buttonsEnabled_ = false;
    bool onScreen_ = false;
};

// The sheet's line for a transfer step.
std::string transferStatusText(FileTransferStatus status);

}  // namespace pelomar
