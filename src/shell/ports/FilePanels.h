#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelomar {

// What a modal file or folder panel offers. None of the program's panels allows a multiple
// selection, and all allow making folders.
struct PanelRequest {
    std::string title{};
    std::optional<std::string> prompt{};  // none: the panel's own default
    bool choosesFiles = true;
    bool choosesDirectories = false;
    bool canCreateDirectories = true;
    bool allowsMultipleSelection = false;
    std::vector<std::string> allowedFileTypes{};  // empty: any
    // The folder the panel starts in; none: the user's documents folder.
    std::optional<std::filesystem::path> startFolder{};
    friend bool operator==(const PanelRequest&, const PanelRequest&) = default;
};

// Shows a panel modally; the window layer implements it and tests replace it. Main thread only.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    // The first chosen location; none when the operator cancels or chooses nothing.
    virtual std::optional<std::filesystem::path> run(const PanelRequest& request) = 0;
};

PanelRequest openPanelRequest();             // "Open": one "pmf" file
PanelRequest savePanelRequest();             // "Save", prompt "Save": the folder of a saved show
PanelRequest selectDirectoryPanelRequest();  // "Select Directory", prompt "Choose": any folder

std::optional<std::filesystem::path> showOpenPanel(FilePanels& panels,
                                                   std::optional<std::filesystem::path> startFolder = std::nullopt);
std::optional<std::filesystem::path> showSavePanel(FilePanels& panels,
                                                   std::optional<std::filesystem::path> startFolder = std::nullopt);
std::optional<std::filesystem::path> showSelectDirectoryPanel(FilePanels& panels);

// Opens a file in another program of the desktop; the window layer implements it.
class DocumentOpener {
public:
    virtual ~DocumentOpener() = default;
    // False when the desktop has no text editor to open it with.
    virtual bool openInTextEditor(const std::filesystem::path& file) = 0;
    virtual bool openWithDefaultApplication(const std::filesystem::path& file) = 0;
};

}  // namespace pelomar
