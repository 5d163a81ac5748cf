#include "shell/ShowFileCommands.h"

#include <system_error>
#include <utility>

#include "app/Display.h"
#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "model/ShowArchive.h"
#include "shell/NetworkControl.h"
#include "shell/ShowFileName.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/FilePanels.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveFailedText =
    "An error occured and the save could not be completed. Your show is still safe in persistent storage. "
    "Contact support for assistance.";

bool isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error) && !error;
}

// A folder named by the primary: an absolute path without NUL (which would cut the path the
// system sees short) that is a folder on this machine.
bool isUsableReceivedDirectory(const std::string& directory) {
    if (directory.empty() || directory.find('\0') != std::string::npos) return false;
    if (!fs::path(directory).is_absolute()) return false;
    return isDirectory(directory);
}

}  // namespace

ShowFileCommands::ShowFileCommands(Services services) : services_(std::move(services)) {}

bool ShowFileCommands::saveDatedCopy(const std::string& name, const std::string& directory) {
    if (name.empty() || directory.empty()) return false;
    if (!isDirectory(directory)) return false;
    const std::string fileName = datedShowFileName(name, services_.now());
    const fs::path target = fs::path(directory) / (fileName + "." + kShowFileExtension);
    // The copy is of the file: a change whose save still waits would be missing from it.
    if (services_.finishSaves) services_.finishSaves();
    const std::optional<fs::path> workingCopy = services_.storage.storageURL();
    if (!workingCopy) return false;
    std::error_code error;
    // Refuses to replace a file, so two saves within one second never overwrite each other.
    if (!fs::copy_file(*workingCopy, target, fs::copy_options::none, error) || error) {
        if (error == std::errc::file_exists) return false;
        // A copy cut short (a full disk) is no show: it goes, the reason stays in the log.
        std::error_code ignored;
        fs::remove(target, ignored);
        fileInfo("[Error] The show could not be saved to \"" + target.string() + "\" (" + error.message() + ")");
        return false;
    }
    services_.device.setShowFileDirectory(directory);
    services_.device.setShowFileName(fileName);
    services_.device.save();
    fileInfo("[Save] " + target.string());
    services_.show().setNeedsSave(false);
    return true;
}

void ShowFileCommands::saveShowFile(bool quiet) {
    const std::string directory = services_.device.showFileDirectory();
    const std::string name = services_.device.showFileName();
    const bool saved = saveDatedCopy(name, directory);
    if (quiet) return;
    if (!saved) {
        saveShow();
        return;
    }
    if (services_.device.sendToBackupOnSave()) sendShowToBackup(false);
}

void ShowFileCommands::saveShow() {
    while (saveShowOnce()) {
    }
}

bool ShowFileCommands::saveShowOnce() {
    const std::string proposed = stripDateSuffix(services_.device.showFileName(), false);
    const std::optional<std::string> entered = promptShowName(proposed);
    if (!entered) return false;
    if (entered->empty()) return showSaveFailedAlert("Show name entered was blank");
    const std::optional<fs::path> directory = showSavePanel(services_.panels, panelStartFolder());
    if (!directory) return false;
    if (!saveDatedCopy(*entered, directory->string())) return showSaveFailedAlert(kSaveFailedText);
    if (services_.device.sendToBackupOnSave()) sendShowToBackup(false);
    return false;
}

std::optional<fs::path> ShowFileCommands::panelStartFolder() const {
    // The show file's folder; after New it is still the folder used last.
    const std::string directory = services_.device.showFileDirectory();
    if (!isDirectory(directory)) return std::nullopt;
    return fs::path(directory);
}

void ShowFileCommands::newShow() {
    if (!confirmationAlert("Continue",
                           "Creating a new show cannot be undone. Please ensure you have saved your previous show.")) {
        return;
    }
    // Quitting meanwhile: the stop would end in the quit, and the show would not be reset.
    if (services_.network.terminating()) {
        fileInfo("[New] No new show was made: Pelomar is quitting");
        return;
    }
    ++*showChanges_;
    services_.display.requestOpenedShowRefresh();
    if (auto window = services_.network.delegate()) window->presentOpeningSheet();
    services_.network.setOpenSettings(nullptr);
    networkInfo("Stop Networking");
    services_.network.stopNetworking(CompletionAction::newShow, true);
    services_.device.setShowFileName("");
    services_.device.save();
    fileInfo("[New] created new show file");
    services_.pasteboard.clearContents();
}

void ShowFileCommands::openShow() {
    if (!confirmationAlert("Open", "Opening a show cannot be undone. Please ensure you have saved your previous show.")) {
        return;
    }
    const std::optional<fs::path> location = showOpenPanel(services_.panels, panelStartFolder());
    if (!location) return;
    openShowFileAt(*location, location->stem().string(), location->parent_path().string());
}

namespace {

// The show of a show file, or why it cannot be opened.
std::pair<std::shared_ptr<Settings>, std::string> readShowFile(const fs::path& file) {
    auto bytes = readWholeFile(file, kMaxShowFileSize);
    if (!bytes) return {nullptr, bytes.error().errorDescription()};
    // A file whose root is not a show is refused here too, before anything is stopped.
    auto opened = unarchiveShow(std::move(bytes).value());
    if (!opened) return {nullptr, opened.error().errorDescription()};
    return {std::move(opened).value(), {}};
}

}  // namespace

