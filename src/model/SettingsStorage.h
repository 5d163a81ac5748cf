#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelomar {

class Settings;
namespace dispatch {
class Queue;
}

// The working copy "Settings.pmf" of the current show in the storage folder. Saves come
// from the main thread and from engine queues: they are serialised, and each replaces the
// file whole (temporary file in the same folder, flushed, renamed over the working copy), so
// a crash or a second save never leaves a broken file. A working copy that cannot be read
// is kept under another name, never overwritten.
class SettingsStorage {
public:
    using FolderSource = std::function<std::optional<std::filesystem::path>()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr const char* kFileName = "Settings.pmf";

    // `folder` is asked on every use (the storage folder may appear or vanish meanwhile).
    explicit SettingsStorage(FolderSource folder, WallClock now = std::chrono::system_clock::now);
    SettingsStorage(const SettingsStorage&) = delete;
    SettingsStorage& operator=(const SettingsStorage&) = delete;

    // The one of the application, on the storage folder of System.
    static SettingsStorage& shared();

    // The working copy, written with a default show first when it is missing; none without a
    // storage folder or when it can be neither found nor made.
    std::optional<std::filesystem::path> storageURL();
    // Archives `show` and replaces the working copy with it. With `changed` the show is
    // marked as changed and the show-file listener told, whether or not the write worked.
    void save(Settings& show, bool changed);
    // The show of the working copy, or a new default show when there is none or it cannot be
    // read; an unreadable file is first moved aside with the time in its name and an
    // "[Error]" line logged, then the default show is written in its place.
    std::shared_ptr<Settings> load();
    // For the show of the process (Settings::current()), read once: starts load() on `queue`
    // now, so the asker does other work while the file is read, and calls `loaded` there once
    // it is in; takeStartedLoad() gives that show, waiting for it. Once the show was taken
    // nothing is read and `loaded` comes at once.
    void startLoad(dispatch::Queue& queue, std::function<void()> loaded = {});
    // The show of startLoad, or of load() now when none was started.
    std::shared_ptr<Settings> takeStartedLoad();
    // Removes the working copy (the factory reset), frozen or not; the show in memory stays.
    void deleteStorageFile();
    // From here on nothing writes the working copy: saves do nothing, storageURL gives none
    // and load gives a default show without writing it, so a working copy deleted by the
    // factory reset stays gone. A save under way finishes first. There is no way back.
    void freeze();
    bool frozen();

    // Told after every save that marks the show changed (the main window's show-file lines);
    // called on the saving thread.
    void setShowFileInfoChanged(std::function<void()> listener);

private:
    std::optional<std::filesystem::path> storageURLLocked();

    FolderSource folder_;
    WallClock now_;
    std::mutex files_;  // serialises every access to the working copy
    bool frozen_ = false;  // under files_
    std::mutex listenerMutex_;
    std::function<void()> showFileInfoChanged_;
    enum class StartedLoad { none, reading, taken };
    std::mutex startedLoadMutex_;  // the three below
    std::condition_variable startedLoadDone_;
    StartedLoad startedLoad_ = StartedLoad::none;
    std::shared_ptr<Settings> startedShow_;
};

}  // namespace pelomar
