/*
 * Describes the program's three file and folder panels and runs them through the FilePanels it is
 * handed. Each show function builds a fixed request, and the open and save ones add the caller's
 * start folder before passing on the panel's result unchanged.
 */
#include "shell/ports/FilePanels.h"

namespace pelomar {

PanelRequest openPanelRequest() {
    // Fields not named here keep the PanelRequest defaults, so there is no start folder until
    // showOpenPanel sets one.
    return {.title = "Open", .prompt = std::nullopt, .choosesFiles = true, .choosesDirectories = false,
            .allowedFileTypes = {"pmf"}};
}

PanelRequest savePanelRequest() {
    // Directories only: the result is a folder, not a file name.
    return {.title = "Save", .prompt = "Save", .choosesFiles = false, .choosesDirectories = true,
            .allowedFileTypes = {"pmf"}};
}

PanelRequest selectDirectoryPanelRequest() {
    return {.title = "Select Directory", .prompt = "Choose", .choosesFiles = false, .choosesDirectories = true,
            .allowedFileTypes = {}};
}

std::optional<std::filesystem::path> showOpenPanel(FilePanels& panels, std::optional<std::filesystem::path> startFolder) {
    PanelRequest request = openPanelRequest();
    request.startFolder = std::move(startFolder);
    return panels.run(request);
}

std::optional<std::filesystem::path> showSavePanel(FilePanels& panels, std::optional<std::filesystem::path> startFolder) {
    PanelRequest request = savePanelRequest();
    request.startFolder = std::move(startFolder);
    return panels.run(request);
}
std::optional<std::filesystem::path> showSelectDirectoryPanel(FilePanels& panels) {
    return panels.run(selectDirectoryPanelRequest());
}

}  // namespace pelomar
