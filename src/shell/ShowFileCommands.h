#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelomar {

class AlertPanel;
class BackupLink;
class Device;
class Display;
class FilePanels;
class NetworkControl;
class Pasteboard;
class Settings;
class SettingsStorage;
namespace dispatch {
class Queue;
}

// New, Open, Save, Save As and Send to Backup of the show file. The current show lives in
// the working copy; saving copies that file into a chosen folder under the show's name and
// the time, and opening or making a new show hands the runtime a completion that changes
// the current show once networking has stopped. The folder and name of the current show
// file are kept in the device settings. Main thread, except receiveShow.
class ShowFileCommands {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    struct Services {
        std::function<Settings&()> show;  // the current show, read on first use
        Device& device;
        SettingsStorage& storage;  // the working copy
        NetworkControl& network;
        BackupLink& backup;
        AlertPanel& alerts;
        FilePanels& panels;
        Pasteboard& pasteboard;
        Display& display;
        WallClock now = std::chrono::system_clock::now;
        // Makes the saves still waiting now, so the working copy holds every change.
        std::function<void()> finishSaves = {};
        // Where Open reads and decodes its file, and the queue of these commands it comes
        // back to; without them the file is read in place.
        dispatch::Queue* reader = nullptr;
        dispatch::Queue* main = nullptr;
    };

    explicit ShowFileCommands(Services services);

    void newShow();
    void openShow();
    // From the menu (quiet false): a failed save asks for a name and folder instead. While the
    // program quits (quiet true): no prompt, no message, no transfer to the backup.
    void saveShowFile(bool quiet);
    void saveShow();
    void sendShowToBackup(bool confirm);

    // One dated copy of the working copy in `directory`; true on success.
    bool saveDatedCopy(const std::string& name, const std::string& directory);
    // Reads `directory`/`name`.pmf and starts opening it. A file that is missing does nothing;
    // one that cannot be read or is not a show says so and changes nothing. With a reader
    // queue the file is read there and opened once it is in, unless New, another Open or a
    // show from the primary came meanwhile: the later one holds.
    void openShowFile(const std::string& name, const std::string& directory);
    // A show sent by the primary, with the folder and name it came from. Any thread.
    void receiveShow(std::shared_ptr<Settings> show, const std::string& directory, const std::string& name);

    // The sender chose these, so only a plain file name is taken (no "/", no "..", no NUL),
    // and only a folder that exists here.
    static bool isAcceptableShowFileName(const std::string& name);

private:
    bool confirmationAlert(const std::string& actionTitle, const std::string& informativeText);
    void showOpenFailedAlert();
    // True when the operator chose "Try Again".
    bool showSaveFailedAlert(const std::string& informativeText);
    std::optional<std::string> promptShowName(const std::string& proposedName);
    bool sendToBackupAlert();
    // Save As once; true when the operator asked to try again.
    bool saveShowOnce();
    // Where the Open and Save panels start: the show file's folder, else none (the documents).
    std::optional<std::filesystem::path> panelStartFolder() const;
    // Opens `file` itself, known to the device as `name` in `directory`: the file chosen in
    // the panel keeps its extension as written ("Show.PMF").
    void openShowFileAt(const std::filesystem::path& file, const std::string& name, const std::string& directory);
    // The rest of Open once the file was read: its show, or why it could not be read.
    void openReadShow(const std::filesystem::path& file, const std::string& name, const std::string& directory,
                      std::shared_ptr<Settings> show, const std::string& failure);

    Services services_;
    // Counts New, Open and shows received: a file read for an older one is not opened. A read
    // that comes back after these commands have gone finds it expired.
    std::shared_ptr<std::atomic<std::uint64_t>> showChanges_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace pelomar