void ShowFileCommands::openShowFile(const std::string& name, const std::string& directory) {
    openShowFileAt(fs::path(directory) / (name + "." + kShowFileExtension), name, directory);
}

void ShowFileCommands::openShowFileAt(const fs::path& file, const std::string& name, const std::string& directory) {
    if (name.empty() || directory.empty()) return;
    std::error_code error;
    if (!fs::exists(file, error) || error) return;
    const std::uint64_t change = ++*showChanges_;
    if (!services_.reader || !services_.main) {
        auto [show, failure] = readShowFile(file);
        openReadShow(file, name, directory, std::move(show), failure);
        return;
    }
    // A large show takes a while to read: the window goes on meanwhile.
    services_.reader->async([this, file, name, directory, change, main = services_.main,
                             changes = std::weak_ptr(showChanges_)] {
        auto read = std::make_shared<std::pair<std::shared_ptr<Settings>, std::string>>(readShowFile(file));
        main->async([this, file, name, directory, change, changes, read] {
            const std::shared_ptr<std::atomic<std::uint64_t>> current = changes.lock();
            if (!current) return;
            if (current->load() != change) {
                fileInfo("[Open] " + file.string() + " was not opened: another show was chosen meanwhile");
                return;
            }
            openReadShow(file, name, directory, std::move(read->first), read->second);
        });
    });
}

void ShowFileCommands::openReadShow(const fs::path& file, const std::string& name, const std::string& directory,
                                    std::shared_ptr<Settings> show, const std::string& failure) {
    // The device would name a show file whose show is never applied.
    if (services_.network.terminating()) {
        fileInfo("[Open] " + file.string() + " was not opened: Pelomar is quitting");
        return;
    }
    if (!show) {
        fileInfo("[Open] [Error] " + file.string() + ": " + failure);
        showOpenFailedAlert();
        return;
    }
    services_.display.requestOpenedShowRefresh();
    if (auto window = services_.network.delegate()) window->presentOpeningSheet();
    services_.network.setOpenSettings(show);
    services_.network.stopForOpenShow(CompletionAction::open, show);
    services_.device.setShowFileDirectory(directory);
    services_.device.setShowFileName(name);
    services_.device.save();
    fileInfo("[Open] " + file.string());
    services_.pasteboard.clearContents();
}

bool ShowFileCommands::isAcceptableShowFileName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void ShowFileCommands::receiveShow(std::shared_ptr<Settings> show, const std::string& directory,
                                   const std::string& name) {
    if (services_.network.terminating()) {
        fileInfo("[Transfer] The show received from the Primary was not applied: Pelomar is quitting");
        return;
    }
    ++*showChanges_;
    services_.display.requestOpenedShowRefresh();
    if (auto window = services_.network.delegate()) window->presentOpeningSheet();
    services_.network.setOpenSettings(show);
    services_.network.stopForOpenShow(CompletionAction::open, show);
    // The primary's folder means something here only when this machine has it too. Else the
    // show has no folder, so a later Save asks where rather than writing this show into the
    // folder of the one it replaced. A name that is not a plain file name is not taken at all.
    services_.device.setShowFileDirectory(isUsableReceivedDirectory(directory) ? directory : std::string());
    const bool nameAccepted = isAcceptableShowFileName(name);
    if (!nameAccepted) fileInfo("[Transfer] [Error] The show file name sent by the primary was refused");
    services_.device.setShowFileName(nameAccepted ? name : std::string());
    services_.device.save();
    // A show the primary had not saved under a name has none here either; the line still says what came.
    fileInfo(nameAccepted && !name.empty() ? "[Transfer] " + name : std::string("[Transfer] Received a show without a file name"));
    services_.pasteboard.clearContents();
}

void ShowFileCommands::sendShowToBackup(bool confirm) {
    if (services_.backup.runningMode() != RunningMode::primary) {
        services_.alerts.runModal(
            {Alert::Style::warning, "This device is not a Primary", "Only Primary devices can send to Backups.", {"OK"}});
        return;
    }
    if (confirm && !sendToBackupAlert()) return;
    services_.backup.sendShow(services_.show());
}

bool ShowFileCommands::confirmationAlert(const std::string& actionTitle, const std::string& informativeText) {
    return services_.alerts.runModal({Alert::Style::warning, "Are you sure?", informativeText, {actionTitle, "Cancel"}}) ==
           0;
}

void ShowFileCommands::showOpenFailedAlert() {
    services_.alerts.runModal({Alert::Style::critical, "Could not open this file",
                               "An error occured and the file could not be opened. Please contact support for assistance.",
                               {"OK", "Close"}});
}

bool ShowFileCommands::showSaveFailedAlert(const std::string& informativeText) {
    return services_.alerts.runModal({Alert::Style::critical, "Could not save", informativeText, {"Try Again", "Close"}}) ==
           0;
}

std::optional<std::string> ShowFileCommands::promptShowName(const std::string& proposedName) {
    const TextPromptAnswer answer = services_.alerts.runModal(
        {Alert::Style::informational, "Show Name", "", {"Continue", "Cancel"}},
        TextField{proposedName.empty() ? std::string("Untitled") : proposedName});
    if (answer.button != 0) return std::nullopt;
    return answer.text;
}

bool ShowFileCommands::sendToBackupAlert() {
    return services_.alerts.runModal({Alert::Style::warning, "Send to backup?",
                                      "Sending a show to the backup will overwrite the currently loaded show with this one.",
                                      {"Send", "Cancel"}}) == 0;
}

}  // namespace pelomar
