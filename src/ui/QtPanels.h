#pragma once

#include "app/Alert.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/FilePanels.h"

class QString;
class QWidget;

namespace pelomar {

// Alerts, panels and the desktop's file opening with Qt dialogs, each modal over `parent`.
// An alert belongs to the window the operator works in: it is modal to the active window,
// which stays in front of the others, and to `parent` only while no window is active.
class QtAlertPanel final : public AlertPanel, public AlertPresenter {
public:
    explicit QtAlertPanel(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::size_t runModal(const Alert& alert) override;
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override;
    void present(const Alert& alert) override;

private:
    QWidget* owner() const;

    QWidget* parent_;
};

// The folder a file panel opens in: the one asked for (the folder used last), else the user's
// documents folder, else the home folder. A desktop's panel shown a folder that does not exist
// cannot save.
QString filePanelFolder(const std::optional<std::filesystem::path>& asked);

class QtFilePanels final : public FilePanels {
public:
    explicit QtFilePanels(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<std::filesystem::path> run(const PanelRequest& request) override;

private:
    QWidget* parent_;
};

class DesktopDocumentOpener final : public DocumentOpener {
public:
    bool openInTextEditor(const std::filesystem::path& file) override;
    bool openWithDefaultApplication(const std::filesystem::path& file) override;
};

}  // namespace pelomar
