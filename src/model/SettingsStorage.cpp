#include "model/SettingsStorage.h"

#include <string>
#include <utility>

#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"

namespace pelomar {

namespace fs = std::filesystem;

namespace {

void reportSaveFailure(const fs::path& file, const FileWriteError& error) {
    fileInfo("[Error] The show could not be saved to \"" + file.string() + "\" (" + error.errorDescription() + ")");
}

}  // namespace

SettingsStorage::SettingsStorage(FolderSource folder, WallClock now) : folder_(std::move(folder)), now_(std::move(now)) {}

SettingsStorage& SettingsStorage::shared() {
    static SettingsStorage storage([] { return System::applicationSupportDirectory(); });
    return storage;
}

void SettingsStorage::setShowFileInfoChanged(std::function<void()> listener) {
    std::lock_guard guard(listenerMutex_);
    showFileInfoChanged_ = std::move(listener);
}

std::optional<fs::path> SettingsStorage::storageURL() {
    std::lock_guard guard(files_);
    return storageURLLocked();
}

void SettingsStorage::freeze() {
    std::lock_guard guard(files_);
    frozen_ = true;
}

bool SettingsStorage::frozen() {
    std::lock_guard guard(files_);
    return frozen_;
}

std::optional<fs::path> SettingsStorage::storageURLLocked() {
    if (frozen_) return std::nullopt;
    const std::optional<fs::path> folder = folder_();
    if (!folder) return std::nullopt;
    const fs::path candidate = *folder / kFileName;
    std::error_code error;
    const fs::file_status status = fs::status(candidate, error);
    // A loop of symbolic links holds no show: load keeps it aside, a save replaces it.
    if (error == std::errc::too_many_symbolic_link_levels) return candidate;
    if (status.type() == fs::file_type::not_found) {
        const Settings fresh;
        const std::vector<std::uint8_t> bytes = archiveShow(fresh);
        if (bytes.empty() || !replaceFile(candidate, bytes)) return std::nullopt;
        return fs::exists(candidate, error) ? std::optional<fs::path>(candidate) : std::nullopt;
    }
    // A file that exists but cannot be examined is left alone rather than replaced.
    if (error) return std::nullopt;
    return candidate;
}

void SettingsStorage::save(Settings& show, bool changed) {
    {
        std::lock_guard guard(files_);
        // After the factory reset a save does nothing at all, not even mark the show.
        if (frozen_) return;
        const std::optional<fs::path> file = storageURLLocked();
        if (!file) {
            // The rewrite at set-up skips quietly; a change that reached no file is news.
            if (!changed) return;
            fileInfo("[Error] The show could not be saved: there is no storage folder");
        } else {
            // Archived under the lock too, so the save that writes last also read last; the
            // bytes go to the file as they are made, never all held at once.
            const auto written = replaceFile(*file, [&show](const auto& write) { archiveShow(show, write); });
            if (!written) reportSaveFailure(*file, written.error());
        }
    }
    // Marked whether or not the write worked: a change that is on no disk stays unsaved.
    if (!changed) return;
    show.setNeedsSave(true);
    std::function<void()> listener;
    {
        std::lock_guard guard(listenerMutex_);
        listener = showFileInfoChanged_;
    }
    if (listener) listener();
}

std::shared_ptr<Settings> SettingsStorage::load() {
    std::lock_guard guard(files_);
    const std::optional<fs::path> file = storageURLLocked();
    if (!file) return std::make_shared<Settings>();
    // A save cut short by a crash leaves its temporary file behind.
    removeLeftoverTemporaryFiles(*file);
    std::string reason;
    if (auto bytes = readWholeFile(*file, kMaxShowFileSize)) {
        auto show = unarchiveShow(std::move(bytes).value());
        if (show) return std::move(show).value();
        reason = show.error().errorDescription();
    } else {
        reason = bytes.error().errorDescription();
    }
    const fs::path kept = keepUnreadableFile(*file, "Settings", now_());
    if (kept.empty()) {
        // Without a copy elsewhere the file must not be replaced.
        fileInfo("[Error] The working copy \"" + file->string() + "\" could not be read (" + reason +
                 ") nor moved aside; a new show is used");
        return std::make_shared<Settings>();
    }
    fileInfo("[Error] The working copy \"" + file->string() + "\" could not be read (" + reason + "); it was kept as \"" +
             kept.filename().string() + "\" and a new show was written");
    auto show = std::make_shared<Settings>();
    const std::vector<std::uint8_t> bytes = archiveShow(*show);
    if (bytes.empty()) {
        fileInfo("[Error] The show could not be saved to \"" + file->string() + "\"");
    } else if (const auto written = replaceFile(*file, bytes); !written) {
        reportSaveFailure(*file, written.error());
    }
    return show;
}

void SettingsStorage::startLoad(dispatch::Queue& queue, std::function<void()> loaded) {
    std::lock_guard guard(startedLoadMutex_);
    if (startedLoad_ != StartedLoad::none) {
        // Taken already (the show of the process is read once): nothing more to read.
        if (startedLoad_ == StartedLoad::taken && loaded) queue.async(std::move(loaded));
        return;
    }
    startedLoad_ = StartedLoad::reading;
    queue.async([this, loaded = std::move(loaded)] {
        std::shared_ptr<Settings> show = load();
        {
            std::lock_guard lock(startedLoadMutex_);
            startedShow_ = std::move(show);
            startedLoadDone_.notify_all();
        }
        if (loaded) loaded();
    });
}

std::shared_ptr<Settings> SettingsStorage::takeStartedLoad() {
    std::unique_lock lock(startedLoadMutex_);
    if (std::exchange(startedLoad_, StartedLoad::taken) != StartedLoad::reading) {
        lock.unlock();
        return load();
    }
    startedLoadDone_.wait(lock, [this] { return startedShow_ != nullptr; });
    return std::exchange(startedShow_, nullptr);
}

void SettingsStorage::deleteStorageFile() {
    std::lock_guard guard(files_);
    // Found without storageURLLocked, which writes a default show first (or, frozen, none).
    const std::optional<fs::path> folder = folder_();
    if (!folder) return;
    std::error_code error;
    fs::remove(*folder / kFileName, error);
}

}  // namespace pelomar
