#pragma once

#include <functional>

#include "shell/MainWindowController.h"
#include "ui/main_window/PelomarWindow.h"

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QDialog;

namespace pelomar {

// The main window as far as start-up needs it: the status line, the show-file line, the
// output state and the log console. It holds no rules: the controller decides what it shows.
class MainWindow final : public PelomarWindow, public MainWindowView {
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Asked when the window is about to close; false keeps it open.
    void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }

    void showStatus(const std::string& text, const NamedColor& color) override;
    void showShowFileInfo(const std::string& name, const std::string& date) override;
    void setOutputRunning(bool running) override;
    void setLogConsoleVisible(bool visible) override;
    void appendLog(const std::string& line) override;
    void removeLogPrefix(std::size_t characters) override;
    void showLoadingSheet(LoadingSheet form) override;
    void closeLoadingSheet() override;

    QString statusText() const;
    QString showFileName() const;
    QString showFileDate() const;
    QString outputText() const;
    QString logText() const;
    bool isLoadingSheetVisible() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* status_;
    QLabel* showFileName_;
    QLabel* showFileDate_;
    QLabel* output_;
    QPlainTextEdit* log_;
    QDialog* sheet_ = nullptr;
    QLabel* sheetText_ = nullptr;
    std::function<bool()> closeHandler_;
};

}  // namespace pelomar
